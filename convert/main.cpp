// convert: moves the old version's database into the new version's database
// in the current directory.
#include "convert/run.h"
#include "convert/run_summary.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/program_options.h"
#include "toolkit/screen.h"

int main(int argc, char** argv) {
  dwx::HandleProgramOptions(
      argc, argv,
      {"convert", DWX_VERSION,
       "Moves a parish's database from the old version (DWX 5.6) into the new\n"
       "version's database in the current directory, which must be the new\n"
       "version's directory (a path containing DWXO20). It asks for the path of\n"
       "the old data, which it only reads, and writes PROBLEMS.TXT, a log of every\n"
       "value it had to change, blank out or leave behind.\n"});
  // The summary is printed after every other exit step, the screen's restore
  // among them, so that it stays on the terminal.
  dwx::AddExitHook(dwx::PrintConversionSummary);
  // The conversion keeps many tables and index files open at once.
  dwx::RaiseFileLimit(255);
  dwx::InitScreen();
  dwx::InitIndexEngine();
  dwx::ProgramExit(dwx::ConvertMain());
}
