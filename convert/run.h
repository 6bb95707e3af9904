// The conversion run: the main routine of `convert`.
#pragma once

namespace dwx {

// Checks the workstation and the directory, asks for the old data, rebuilds
// the new database from it stage by stage with every problem written to
// PROBLEMS.TXT, and lets the user review and print that log. Returns the
// program's exit code (0 on every path it controls).
int ConvertMain();

}  // namespace dwx
