// The programs' command lines: --help and --version answer and touch no file,
// anything else is refused with the usage on standard error and exit code 2.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/shell.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Result of one run: `code` is the exit code, or -1 when the shell did not exit normally, and
// `out` and `err` hold all that was written to each stream.
struct Captured {
  int code;
  std::string out, err;
};

// Runs the program with its arguments in `cwd`, both outputs kept in files
// outside it.
Captured RunCapturing(const std::vector<std::string>& argv, const fs::path& cwd) {
  // One directory serves every call, and each run's redirections overwrite the two files. It lies
  // apart from `cwd`, because the tests check that `cwd` is still empty afterwards.
  static dwx::test::TempDir outputs;
  // The && ties the program to the cd: if the directory cannot be entered, the program does not
  // run and the shell's own failure becomes the exit code.
  std::string command = "cd " + dwx::test::Quote(cwd.string()) + " &&";
  for (const std::string& a : argv) command += " " + dwx::test::Quote(a);
  const fs::path out = outputs.path() / "out", err = outputs.path() / "err";
  command += " >" + dwx::test::Quote(out.string()) + " 2>" + dwx::test::Quote(err.string());
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dwx::test::ReadText(out),
          dwx::test::ReadText(err)};
}

const char* const kPrograms[] = {"convert/convert", "attnfix/attnfix"};

std::string Program(const char* path) {
  return std::string(DWX_BINARY_DIR) + "/" + path;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CommandLine, HelpAndVersionAnswerAndTouchNoFile) {
  for (const char* path : kPrograms) {
    // The last part of the path, "convert" for "convert/convert", is the name the program is
    // expected to print for itself.
    const std::string name = fs::path(path).filename();
    dwx::test::TempDir dir;
    for (const char* option : {"--help", "-h"}) {
      const auto r = RunCapturing({Program(path), option}, dir.path());
      EXPECT_EQ(r.code, 0) << name << " " << option;
      EXPECT_TRUE(Contains(r.out, "Usage: " + name + " [--help | --version]")) << r.out;
      EXPECT_EQ(r.err, "") << name;
    }
    const auto v = RunCapturing({Program(path), "--version"}, dir.path());
    EXPECT_EQ(v.code, 0) << name;
    // DWX_VERSION must be a string literal, as it is joined to its neighbours at compile time. The
    // whole output is compared, so one extra line fails.
    EXPECT_EQ(v.out, name + " (DWX migration kit) " DWX_VERSION "\n");
    EXPECT_TRUE(fs::is_empty(dir.path())) << name << " left files behind";
  }
}

TEST(CommandLine, AnythingElseIsAUsageError) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"C:\\DWX"}, "takes no arguments (it works in the current directory), not 'C:\\DWX'"},
      {{"--help", "extra"}, "unexpected argument 'extra'"},
  };
  for (const char* path : kPrograms) {
    const std::string name = fs::path(path).filename();
    dwx::test::TempDir dir;
    for (const auto& c : cases) {
      std::vector<std::string> argv = {Program(path)};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      const auto r = RunCapturing(argv, dir.path());
      EXPECT_EQ(r.code, 2) << name << " " << c.error;
      EXPECT_EQ(r.out, "");
      // Searching for both parts as one string makes the usage follow the error directly:
      // "convert: unknown option '--bogus'", then "Usage: convert" on the next line.
      EXPECT_TRUE(Contains(r.err, name + ": " + c.error + "\nUsage: " + name)) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << name << " left files behind";
  }
}

}  // namespace
