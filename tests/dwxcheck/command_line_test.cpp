// The command line of dwxcheck: --help and --version answer on standard
// output and touch no file; a command line it cannot follow gets the usage on
// standard error and exit code 2; so does a directory without a database.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dwxcheck/support/check_support.h"
#include "test_support/temp_dir.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

// A default-constructed directory_iterator is the end iterator, so the two are equal just when the
// directory has no entry. A directory that does not exist throws instead.
bool Empty(const fs::path& dir) {
  return fs::directory_iterator(dir) == fs::directory_iterator();
}

TEST(DwxCheckCommandLine, HelpAndVersionAnswerAndTouchNothing) {
  test::TempDir dir;
  // The last case shows that --help wins over --repair: the help is printed and the exit code is
  // 0, although the directory holds no database.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--repair", "--help"}}) {
    const test::CapturedRun r = test::RunCheck(args, dir.path());
    EXPECT_EQ(r.code, 0) << args[0];
    EXPECT_EQ(r.out.rfind("Usage: dwxcheck [--repair] [DIR]\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Empty(dir.path())) << args[0];
  }
  const test::CapturedRun v = test::RunCheck({"--version"}, dir.path());
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out.rfind("dwxcheck (DWX migration kit) ", 0), 0u) << v.out;
  // The text must be longer than the fixed part and its newline, so something has to stand where
  // the version goes, whatever it is.
  EXPECT_GT(v.out.size(), std::string("dwxcheck (DWX migration kit) \n").size());
  EXPECT_TRUE(Empty(dir.path()));
}

TEST(DwxCheckCommandLine, WhatItCannotFollowGetsTheUsageAndExitCode2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Options are case-sensitive, hence --REPAIR is unknown. With two directories the message names
  // the second, the first one too many.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x", "."}, "unknown option -x"},
      {{"--REPAIR"}, "unknown option --REPAIR"},
      {{"d1", "d2"}, "more than one database directory: d2"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const test::CapturedRun r = test::RunCheck(c.args, dir.path());
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err.rfind(std::string("dwxcheck: ") + c.message + "\nUsage: dwxcheck", 0), 0u)
        << r.err;
    EXPECT_TRUE(Empty(dir.path())) << c.message;
  }
}

TEST(DwxCheckCommandLine, WithoutADatabaseItCannotRun) {
  test::TempDir dir;
  test::WriteFileBytes(dir.file("FILE"), "x");
  fs::create_directory(dir.path() / "EMPTY");
  struct Case {
    std::string dir;
    std::string message;
  };
  for (const Case& c : {Case{"NOWHERE", "dwxcheck: NOWHERE: no such directory\n"},
                        Case{"FILE", "dwxcheck: FILE: not a directory\n"},
                        Case{"EMPTY",
                             "dwxcheck: EMPTY: no database here (none of its tables, such as "
                             "MEMBERS.DBF, is found)\n"}}) {
    for (const bool repair : {false, true}) {
      std::vector<std::string> args = {c.dir};
      // The message and exit code must be the same with --repair, so a repair does not start
      // building indexes where there are no tables.
      if (repair) args.insert(args.begin(), "--repair");
      const test::CapturedRun r = test::RunCheck(args, dir.path());
      EXPECT_EQ(r.code, 2) << c.dir;
      EXPECT_EQ(r.out, "") << c.dir;
      // The whole of standard error is compared: unlike a bad command line, a bad directory gets
      // its message without the usage.
      EXPECT_EQ(r.err, c.message);
    }
  }
  // Checked after both runs on EMPTY, so it also covers the one with --repair.
  EXPECT_TRUE(Empty(dir.path() / "EMPTY"));
}

}  // namespace
}  // namespace dwx
