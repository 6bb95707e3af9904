// Services of the table layer for the other toolkit files (not public).
#pragma once

#include <string>

namespace dwx {

// The DBT file name of the table in `area` (0: current); "" when none.
std::string MemoFileOf(int area);
// The bytes of a new, empty DBT file.
std::string FreshMemoFile();
// Every open table's buffered rows and header reach its file, before a file
// is read another way (CopyFile); a failure is a disk write error of `op`.
bool FlushTables(const char* op);

}  // namespace dwx
