// dwxcheck: checks the database of a directory (tables, indexes and the
// links between the tables) and, asked to, builds its damaged indexes afresh.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dwxcheck/check.h"
#include "dwxcheck/command_line.h"
#include "dwxcheck/tree_apart.h"
#include "index/index.h"

int main(int argc, char** argv) {
  // Started by a check to check one index's tree (dwxcheck/tree_apart.h).
  if (const char* tree = std::getenv(dwx::check::kTreeApartVariable); tree != nullptr) {
    dwx::InitIndexEngine();
    dwx::SetIndexCheckWholeBytes(32L << 20);
    return dwx::check::RunTreeApart(tree);
  }
  using dwx::check::CommandLine;
  const CommandLine c =
      dwx::check::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (c.action) {
    case CommandLine::Action::kHelp:
      std::fputs(dwx::check::Usage().c_str(), stdout);
      return dwx::check::kClean;
    case CommandLine::Action::kVersion:
      std::printf("dwxcheck (DWX migration kit) %s\n", DWX_VERSION);
      return dwx::check::kClean;
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "dwxcheck: %s\n%s", c.error.c_str(), dwx::check::Usage().c_str());
      return dwx::check::kCouldNotRun;
    case CommandLine::Action::kCheck:
      break;
  }
  dwx::InitIndexEngine();
  // The check reads index after index through: each file of up to 32 MiB in
  // one piece, so that its walk, which comes back to nodes it passed, reads
  // nothing twice.
  dwx::SetIndexCheckWholeBytes(32L << 20);
  dwx::check::Options options;
  options.database = c.database;
  options.repair = c.repair;
  options.progress = isatty(STDERR_FILENO) == 1;
  return dwx::check::RunCheck(options, stdout, stderr);
}
