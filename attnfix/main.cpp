// attnfix: brings the class and organisation memberships of the members in
// line with the attendance table of the database in the current directory.
#include "attnfix/repair.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/program_options.h"
#include "toolkit/screen.h"

int main(int argc, char** argv) {
  dwx::HandleProgramOptions(
      argc, argv,
      {"attnfix", DWX_VERSION,
       "Repairs the attendance records of the database in the current directory:\n"
       "rebuilds the attendance indexes and removes from every member each class\n"
       "membership that has no attendance record.\n"});
  // Registered first so that it runs last, after the screen is restored.
  dwx::AddExitHook(dwx::PrintRepairSummary);
  dwx::InitScreen();
  dwx::InitIndexEngine();
  dwx::ProgramExit(dwx::AttnFixMain());
}
