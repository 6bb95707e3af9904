// Writes the sample report definition table shipped as data/REPORTS.DWX:
//   dwx_sample_reports [path]     (default REPORTS.DWX in the current directory)
#include <string>

#include "catalogue/sample_reports.h"
#include "index/index.h"
#include "toolkit/error.h"

int main(int argc, char** argv) {
  dwx::InitIndexEngine();
  dwx::WriteSampleReports(argc > 1 ? argv[1] : "REPORTS.DWX");
  dwx::ProgramExit(0);
}
