// A small report definition table for demonstrations and tests. The real
// REPORTS.DWX belongs to the main program; the database needs only that it
// exists and that its first field is a character field (its index key).
#pragma once

#include <string>

namespace dwx {

// Writes the sample table to `path` (replacing a file of that name). Its
// record image is 102 bytes:
//   REPNAME C 30, REPFILE C 12, DESCRIPT C 40, CATEGORY C 15.
// Uses (and frees again) the first free work area.
void WriteSampleReports(const std::string& path);

}  // namespace dwx
