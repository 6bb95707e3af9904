// dwxexport: the whole database of a directory, every value kept, as an
// SQLite database or as CSV files, for use in other software.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dwxexport/command_line.h"
#include "dwxexport/export.h"

namespace {

// Exit codes: 0 done, 2 the export could not run (bad command line, no
// database, a damaged table, an output that cannot be written).
constexpr int kDone = 0;
constexpr int kCouldNotRun = 2;

}  // namespace

int main(int argc, char** argv) {
  using dwx::exporter::CommandLine;
  const CommandLine c =
      dwx::exporter::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (c.action) {
    case CommandLine::Action::kHelp:
      std::fputs(dwx::exporter::Usage().c_str(), stdout);
      return kDone;
    case CommandLine::Action::kVersion:
      std::printf("dwxexport (DWX migration kit) %s\n", DWX_VERSION);
      return kDone;
    case CommandLine::Action::kUsageError:
      std::fprintf(stderr, "dwxexport: %s\n%s", c.error.c_str(), dwx::exporter::Usage().c_str());
      return kCouldNotRun;
    case CommandLine::Action::kExport:
      break;
  }
  dwx::exporter::Request request = c.request;
  request.progress = isatty(STDERR_FILENO) == 1;
  dwx::exporter::Summary summary;
  const dwx::exporter::Status s = dwx::exporter::Export(request, &summary);
  if (!s.ok()) {
    std::fprintf(stderr, "dwxexport: %s\n", s.message().c_str());
    return kCouldNotRun;
  }
  return kDone;
}
