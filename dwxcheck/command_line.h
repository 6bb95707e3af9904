// The command line of dwxcheck:
//
//   dwxcheck [--repair] [DIR]
//
// DIR, the database's directory, defaults to the current directory.
// --help and --version answer and end; "--" ends the options.
#pragma once

#include <string>
#include <vector>

namespace dwx::check {

struct CommandLine {
  enum class Action { kCheck, kHelp, kVersion, kUsageError };
  Action action = Action::kUsageError;
  std::string error;  // what is wrong, for kUsageError
  bool repair = false;
  std::string database = ".";
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);  // without the program name

// The usage text, ended by a line break.
std::string Usage();

}  // namespace dwx::check
