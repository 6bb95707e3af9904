/*
 * Keeps one running tally of the conversion in a single static Summary and prints it at the end.
 * BeginStageTally adds a stage and notes the clock, the problem count and the row counts of the
 * open tables; EndStageTally turns those notes into differences. In between, the counting
 * functions add to the newest stage. There is one set of starting notes, so a stage has to end
 * before the next begins. PrintConversionSummary prints nothing unless MarkConversionComplete was
 * called.
 */
#include "convert/run_summary.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "catalogue/database.h"
#include "convert/problem_log.h"
#include "toolkit/files.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

using Clock = std::chrono::steady_clock;

struct StageTally {
  std::string name;
  long old_read = 0;  // live records
  long old_deleted = 0;
  long left_behind = 0;
  long problems = 0;
  double seconds = 0;
  std::vector<std::pair<std::string, long>> rows;  // table, rows written
};

struct Summary {
  std::vector<StageTally> stages;
  std::vector<std::pair<std::string, long>> rows_before;
  long problems_before = 0;
  Clock::time_point started;
  bool complete = false;
  std::string problem_log;  // "" when the run erased it
};

Summary& TheSummary() {
  static Summary summary;
  return summary;
}

// Rows of every open table of the new database, by file name.
std::vector<std::pair<std::string, long>> OpenTableRows() {
  // An entry whose area is not in use is passed over, because RecCount works on the selected
  // table.
  std::vector<std::pair<std::string, long>> rows;
  const int area = CurrentArea();
  for (const TableEntry& t : DatabaseTables()) {
    if (!AreaInUse(t.area)) continue;
    Select(t.area);
    rows.emplace_back(t.file, RecCount());
  }
  // The loop selects one table after another, so the area that was current on entry is put back
  // for the caller.
  Select(area);
  return rows;
}

// Rows for a table already listed are added to its entry, so counts from CountNewRows and
// EndStageTally share one printed line. A zero adds no entry, which keeps untouched tables out of
// the summary.
void AddRows(StageTally& s, const std::string& table, long rows) {
  if (rows == 0) return;
  for (auto& [name, n] : s.rows) {
    if (name == table) {
      n += rows;
      return;
    }
  }
  s.rows.emplace_back(table, rows);
}

// The stage begun last, or null before the first one; callers test for null, so a count made too
// early is dropped.
StageTally* Current() {
  Summary& sum = TheSummary();
  return sum.stages.empty() ? nullptr : &sum.stages.back();
}

std::string Count(long n) {
  std::string digits = std::to_string(n);
  // Commas go in from the right, so an insertion never shifts a position still to come: 1234567
  // gets one at 4, then at 1, giving 1,234,567. Three digits start at 0 and get none.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

}  // namespace

void BeginStageTally(const std::string& stage) {
  Summary& sum = TheSummary();
  sum.stages.push_back({});
  sum.stages.back().name = stage;
  sum.rows_before = OpenTableRows();
  sum.problems_before = ProblemBlocks();
  sum.started = Clock::now();
}

void EndStageTally() {
  Summary& sum = TheSummary();
  StageTally* s = Current();
  if (s == nullptr) return;
  s->seconds = std::chrono::duration<double>(Clock::now() - sum.started).count();
  s->problems = ProblemBlocks() - sum.problems_before;
  for (const auto& [table, rows] : OpenTableRows()) {
    // A table that was not open when the stage began has no earlier count, so all its rows count
    // as gained.
    long before = 0;
    for (const auto& [name, n] : sum.rows_before)
      if (name == table) before = n;
    AddRows(*s, table, rows - before);
  }
}

void CountOldRecord(bool deleted) {
  if (StageTally* s = Current()) ++(deleted ? s->old_deleted : s->old_read);
}

void CountLeftBehind() {
  if (StageTally* s = Current()) ++s->left_behind;
}

void CountNewRows(const std::string& table, long rows) {
  if (StageTally* s = Current()) AddRows(*s, table, rows);
}

void MarkConversionComplete(const std::string& problem_log) {
  TheSummary().complete = true;
  TheSummary().problem_log = problem_log;
}

void PrintConversionSummary() {
  const Summary& sum = TheSummary();
  if (!sum.complete) return;
  std::printf("\nConversion summary\n\n");
  std::printf("%-34s %10s %10s %10s %9s %8s\n", "stage / new table", "old read", "converted",
              "left", "problems", "seconds");
  // Sums the numeric columns only; its row list stays empty because rows of different tables are
  // not added together.
  StageTally total;
  for (const StageTally& s : sum.stages) {
    // The converted column is derived, not counted: 120 records read with 3 left behind print as
    // 117. A record that is not converted must therefore be reported through CountLeftBehind.
    std::printf("%-34s %10s %10s %10s %9s %8.2f\n", s.name.c_str(), Count(s.old_read).c_str(),
                Count(s.old_read - s.left_behind).c_str(), Count(s.left_behind).c_str(),
                Count(s.problems).c_str(), s.seconds);
    for (const auto& [table, rows] : s.rows)
      std::printf("  %-32s %21s rows written\n", table.c_str(), Count(rows).c_str());
    if (s.old_deleted > 0)
      std::printf("  %-32s %10s deleted old records skipped\n", "", Count(s.old_deleted).c_str());
    total.old_read += s.old_read;
    total.left_behind += s.left_behind;
    total.problems += s.problems;
    total.seconds += s.seconds;
    total.old_deleted += s.old_deleted;
  }
  std::printf("%-34s %10s %10s %10s %9s %8.2f\n", "total", Count(total.old_read).c_str(),
              Count(total.old_read - total.left_behind).c_str(), Count(total.left_behind).c_str(),
              Count(total.problems).c_str(), total.seconds);
  if (sum.problem_log.empty()) {
    std::printf("\nNo problems were found; no problem log was kept.\n");
  } else {
    std::printf("\nThe problems are listed in %s\n", sum.problem_log.c_str());
  }
  std::fflush(stdout);
}

}  // namespace dwx
