// attnfix: brings the class and organisation memberships of the members in
// line with the attendance table of the database in the current directory.
#include "attnfix/repair.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/screen.h"

int main() {
  dwx::InitScreen();
  dwx::InitIndexEngine();
  dwx::ProgramExit(dwx::AttnFixMain());
}
