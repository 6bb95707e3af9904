/*
 * Turns the command line into one of four actions and carries it out. HandleProgramOptions passes
 * the arguments after the program name to ParseProgramOptions, which only classifies them and
 * words the error; printing and exiting stay in the handler, so parsing can be called without
 * ending the process.
 */
#include "toolkit/program_options.h"

#include <cstdio>
#include <cstdlib>

namespace dwx {

namespace {

constexpr int kUsageErrorExit = 2;

}  // namespace

// Writes *error only when it returns kUsageError; the other results leave it untouched.
ProgramAction ParseProgramOptions(const std::vector<std::string>& args, std::string* error) {
  if (args.empty()) return ProgramAction::kRun;
  const std::string& a = args.front();
  ProgramAction action = ProgramAction::kUsageError;
  if (a == "--help" || a == "-h") action = ProgramAction::kHelp;
  if (a == "--version") action = ProgramAction::kVersion;
  if (action != ProgramAction::kUsageError && args.size() == 1) return action;
  // A known option followed by more arguments: "--help x" is refused and names 'x', the second
  // argument.
  if (action != ProgramAction::kUsageError) {
    *error = "unexpected argument '" + args[1] + "'";
  } else if (!a.empty() && a[0] == '-') {
    *error = "unknown option '" + a + "'";
  } else {
    *error = "takes no arguments (it works in the current directory), not '" + a + "'";
  }
  return ProgramAction::kUsageError;
}

std::string ProgramUsage(const ProgramInfo& info) {
  return std::string("Usage: ") + info.name + " [--help | --version]\n\n" + info.purpose +
         "\nOptions:\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and exit\n";
}

void HandleProgramOptions(int argc, char** argv, const ProgramInfo& info) {
  std::string error;
  switch (ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc), &error)) {
    case ProgramAction::kRun:
      return;
    case ProgramAction::kHelp:
      std::fputs(ProgramUsage(info).c_str(), stdout);
      std::exit(0);
    case ProgramAction::kVersion:
      std::printf("%s (DWX migration kit) %s\n", info.name, info.version);
      std::exit(0);
    case ProgramAction::kUsageError:
      // The usage follows the error on standard error, which keeps standard output empty for a
      // refused command line.
      std::fprintf(stderr, "%s: %s\n%s", info.name, error.c_str(), ProgramUsage(info).c_str());
      std::exit(kUsageErrorExit);
  }
}

}  // namespace dwx
