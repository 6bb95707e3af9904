// The command line of dwxexport: --help and --version answer on standard
// output and touch no file; a command line it cannot follow gets the usage
// on standard error and exit code 2, and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dwxexport/support/export_support.h"
#include "test_support/temp_dir.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

// A default-constructed directory_iterator is the end iterator, so equality means the directory
// has no entry. A missing directory throws instead of counting as empty.
bool Empty(const fs::path& dir) {
  return fs::directory_iterator(dir) == fs::directory_iterator();
}

TEST(ExportCommandLine, HelpAndVersionAnswerAndTouchNothing) {
  test::TempDir dir;
  // The last two lists put --help after a complete output option, so help must win before any
  // output is opened.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--sqlite", "x.sqlite", "--help"}, {"--csv", "out", "--help"}}) {
    const test::ProgramRun r = test::RunExport(args, dir.path());
    EXPECT_EQ(r.code, 0) << args[0];
    // rfind with start position 0 can match only at index 0, which makes it a prefix test; any
    // other text yields npos.
    EXPECT_EQ(r.out.rfind("Usage: dwxexport (--sqlite FILE | --csv OUTDIR) [DIR]\n", 0), 0u)
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Empty(dir.path())) << args[0];
  }
  const test::ProgramRun v = test::RunExport({"--version"}, dir.path());
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.out.rfind("dwxexport (DWX migration kit) ", 0), 0u) << v.out;
  // The prefix plus a newline is the shortest answer without a version, so a longer one must carry
  // some text between them.
  EXPECT_GT(v.out.size(), std::string("dwxexport (DWX migration kit) \n").size());
  EXPECT_TRUE(Empty(dir.path()));
}

TEST(ExportCommandLine, WhatItCannotFollowGetsTheUsageAndExitCode2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // An empty list and a lone directory get the same message, because a directory alone chooses no
  // output.
  const std::vector<Case> cases = {
      {{}, "no output given"},
      {{"."}, "no output given"},
      {{"--sqlite"}, "--sqlite needs a file name"},
      {{"--csv"}, "--csv needs a directory"},
      {{"--sqlite="}, "--sqlite needs a file name"},
      {{"--sqlite", "a.sqlite", "--csv", "b"}, "give one output only"},
      {{"--sqlite", "a.sqlite", "--sqlite", "b.sqlite"}, "give one output only"},
      {{"--sqlite", "a.sqlite", "--bogus"}, "unknown option --bogus"},
      {{"-x", "--sqlite", "a.sqlite"}, "unknown option -x"},
      {{"--SQLITE", "a.sqlite"}, "unknown option --SQLITE"},
      {{"--sqlite", "a.sqlite", "d1", "d2"}, "more than one database directory: d2"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // Each case gets its own directory, so a file left by one cannot be blamed on the next.
    test::TempDir dir;
    const test::ProgramRun r = test::RunExport(c.args, dir.path());
    EXPECT_EQ(r.code, 2) << line;
    EXPECT_EQ(r.out, "") << line;
    // Only the start is compared, since the usage follows the message in the same stream.
    EXPECT_EQ(r.err.rfind(std::string("dwxexport: ") + c.message, 0), 0u) << line << r.err;
    EXPECT_NE(r.err.find("Usage: dwxexport"), std::string::npos) << line;
    EXPECT_TRUE(Empty(dir.path())) << line;
  }
}

TEST(ExportCommandLine, OptionsTakeTheirArgumentAfterAnEqualsSignAndStandAfterTheDirectory) {
  test::TempDir dir;
  test::CopySampleDatabase(dir.path() / "DB");
  EXPECT_EQ(test::RunExport({"DB", "--sqlite=a.sqlite"}, dir.path()).code, 0);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "a.sqlite"));
  // The argument after -- is still taken as the database directory.
  EXPECT_EQ(test::RunExport({"--csv=c", "--", "DB"}, dir.path()).code, 0);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "c" / "MEMBERS.csv"));
  // Without DIR the database is the one in the current directory.
  EXPECT_EQ(test::RunExport({"--sqlite", "../b.sqlite"}, dir.path() / "DB").code, 0);
  // The relative output name is resolved from the working directory DB, so ../b.sqlite lands
  // beside DB and not in it.
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "b.sqlite"));
}

}  // namespace
}  // namespace dwx
