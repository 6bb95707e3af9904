// The CONFIG.SYS check, headless, with the handle count given by DWX_FILES
// and drive C (or the COMSPEC drive) mapped to a directory of the test.
#include "workstation/config_sys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "workstation/support/session.h"

namespace dwx {
namespace {

using test::Outcome;
using test::ReadFileBytes;
using test::RunSession;
using test::TempDir;
using test::WriteFileBytes;
namespace fs = std::filesystem;

const char* kTooMany = "Too many \"FILES=nn\" statements were found in your CONFIG.SYS file";
// Chosen when no FILES= line exists, so "REM FILES=20" leads here. A bare "FILES=" without a
// number counts as an existing setting and gets kWith instead.
const char* kWithout = "This program will not operate without a FILES setting";
const char* kWith = "This program will not operate with the existing";
const char* kRenamed = "Your original CONFIG.SYS file has been renamed to CONFIG.BAK.";

// A drive directory holding CONFIG.SYS (when given).
struct Drive {
  TempDir dir;
  // Members initialise in declaration order and this one calls dir.file(), so dir must stay
  // declared above it.
  std::string path = dir.file("c");
  // With nullptr the drive directory exists but holds no CONFIG.SYS, which is how the missing-file
  // tests start. An empty string would create an empty file instead.
  explicit Drive(const char* config = nullptr) {
    fs::create_directory(path);
    if (config != nullptr) WriteFileBytes(Sys(), config);
  }
  std::string Sys() const { return path + "/CONFIG.SYS"; }
  std::string Bak() const { return path + "/CONFIG.BAK"; }
  bool HasBak() const { return fs::exists(Bak()); }
};

// Runs the check in its own session with the drive mapped as C. The default of 20 handles is below
// the 60 the check wants, so it goes on to look at the file.
Outcome RunCheck(const Drive& drive, const std::string& keys, const std::string& files = "20",
                 std::map<std::string, std::string> env = {}) {
  // emplace keeps an entry that is already there, so a DWX_FILES or DWX_DRIVE_C passed in env wins
  // over these defaults.
  env.emplace("DWX_FILES", files);
  env.emplace("DWX_DRIVE_C", drive.path);
  return RunSession(drive.dir, keys, env, [] {
    CheckConfigSys();
    // Reached only when CheckConfigSys comes back. When it ends the program instead, out.returned
    // is false and the tests look at exit_code.
    return std::string("returned");
  });
}

TEST(CheckConfigSys, EnoughHandlesReadsNothing) {
  // This file would call for a change if it were read, so an empty screen list shows that 60
  // handles alone settle the matter.
  Drive drive("FILES=20\r\n");
  // The drive is not even mapped: nothing may be looked at.
  Outcome out = RunSession(drive.dir, "", {{"DWX_FILES", "60"}}, [] {
    CheckConfigSys();
    return std::string("returned");
  });
  EXPECT_TRUE(out.returned) << out.errors;
  EXPECT_TRUE(out.screens.empty());
  EXPECT_EQ(ReadFileBytes(drive.Sys()), "FILES=20\r\n");
}

// Files the check leaves as they are: either nothing is shown or only the
// "Too many" notice.
TEST(CheckConfigSys, FilesLeftAlone) {
  // Only the first three digits count, so 1000 reads as 100 and passes. With several FILES lines
  // the smallest decides: 60 and 80 pass silently, while 20 and 80 bring up the notice.
  struct Case {
    const char* what;
    const char* config;
    bool too_many;
  } cases[] = {
      {"enough already (not yet restarted)", "BUFFERS=20\r\nFILES=60\r\n", false},
      {"100", "FILES=100\r\n", false},
      {"1000 reads 100", "FILES=1000\r\n", false},
      {"two lines, smallest 60", "FILES=60\r\nfiles=80\r\n", false},
      {"two lines 20 and 80", "FILES=20\r\nFILES=80\r\n", true},
  };
  for (const Case& c : cases) {
    Drive drive(c.config);
    // The single key dismisses the notice. The silent cases get no keys, so a box waiting for one
    // could not be answered and the session would not return normally.
    Outcome out = RunCheck(drive, c.too_many ? "x" : "");
    EXPECT_TRUE(out.returned) << c.what << out.errors;
    EXPECT_EQ(out.Showed(kTooMany), c.too_many) << c.what;
    EXPECT_EQ(out.screens.size(), c.too_many ? 1u : 0u) << c.what;
    EXPECT_EQ(ReadFileBytes(drive.Sys()), c.config) << c.what;
    EXPECT_FALSE(drive.HasBak()) << c.what;
  }
}

TEST(CheckConfigSys, FileLargerThanTheMemoryBudgetIsLeftAloneSilently) {
  std::string config;
  // Ten lines of 23 bytes and thirty of 24, plus the 10 of the FILES line, make 960 bytes. That is
  // below the 4000 given in DWX_MEMORY, so the budget is not a plain limit on file size.
  for (int i = 0; i < 40; ++i) config += "DEVICE=C:\\DRIVER" + std::to_string(i) + ".SYS\r\n";
  config += "FILES=20\r\n";
  Drive drive(config.c_str());
  Outcome out = RunCheck(drive, "", "20", {{"DWX_MEMORY", "4000"}});
  EXPECT_TRUE(out.returned) << out.errors;
  EXPECT_TRUE(out.screens.empty());
  EXPECT_EQ(ReadFileBytes(drive.Sys()), config);
}

// Accepted corrections: the new file, the question's wording, and the old
// file kept as CONFIG.BAK (an older CONFIG.BAK replaced).
TEST(CheckConfigSys, RewritesOnlyTheFilesLine) {
  // 314 characters, which must come through the rewrite uncut.
  const std::string long_line = "DEVICE=C:\\" + std::string(300, 'X') + ".SYS";
  struct Case {
    const char* what;
    std::string config;
    const char* question;
    const char* shown;  // the current value line, or nullptr
    // Every line end comes out as CR LF. A missing FILES line is appended first, then BUFFERS=16
    // unless a BUFFERS line exists in any case. "FILES=0590" is read as 059, which is 59 and under
    // 60, so it is replaced; reading all four digits would give 590 and leave it alone.
    std::string expected;
  } cases[] = {
      {"blanks and case ignored", "DEVICE=HIMEM.SYS\r\n  files = 40  \r\n", kWith,
       "Current value:   files = 40", "DEVICE=HIMEM.SYS\r\nFILES=60\r\nBUFFERS=16\r\n"},
      {"REM FILES= is no FILES line", "REM FILES=20\r\nBuffers = 30\r\n", kWithout, nullptr,
       "REM FILES=20\r\nBuffers = 30\r\nFILES=60\r\n"},
      {"no FILES= and no BUFFERS=", "DEVICE=A.SYS\r\nSHELL=C:\\COMMAND.COM\r\n", kWithout, nullptr,
       "DEVICE=A.SYS\r\nSHELL=C:\\COMMAND.COM\r\nFILES=60\r\nBUFFERS=16\r\n"},
      {"only three digits read", "FILES=0590\r\n", kWith, "Current value: FILES=0590",
       "FILES=60\r\nBUFFERS=16\r\n"},
      {"FILES= without digits", "FILES=\r\nBUFFERS=10\r\n", kWith,
       "Current value: FILES=", "FILES=60\r\nBUFFERS=10\r\n"},
      {"long line, tab, CR-only ends, no end on the last line",
       long_line + "\rFILES=20\r\tSHELL=C:\\COMMAND.COM /P\rLAST", kWith, "Current value: FILES=20",
       long_line + "\r\nFILES=60\r\n\tSHELL=C:\\COMMAND.COM /P\r\nLAST\r\nBUFFERS=16\r\n"},
      {"no line end before the appended lines", "DEVICE=A.SYS", kWithout, nullptr,
       "DEVICE=A.SYS\r\nFILES=60\r\nBUFFERS=16\r\n"},
      {"end-of-file mark", "FILES=20\r\n\x1A", kWith, "Current value: FILES=20",
       "FILES=60\r\nBUFFERS=16\r\n"},
      {"LF-only ends and a later FILES= line replaced", "FILES=10\nREM x\n", kWith,
       "Current value: FILES=10", "FILES=60\r\nREM x\r\nBUFFERS=16\r\n"},
  };
  for (const Case& c : cases) {
    Drive drive(c.config.c_str());
    WriteFileBytes(drive.Bak(), "an older backup\r\n");
    // Y accepts the change and x answers the box that follows. An accepted change ends the program
    // with code 0 rather than returning.
    Outcome out = RunCheck(drive, "Yx");
    EXPECT_FALSE(out.returned) << c.what;
    EXPECT_EQ(out.exit_code, 0) << c.what << out.errors;
    EXPECT_TRUE(out.Showed(c.question)) << c.what;
    if (c.shown != nullptr) {
      EXPECT_TRUE(out.Showed(c.shown)) << c.what;
      EXPECT_TRUE(out.Showed("Proper value: FILES=60")) << c.what;
    }
    EXPECT_TRUE(out.Showed(kRenamed)) << c.what;
    EXPECT_EQ(ReadFileBytes(drive.Sys()), c.expected) << c.what;
    // The backup must match the original byte for byte, including its odd line ends and
    // end-of-file mark, and no longer hold the older backup's text.
    EXPECT_EQ(ReadFileBytes(drive.Bak()), c.config) << c.what;
  }
}

TEST(CheckConfigSys, DriveComesFromComspec) {
  Drive c_drive("FILES=20\r\n");
  TempDir d;
  // The lower-case name must be found too, and the lower-case drive letter in COMSPEC must lead to
  // DWX_DRIVE_D.
  WriteFileBytes(d.file("config.sys"), "FILES=30\r\n");
  Outcome out = RunCheck(c_drive, "Yx", "20",
                         {{"COMSPEC", "d:\\COMMAND.COM"}, {"DWX_DRIVE_D", d.path().string()}});
  EXPECT_EQ(out.exit_code, 0) << out.errors;
  EXPECT_TRUE(out.Showed("Current value: FILES=30"));
  EXPECT_EQ(ReadFileBytes(d.file("CONFIG.SYS")), "FILES=60\r\nBUFFERS=16\r\n");
  EXPECT_EQ(ReadFileBytes(d.file("CONFIG.BAK")), "FILES=30\r\n");
  // Drive C also holds a file that needs changing, so finding it untouched proves that only the
  // COMSPEC drive was used.
  EXPECT_EQ(ReadFileBytes(c_drive.Sys()), "FILES=20\r\n");
}

TEST(CheckConfigSys, RefusingTheChangeEndsTheProgramWithNothingChanged) {
  // Enter takes the default answer, which is no.
  for (const char* keys : {"N", "<Esc>", "<Enter>"}) {
    Drive drive("FILES=20\r\n");
    Outcome out = RunCheck(drive, keys);
    EXPECT_FALSE(out.returned) << keys;
    EXPECT_EQ(out.exit_code, 0) << keys << out.errors;
    EXPECT_EQ(ReadFileBytes(drive.Sys()), "FILES=20\r\n");
    EXPECT_FALSE(drive.HasBak());
  }
}

TEST(CheckConfigSys, MissingFileIsCreatedOnYes) {
  Drive drive;
  Outcome out = RunCheck(drive, "y");
  EXPECT_FALSE(out.returned);
  EXPECT_EQ(out.exit_code, 0) << out.errors;
  // A created file has BUFFERS before FILES, the reverse of the order used when lines are appended
  // to an existing file.
  EXPECT_EQ(ReadFileBytes(drive.Sys()), "BUFFERS=16\r\nFILES=60\r\n");
  ASSERT_EQ(out.screens.size(), 1u);
  const test::ScreenRows& s = out.screens[0];
  // find() gives byte offsets and the frame character takes three bytes in UTF-8, so +3 is the
  // cell just inside the frame. Rows count from 0 here, so s[3] is screen row 4.
  EXPECT_EQ(s[3].find("       Your computer does not have a CONFIG.SYS file."),
            s[3].find("│") + 3);  // column 10, inside the frame at column 9
  EXPECT_NE(s[4].find(">> This file is required for DWX to run correctly <<"), std::string::npos);
  EXPECT_NE(s[5].find("   Press \"Y\" if you want the file to be created and your"),
            std::string::npos);
  EXPECT_NE(s[6].find("  computer to re-boot so that the changes will take effect."),
            std::string::npos);
  EXPECT_NE(s[11].find("Create a CONFIG.SYS file and re-boot? [y/N]"), std::string::npos);
}

TEST(CheckConfigSys, MissingFileAndNoEndsTheProgram) {
  Drive drive;
  Outcome out = RunCheck(drive, "n");
  EXPECT_FALSE(out.returned);
  EXPECT_EQ(out.exit_code, 0) << out.errors;
  EXPECT_FALSE(fs::exists(drive.Sys()));
}

// A directory whose name differs only in case stands where the new file
// would go: the creation fails and the old file gets its name back.
TEST(CheckConfigSys, CreationFailureRestoresTheOldFile) {
  Drive drive("FILES=20\r\nDEVICE=A.SYS\r\n");
  // This needs a file system that tells upper from lower case, since the directory has to stand
  // beside the CONFIG.SYS file.
  fs::create_directory(drive.path + "/config.sys");
  Outcome out = RunCheck(drive, "Yx");
  // Unlike a refused or completed change, a failed one lets the program carry on.
  EXPECT_TRUE(out.returned) << out.errors;
  EXPECT_TRUE(
      out.Showed("ERROR: Cannot create the modified version of CONFIG.SYS due to error #5"));
  EXPECT_TRUE(out.Showed("Press any key to continue..."));
  // The renaming notice must wait until the new file exists, because here the renaming is undone.
  EXPECT_FALSE(out.Showed(kRenamed));
  EXPECT_EQ(ReadFileBytes(drive.Sys()), "FILES=20\r\nDEVICE=A.SYS\r\n");
  EXPECT_FALSE(drive.HasBak());
}

}  // namespace
}  // namespace dwx
