// The command line of dwxexport:
//
//   dwxexport (--sqlite FILE | --csv OUTDIR) [DIR]
//
// exactly one of the two outputs; DIR, the database's directory, defaults to
// the current directory. --help and --version answer and end. Options may
// stand before or after DIR, their argument after a blank or an "="; "--"
// ends the options.
#pragma once

#include <string>
#include <vector>

#include "dwxexport/export.h"

namespace dwx::exporter {

struct CommandLine {
  enum class Action { kExport, kHelp, kVersion, kUsageError };
  Action action = Action::kUsageError;
  std::string error;  // what is wrong, for kUsageError
  Request request;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);  // without the program name

// The usage text, ended by a line break.
std::string Usage();

}  // namespace dwx::exporter
