// The error stop both ways and its scoped guard, the errno map, the exit
// hooks and warnings.
#include "toolkit/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "toolkit/table.h"

namespace dwx {
namespace {

TEST(ErrorTest, WithTheStopOffTheCallerReadsTheCode) {
  SetErrorStop(false);
  ClearError();
  EXPECT_FALSE(Fail(215, "Something went wrong [Operation]"));
  EXPECT_EQ(ErrorCode(), 215);
  EXPECT_EQ(ErrorMessage(), "Something went wrong [Operation]");
  ClearError();
  EXPECT_EQ(ErrorCode(), 0);
  SetErrorStop(true);
  EXPECT_TRUE(ErrorStop());
}

// A watch sees every failure recorded after it was made, whichever layer
// records it: one with the same code as the error left from before, and one
// cleared again before the watch is asked; never one recorded before it.
TEST(ErrorTest, AFailureWatchSeesEveryFailureAfterItAndNoneBefore) {
  ErrorStopOff off;
  ClearError();
  Fail(215, "Left from before [Operation]");
  const FailureWatch watch;
  EXPECT_FALSE(watch.failed());
  Fail(215, "The same code again [Operation]");
  EXPECT_TRUE(watch.failed());
  EXPECT_EQ(LastError().code, 215);
  EXPECT_EQ(LastError().message, "The same code again [Operation]");
  ClearError();
  EXPECT_TRUE(watch.failed());
  const FailureWatch later;
  EXPECT_FALSE(later.failed());
}

// The guard gives back the setting it found, on or off, whichever way the
// scope is left, and nested guards unwind in order.
bool FailInside(bool leave_early) {
  ErrorStopOff off;
  if (leave_early) return Fail(215, "Early [Operation]");
  {
    ErrorStopOff inner;
    Fail(216, "Nested [Operation]");
  }
  return !ErrorStop();
}

TEST(ErrorTest, ErrorStopOffRestoresThePreviousSetting) {
  for (bool before : {true, false}) {
    for (bool early : {true, false}) {
      SetErrorStop(before);
      ClearError();
      const bool result = FailInside(early);
      EXPECT_EQ(ErrorStop(), before) << "before " << before << " early " << early;
      EXPECT_EQ(ErrorCode(), early ? 215 : 216);
      EXPECT_EQ(result, !early);
    }
  }
  ClearError();
  SetErrorStop(true);
}

// The shared errno map: the errnos every layer names alike, and the caller's
// own code for the rest.
TEST(ErrorTest, HostErrorCodeMapsErrnoToTheSystemsCodes) {
  const struct {
    int err;
    int code;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5},  {EROFS, 5},
      {EISDIR, 5}, {ENOSPC, 0},  {EIO, 0},    {EBADF, 0},  {EFBIG, 0},  {EINVAL, 0}, {0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostErrorCode(c.err, 101), c.code == 0 ? 101 : c.code) << "errno " << c.err;
    EXPECT_EQ(HostErrorCode(c.err, 29), c.code == 0 ? 29 : c.code) << "errno " << c.err;
  }
}

void HookOne() {
  std::fputs("hook one\n", stderr);
}
void HookTwo() {
  std::fputs("hook two\n", stderr);
}

TEST(ErrorDeathTest, WithTheStopOnTheProgramHalts) {
  EXPECT_EXIT(
      {
        AddExitHook(&HookOne);
        AddExitHook(&HookTwo);
        SetFatalDisplay(
            [](const std::string& m) { std::fprintf(stderr, "screen: %s\n", m.c_str()); });
        Fail(215, "Something went wrong [Operation]");
        std::fputs("not reached\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "screen: Something went wrong \\[Operation\\]\nhook two\nhook one\n"
      "Something went wrong \\[Operation\\]\nProgram halted.\n$");
  EXPECT_EXIT(
      {
        Select(0);
        for (int a = 1; a <= kWorkAreas; ++a) {
          Select(a);
          USE("X LINKED LIST", nullptr, 0);
        }
        Select(0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      "No free workarea available \\[Select\\(0\\)\\]\nProgram halted.");
}

TEST(ErrorDeathTest, ProgramExitRunsTheHooksAndShowsWarnings) {
  EXPECT_EXIT(
      {
        AddExitHook(&HookOne);
        Warn("BAD.DBF: the header gives 9 records, the file holds 3; reading 3 [USE]");
        ProgramExit(0);
      },
      ::testing::ExitedWithCode(0),
      "hook one\nWarning: BAD.DBF: the header gives 9 records, the file holds 3; reading 3 "
      "\\[USE\\]");
  EXPECT_EXIT(RunError(201), ::testing::ExitedWithCode(201), "Runtime error 201");
}

}  // namespace
}  // namespace dwx
