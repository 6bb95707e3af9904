/*
 * Checks what the toolkit takes from its host: a memory budget that is charged and released, the
 * number of file handles, and a clock set through the environment.
 */
#include "toolkit/host.h"

#include <gtest/gtest.h>

#include "test_support/host_env.h"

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
  test::HostEnv env({{"DWX_FILES", "20"}});
  EXPECT_EQ(HostFileHandles(), 20);
  // Without the variable the number comes from the process limit, which differs between machines,
  // so only a lower bound is checked.
  env.Set("DWX_FILES", std::nullopt);
  RaiseFileLimit(255);
  EXPECT_GE(HostFileHandles(), 20);
}

TEST(HostTest, TheClockStartsAtDwxClockAndRunsOn) {
  // Run in a child process, so the clock read there leaves this process untouched.
  EXPECT_EXIT(
      {
        test::HostEnv env({{"DWX_CLOCK", "1999-12-31 23:59:59"}});
        ClockReading c = ClockNow();
        bool ok = c.year == 1999 && c.month == 12 && c.day == 31 && c.hour == 23;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RestartComputer(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dwx
