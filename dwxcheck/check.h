// The check of a whole database: every table against its description, every
// index against its table, the links between the tables; with `repair`,
// every index found damaged or missing is then built afresh. Tables are
// opened read-only and never changed.
//
// Tables are checked one at a time, their rows in record order (read by
// the row check and by each index's key comparison, on threads of their
// own: check.cpp, index_check.h). Those that others refer to come first
// (CONFIG names the stewardship table; FAMILY, ORGS, SIGS and MEMBERS are
// named by later tables; ATTEND's rows stand behind the memberships read in
// MEMBERS), then the rest of the catalogue, STW_WORK, every stewardship
// table (*.DBN) and REPORTS.DWX.
#pragma once

#include <cstdio>
#include <string>

namespace dwx::check {

struct Options {
  std::string database = ".";  // the database's directory
  bool repair = false;
  bool progress = false;  // a progress bar on `err` (a terminal)
};

// Exit codes.
constexpr int kClean = 0;
constexpr int kFindings = 1;     // findings are left (not all mended by --repair)
constexpr int kCouldNotRun = 2;  // no database there

// Runs the check in `options.database` (which becomes the current
// directory): the findings and the summary go to `out`, the progress bar
// and the reason it could not run to `err`.
int RunCheck(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace dwx::check
