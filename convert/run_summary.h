// The closing summary of a conversion: for each stage the old records it
// read, the new rows it wrote per table, the problems it logged and the time
// it took, printed to standard output once the screen is closed.
//
// The counts add up: every live old record a stage reads is either
// converted or named in the problem log as left behind.
#pragma once

#include <string>

namespace dwx {

// Starts the tally of one stage: the time, the problems logged so far and the
// rows of the new database's open tables.
void BeginStageTally(const std::string& stage);
// Ends it: the rows each open table gained, the problems logged, the time.
void EndStageTally();

// An old record the stage came to; deleted ones are counted apart.
void CountOldRecord(bool deleted);
// A live old record the log names as not converted.
void CountLeftBehind();
// Rows written to a table the stage closed itself (a new stewardship table).
void CountNewRows(const std::string& table, long rows);

// The run came to its end with the new database complete.
void MarkConversionComplete(const std::string& problem_log);

// Exit hook: prints the summary when the conversion completed, nothing
// otherwise (a run that stops says why in its own message).
void PrintConversionSummary();

}  // namespace dwx
