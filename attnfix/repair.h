// The attendance repair run: removes from every member's set of class and
// organisation memberships (MEMBERS.ORGS, rows 1..127) each membership for
// which ATTEND holds no record linking that member to that ORGS row.
#pragma once

#include <string>

namespace dwx {

// The whole program after the screen and the index engine are set up.
// Returns the exit code (always 0).
int AttnFixMain();

// Exit hook: once a repair has completed, prints to standard output the
// members checked, the members rewritten and the memberships removed.
void PrintRepairSummary();

// The ATTEND_M search key of member `member_key` in ORGS row `row`: the key
// right-aligned in 7 characters followed by the row right-aligned in 3.
std::string AttendSearchKey(long member_key, int row);

}  // namespace dwx
