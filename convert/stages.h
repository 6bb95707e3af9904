// The record conversion stages, run in a fixed order by the conversion run:
// system configuration, codes, church status, membership (with classes,
// interest groups and attendance), pledges, stewardship.
#pragma once

#include <string>

namespace dwx {

void ConvertSystemConfig();
void ConvertCodes();
void ConvertChurchStatus();
void ConvertMembership();
void ConvertPledges();
void ConvertStewardship();

// Index progress of the membership and stewardship stages: shows the caption
// in the progress box before one index build.
void ShowIndexProgress(const std::string& caption);
// Builds the FAMILY and MEMBERS indexes after the membership passes.
void BuildFamilyMemberIndexes();

// Builds stem.MEM, stem.FUN and stem.DTE on the selected new stewardship
// table.
void BuildStewardIndexes(const std::string& stem);

}  // namespace dwx
