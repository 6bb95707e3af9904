// convert: moves the old version's database into the new version's database
// in the current directory.
#include "convert/run.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/screen.h"

int main() {
  // The conversion keeps many tables and index files open at once.
  dwx::RaiseFileLimit(255);
  dwx::InitScreen();
  dwx::InitIndexEngine();
  dwx::ProgramExit(dwx::ConvertMain());
}
