/*
 * Sorts the arguments in one pass into options and a directory, and returns the first fault found
 * in place of the result built so far.
 */
#include "dwxcheck/command_line.h"

namespace dwx::check {
namespace {

// Starts from a fresh CommandLine, so a directory or --repair already parsed is dropped.
CommandLine UsageError(const std::string& error) {
  CommandLine c;
  c.action = CommandLine::Action::kUsageError;
  c.error = error;
  return c;
}

}  // namespace

// The exit codes are written out here by hand and must agree with kClean, kFindings and
// kCouldNotRun in check.h.
std::string Usage() {
  return "Usage: dwxcheck [--repair] [DIR]\n"
         "Checks the database in DIR (default: the current directory): every table\n"
         "against its description, every index against its table, and the links\n"
         "between the tables. One line per finding, then a summary; exit code 0 when\n"
         "all is well, 1 with findings, 2 when the check could not run.\n"
         "\n"
         "  --repair   rebuild every index found damaged or missing (tables are\n"
         "             never changed: the report says what to do about them)\n"
         "  --help     show this help and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "Example: dwxcheck --repair /home/ann/DWX\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  // Needed because a new CommandLine starts as kUsageError.
  c.action = CommandLine::Action::kCheck;
  bool help = false, version = false, have_dir = false, options = true;
  for (const std::string& a : args) {
    if (options && a == "--") {
      options = false;
    } else if (!options || a.size() < 2 || a[0] != '-') {
      // An empty argument, a lone "-" and, after "--", even "--repair" land here as directories.
      if (have_dir) return UsageError("more than one database directory: " + a);
      c.database = a;
      have_dir = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (a == "--repair") {
      c.repair = true;
    } else {
      return UsageError("unknown option " + a);
    }
  }
  // Decided after the loop, so "--help --bogus" is still a usage error; --help wins over --version
  // in either order.
  if (help) {
    c.action = CommandLine::Action::kHelp;
  } else if (version) {
    c.action = CommandLine::Action::kVersion;
  }
  return c;
}

}  // namespace dwx::check
