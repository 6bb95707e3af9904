// Services of the table layer for the other toolkit files (not public).
#pragma once

#include <string>

namespace dwx {

// The DBT file name of the table in `area` (0: current); "" when none.
std::string MemoFileOf(int area);
// The bytes of a new, empty DBT file.
std::string FreshMemoFile();

}  // namespace dwx
