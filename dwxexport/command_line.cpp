/*
 * Turns the argument list into one CommandLine value and touches no file. ParseCommandLine goes
 * through the arguments once, from left to right, and leaves at the first error through
 * UsageError. What depends on all of them, such as a missing output, is settled after the loop.
 */
#include "dwxexport/command_line.h"

namespace dwx::exporter {
namespace {

CommandLine UsageError(const std::string& error) {
  CommandLine c;
  c.action = CommandLine::Action::kUsageError;
  c.error = error;
  return c;
}

}  // namespace

std::string Usage() {
  return "Usage: dwxexport (--sqlite FILE | --csv OUTDIR) [DIR]\n"
         "Exports every table of the database in DIR (default: the current directory),\n"
         "every value kept, with the class, interest-group and attendance sets decoded\n"
         "into tables of their own. The database is only read.\n"
         "\n"
         "  --sqlite FILE  write one SQLite database FILE\n"
         "  --csv OUTDIR   write one CSV file per table into OUTDIR (made when missing)\n"
         "  --help         show this help and exit\n"
         "  --version      show the version and exit\n"
         "\n"
         "Example: dwxexport --sqlite parish.sqlite /home/ann/DWX\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine c;
  c.action = CommandLine::Action::kExport;
  bool help = false, version = false, have_mode = false, have_dir = false, options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
      continue;
    }
    // Everything after "--" is a directory, even a second "--". So is a lone "-" or an empty
    // argument, being too short for an option.
    if (!options || a.size() < 2 || a[0] != '-') {
      if (have_dir) return UsageError("more than one database directory: " + a);
      c.request.database = a;
      have_dir = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      help = true;
      continue;
    }
    if (a == "--version") {
      version = true;
      continue;
    }
    const std::size_t eq = a.find('=');
    // Splits at the first "=" only, so "--csv=a=b" has the value "a=b". Without one, substr takes
    // the whole argument.
    const std::string name = a.substr(0, eq);
    if (name != "--sqlite" && name != "--csv") return UsageError("unknown option " + a);
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is consumed whatever it looks like: "--csv --help" names a directory
      // called "--help".
      value = args[++i];
    } else {
      return UsageError(name + " needs a " + (name == "--csv" ? "directory" : "file name"));
    }
    // Catches "--csv=" as well as an empty argument after the option.
    if (value.empty())
      return UsageError(name + " needs a " + (name == "--csv" ? "directory" : "file name"));
    if (have_mode) return UsageError("give one output only, --sqlite FILE or --csv OUTDIR");
    have_mode = true;
    c.request.format = name == "--sqlite" ? Format::kSqlite : Format::kCsv;
    c.request.target = value;
  }
  // Help wins over version, and both make an output unnecessary. A wrong argument has already
  // returned an error by now, even beside --help.
  if (help) {
    c.action = CommandLine::Action::kHelp;
  } else if (version) {
    c.action = CommandLine::Action::kVersion;
  } else if (!have_mode) {
    return UsageError("no output given: --sqlite FILE or --csv OUTDIR");
  }
  if (!have_dir) c.request.database = ".";
  return c;
}

}  // namespace dwx::exporter
