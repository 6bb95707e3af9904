#include "toolkit/host.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "toolkit/host_testing.h"

namespace dwx {
namespace {

TEST(HostTest, MemoryBudgetIsChargedAndReleased) {
  long free = MemAvail();
  EXPECT_EQ(MaxAvail(), free);
  EXPECT_TRUE(MemCharge(1000));
  EXPECT_EQ(MemAvail(), free - 1000);
  EXPECT_FALSE(MemCharge(free));  // more than is left: nothing charged
  EXPECT_EQ(MemAvail(), free - 1000);
  MemRelease(1000);
  EXPECT_EQ(MemAvail(), free);
}

TEST(HostTest, FileHandlesFromTheEnvironmentOrTheLimit) {
  setenv("DWX_FILES", "20", 1);
  ReloadHostSettings();
  EXPECT_EQ(HostFileHandles(), 20);
  unsetenv("DWX_FILES");
  ReloadHostSettings();
  RaiseFileLimit(255);
  EXPECT_GE(HostFileHandles(), 20);
}

TEST(HostTest, TheClockStartsAtDwxClockAndRunsOn) {
  EXPECT_EXIT(
      {
        setenv("DWX_CLOCK", "1999-12-31 23:59:59", 1);
        ReloadHostSettings();
        ClockReading c = ClockNow();
        bool ok = c.year == 1999 && c.month == 12 && c.day == 31 && c.hour == 23;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RestartComputer(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dwx
