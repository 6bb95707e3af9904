// Helpers of the export tests: a database converted from the bundled sample
// of old data, the dwxexport program run with arguments, Python run on a
// script, and small edits of stored rows that plant the values a test needs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dwx::test {

// A copy, in `dir` (made), of a new database that convert made from the
// sample old data (data/old-sample) once per test program.
void CopySampleDatabase(const std::filesystem::path& dir);

struct ProgramRun {
  int code = -1;  // exit code, -1 when the program did not exit normally
  std::string out;
  std::string err;
};
// Runs build*/dwxexport/dwxexport with `args` in `cwd`. With a `file_limit`
// no file it writes can grow beyond that many bytes, as on a full disk.
ProgramRun RunExport(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     long file_limit = -1);
// Runs the system's Python 3 (DWX_PYTHON, else /usr/bin/python3) with `args`
// ({"-c", code, ...} or {script file, ...}).
ProgramRun RunPython(const std::vector<std::string>& args);

// Every file of `dir` with its bytes.
std::map<std::string, std::string> FilesOf(const std::filesystem::path& dir);

// The stored bytes of `field` in record `recno` of the table `file`,
// replaced by `bytes` (padded with blanks to the field's width).
void PlantField(const std::filesystem::path& file, long recno, const std::string& field,
                const std::string& bytes);
void MarkDeleted(const std::filesystem::path& file, long recno);

}  // namespace dwx::test
