// A fresh new database in a temporary directory, set up as the conversion run
// leaves it before its first stage, plus small old tables written in code.
// Old tables go into the same directory (the old data path is empty, so the
// stages find them there).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/old_tables.h"
#include "index/index.h"
#include "test_support/temp_dir.h"

namespace dwx::test {

// Old records with every field blank (dates "  /  /  ").
OldMemberRec StageMember(const std::string& key, const std::string& family,
                         const std::string& first, const std::string& last);
OldCodesRec StageCode(const std::string& category, const std::string& value,
                      const std::string& description);
OldPledgeRec StagePledge(const std::string& member_key, const std::string& fund, double total,
                         double paid);
OldStewardRec StageGift(const std::string& member_key, const std::string& fund, double amount,
                        const std::string& date);
OldSetupRec StageSetup();
OldStatusRec StageStatus(const std::string& code, const std::string& member,
                         const std::string& description);
// "MM/DD/YY" of the 1900s, stored with its century.
DField StageDate(const std::string& text, int century = 19);

// Writes an old table and opens it in its work area as the run does (the
// members with their MEMBYNUM index). A record whose deletion flag is set is
// written and then marked deleted.
void StageWriteOldCodes(const std::vector<OldCodesRec>& rows);
void StageWriteOldStatus(const std::vector<OldStatusRec>& rows);
void StageWriteOldPledges(const std::vector<OldPledgeRec>& rows);
void StageWriteOldMembers(const std::vector<OldMemberRec>& rows);
void StageWriteOldSetup(const OldSetupRec& row);
// Writes an old stewardship file (not opened).
void StageWriteOldSteward(const std::string& file, const std::vector<OldStewardRec>& rows);

// The new database as the run leaves it before the stages: every table open
// in its area, MEMKEYS open in area 9, FAMILY and MEMBERS without indexes,
// the problem log PROBLEMS.TXT open as the alternate output. The clock is
// 2026-03-10, so the first Sunday of the year is 01/04/26, January and
// February have four Sundays, March five.
class StageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Closes the log and returns its lines after the run's header (there is
  // none here: every line the stages wrote).
  std::vector<std::string> LogLines();
  // Every screen dumped at a key wait so far, joined.
  std::string Screens() const;
  // The console rows as text (trailing blanks removed).
  std::vector<std::string> ConsoleRows() const;

  std::unique_ptr<TempDir> dir_;
  std::string dump_;
};

// Reads record n of a table (selecting its area).
void StageGo(int area, long recno);
// Walks the table of `area` in the order of its index opened as `order`,
// expecting every record exactly once and the keys of `key_maker` never
// falling; returns the record numbers in walking order. Restores the order.
std::vector<long> StageWalk(int area, int order, const KeyMaker& key_maker);

// The bits of a set field.
std::vector<int> StageBits(const CField<32>& set);

}  // namespace dwx::test
