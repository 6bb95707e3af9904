// The command line of a program that takes no arguments: it answers --help
// with its usage and --version with its version, and refuses anything else,
// before it touches the screen or any file.
#pragma once

#include <string>
#include <vector>

namespace dwx {

struct ProgramInfo {
  const char* name;     // "convert"
  const char* version;  // the kit's version
  const char* purpose;  // what the program does, lines ending in '\n'
};

// What main does with its arguments. kRun: none given, go on.
enum class ProgramAction { kRun, kHelp, kVersion, kUsageError };
ProgramAction ParseProgramOptions(const std::vector<std::string>& args, std::string* error);

std::string ProgramUsage(const ProgramInfo& info);

// Handles the arguments of main: returns when the program is to run; else
// prints the usage, the version or the error with the usage on standard
// error, and ends with exit code 0 (help, version) or 2 (a usage error).
void HandleProgramOptions(int argc, char** argv, const ProgramInfo& info);

}  // namespace dwx
