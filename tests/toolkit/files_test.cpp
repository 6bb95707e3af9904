// DOS names on the host: case-insensitive lookup, drives, search, printing.
#include "toolkit/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "test_support/host_env.h"
#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/strings.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

// Each test gets a small tree of mixed-case names under a fresh directory that is both the current
// one and drive C, so relative names and C: names reach the same files. SUB.DBG is a directory
// with a file's extension, there to show that a search by pattern returns directories too.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "Old" / "Data");
    test::WriteFileBytes(dir.file("Old/Data/membrshp.dbf"), "x");
    test::WriteFileBytes(dir.file("Old/Data/A.DBG"), "12345");
    test::WriteFileBytes(dir.file("Old/Data/b.dbg"), "");
    fs::create_directory(dir.path() / "Old" / "Data" / "SUB.DBG");
    env.Set("DWX_DRIVE_C", dir.path().string());
    SetErrorStop(true);
  }
  // Has to stay declared ahead of env: members end in reverse order, so the drive mapping is
  // undone while the directory still exists.
  test::TempDir dir;
  test::HostEnv env;  // back as it was before dir goes
};

TEST_F(FilesTest, NamesResolveCaseInsensitivelyExactSpellingFirst) {
  // A relative name gives a relative host path, while a drive name is placed under the directory
  // mapped to that drive.
  EXPECT_EQ(HostPath("old\\DATA\\MEMBRSHP.DBF"), "Old/Data/membrshp.dbf");
  EXPECT_EQ(HostPath("C:\\OLD\\DATA\\MEMBRSHP.DBF"), dir.file("Old/Data/membrshp.dbf"));
  EXPECT_EQ(HostPath("C:OLD/NEW.DBF"), dir.file("Old/NEW.DBF"));  // new names keep their spelling
  EXPECT_EQ(HostPath("D:\\X"), "");                               // no such drive
  // As on DOS, ".." at a drive's root stays there.
  EXPECT_EQ(HostPath("C:\\..\\..\\OLD\\..\\..\\OLD\\DATA"), dir.file("Old/../Old/Data"));
  // In the name before this, the two leading ".." vanish at the root, the one after OLD climbs
  // back and stays in the text, and the next is at the root again and vanishes.
  EXPECT_EQ(HostPath("C:.."), dir.path().string());
  // Now two files differ in case alone, which needs a case-sensitive file system. The upper-case
  // name that led to membrshp.dbf at the start must now lead to its exact match.
  test::WriteFileBytes(dir.file("Old/Data/MEMBRSHP.DBF"), "y");
  EXPECT_EQ(HostPath("Old/Data/MEMBRSHP.DBF"), "Old/Data/MEMBRSHP.DBF");
  EXPECT_TRUE(FileExists("c:\\old\\data\\Membrshp.Dbf"));
  EXPECT_FALSE(FileExists("C:\\OLD\\DATA"));  // directories do not count
  ASSERT_EQ(mkfifo(dir.file("Old/PIPE.DBF").c_str(), 0644), 0);
  EXPECT_FALSE(FileExists("C:\\OLD\\PIPE.DBF"));  // nor pipes, devices and sockets
  EXPECT_FALSE(FileExists("/dev/null"));
  EXPECT_TRUE(DirExists("C:\\OLD\\DATA"));
  EXPECT_FALSE(FileExists("D:\\MEMBRSHP.DBF"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(FilesTest, CurrentDirectoryChangesThroughDrivesAndHostPaths) {
  EXPECT_TRUE(ChangeDir("C:\\OLD\\DATA"));
  // Compared in canonical form, because the temporary directory may itself be reached through a
  // link.
  EXPECT_EQ(fs::path(CurrentDir()), fs::canonical(dir.path() / "Old" / "Data"));
  // Starts from Old/Data, where the step before left the process; the order of these calls
  // matters.
  EXPECT_TRUE(ChangeDir(".."));
  EXPECT_EQ(fs::path(CurrentDir()), fs::canonical(dir.path() / "Old"));
  EXPECT_FALSE(ChangeDir("C:\\NOWHERE"));
  EXPECT_FALSE(ChangeDir("Q:\\"));
  EXPECT_TRUE(ChangeDir(dir.path().string()));
}

TEST_F(FilesTest, DirectorySearchFindsFilesAndDirectoriesInNameOrder) {
  // The order ignores case: plain byte order would put SUB.DBG before b.dbg.
  std::vector<DirEntry> found = FindFiles("C:\\OLD\\DATA\\*.DBG");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "A.DBG");
  EXPECT_EQ(found[0].size, 5);
  EXPECT_EQ(found[1].name, "b.dbg");
  EXPECT_EQ(found[2].name, "SUB.DBG");
  EXPECT_TRUE(found[2].directory);
  // A question mark stands for one character here, so A and b match and SUB does not.
  EXPECT_EQ(FindFiles("old/data/?.dbg").size(), 2u);
  EXPECT_EQ(FindFiles("old/data/*.*").size(), 4u);
  EXPECT_TRUE(FindFiles("old/data/*.XYZ").empty());
  // The error stop is on, so a search that finds nothing, or names an unmapped drive, must come
  // back empty without recording a failure, which would end the program.
  EXPECT_TRUE(FindFiles("Z:\\*.*").empty());
}

// Messages name files as the user knows them: the drive whose directory holds
// the file, with backslashes; a host path outside every drive stays as it is.
TEST_F(FilesTest, HostPathsGoBackToTheirDosNames) {
  const std::string root = dir.path().string();
  fs::create_directory(dir.path() / "Other");
  // The link leads back to the root of the tree, so a drive mapped to it holds the same files
  // under another host path.
  fs::create_directory_symlink(dir.path(), dir.path() / "Other" / "link");
  struct Case {
    const char* what;
    std::string host;
    std::map<std::string, std::string> drives;  // DWX_DRIVE_X settings
    std::string dos;
  };
  // With C at the root and D at its Old directory, both hold A.DBG, and the longer mapping D gives
  // the name. A host name containing a backslash keeps its host form, since in a DOS name a\b
  // would read as b inside a directory a.
  const Case cases[] = {
      {"a file", root + "/Old/Data/membrshp.dbf", {{"C", root}}, "C:\\Old\\Data\\membrshp.dbf"},
      {"the drive's own directory", root, {{"C", root}}, "C:\\"},
      {"a mapping with a closing slash", root + "/Old", {{"C", root + "/"}}, "C:\\Old"},
      {"a name not yet created", root + "/Old/NEW.IND", {{"C", root}}, "C:\\Old\\NEW.IND"},
      {"the closest drive wins",
       root + "/Old/Data/A.DBG",
       {{"C", root}, {"D", root + "/Old"}},
       "D:\\Data\\A.DBG"},
      {"a path climbing back",
       root + "/Old/../Old/Data/A.DBG",
       {{"C", root}},
       "C:\\Old\\Data\\A.DBG"},
      {"a drive mapped through a link",
       root + "/Old/Data/A.DBG",
       {{"E", root + "/Other/link"}},
       "E:\\Old\\Data\\A.DBG"},
      {"outside every drive", "/proc/self", {{"C", root}}, "/proc/self"},
      {"no drive at all", root + "/Old", {}, root + "/Old"},
      {"a relative path", "Old/Data/A.DBG", {{"C", root}}, "Old/Data/A.DBG"},
      {"a host name with a backslash", root + "/Old/a\\b", {{"C", root}}, root + "/Old/a\\b"},
  };
  for (const Case& c : cases) {
    // Clears what SetUp or the case before has mapped, or a leftover C would give a name to paths
    // meant to lie outside every drive. The guard remembers just the first value of each variable,
    // so these repeated changes still unwind correctly.
    for (const char* drive : {"DWX_DRIVE_C", "DWX_DRIVE_D", "DWX_DRIVE_E"})
      env.Set(drive, std::nullopt);
    for (const auto& [letter, where] : c.drives) env.Set("DWX_DRIVE_" + letter, where);
    const std::string dos = DosName(c.host);
    EXPECT_EQ(dos, c.dos) << c.what;
    // The DOS name leads back to the same file.
    if (fs::exists(c.host)) {
      // Compares the files themselves, not the spellings, which differ for a path through the
      // link. Names with no file behind them, such as NEW.IND, skip this check.
      EXPECT_TRUE(fs::equivalent(HostPath(dos), c.host)) << c.what << ": " << HostPath(dos);
    }
  }
}

TEST_F(FilesTest, DrivesOfNames) {
  // The letter comes back in upper case, and 0 means the name has no drive; a digit before the
  // colon is not one.
  EXPECT_EQ(DriveOf("c:\\dwx"), 'C');
  EXPECT_EQ(DriveOf("Q:"), 'Q');
  EXPECT_EQ(DriveOf("1:\\X"), 0);
  EXPECT_EQ(DriveOf("\\DWX"), 0);
  EXPECT_EQ(DriveOf(""), 0);
  EXPECT_TRUE(DriveExists('c'));
  EXPECT_FALSE(DriveExists('Q'));
  EXPECT_FALSE(DriveExists('1'));
}

// A file about to be created is never written through an entry that leads
// elsewhere: links, files shared through hard links and pipes make way; a
// file of this directory alone, and a directory, stay.
TEST_F(FilesTest, NewFilesMakeWayForLinksNotForTheirOwnFiles) {
  fs::create_directory(dir.path() / "Elsewhere");
  // The content is checked at the end: neither removing a link nor removing a shared name may
  // touch it.
  test::WriteFileBytes(dir.file("Elsewhere/target"), "keep");
  fs::create_directory(dir.path() / "New");
  fs::create_symlink(dir.path() / "Elsewhere" / "target", dir.path() / "New" / "LINK.DBF");
  fs::create_symlink(dir.path() / "Elsewhere" / "none", dir.path() / "New" / "DANGLING.DBF");
  // The target now has two names, and just the one in New is to go.
  fs::create_hard_link(dir.path() / "Elsewhere" / "target", dir.path() / "New" / "SHARED.DBF");
  test::WriteFileBytes(dir.file("New/OWN.DBF"), "own");
  fs::create_directory(dir.path() / "New" / "DIR.DBF");
  ASSERT_EQ(mkfifo(dir.file("New/PIPE.DBF").c_str(), 0644), 0);
  for (const char* name :
       {"LINK.DBF", "DANGLING.DBF", "SHARED.DBF", "OWN.DBF", "DIR.DBF", "PIPE.DBF"})
    MakeWayForNewFile(dir.file(std::string("New/") + name));
  // Looks at the entry itself. A plain exists follows links, so a dangling link still in place
  // would pass for removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "New" / "LINK.DBF")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "New" / "DANGLING.DBF")));
  EXPECT_FALSE(fs::exists(dir.path() / "New" / "SHARED.DBF"));
  EXPECT_FALSE(fs::exists(dir.path() / "New" / "PIPE.DBF"));
  EXPECT_EQ(test::ReadFileBytes(dir.file("New/OWN.DBF")), "own");
  EXPECT_TRUE(fs::is_directory(dir.path() / "New" / "DIR.DBF"));
  EXPECT_EQ(test::ReadFileBytes(dir.file("Elsewhere/target")), "keep");
  EXPECT_FALSE(fs::exists(dir.path() / "Elsewhere" / "none"));
  MakeWayForNewFile("");  // nothing to do
  MakeWayForNewFile(dir.file("New/NOTHERE.DBF"));
}

// The search flags what DOS never had: links out of the directory searched
// (or to nothing) and entries that are neither files nor directories.
TEST_F(FilesTest, DirectorySearchFlagsLinksElsewhereAndSpecialFiles) {
  const fs::path data = dir.path() / "Old" / "Data";
  fs::create_directory(dir.path() / "Elsewhere");
  test::WriteFileBytes(dir.file("Elsewhere/X.DBG"), "123");
  fs::create_symlink(data / "A.DBG", data / "INSIDE.DBG");
  fs::create_symlink("../Data/A.DBG", data / "AROUND.DBG");  // out and back in
  fs::create_symlink(dir.path() / "Elsewhere" / "X.DBG", data / "OUT.DBG");
  fs::create_symlink("../../Elsewhere/X.DBG", data / "UP.DBG");
  fs::create_symlink(data / "NONE", data / "NOWHERE.DBG");
  fs::create_directory_symlink(data / "SUB.DBG", data / "SUBLINK.DBG");
  ASSERT_EQ(mkfifo((data / "PIPE.DBG").c_str(), 0644), 0);
  // A size of -1 means not compared, as a directory's size depends on the host's file system.
  struct Expect {
    bool directory, link_elsewhere, special;
    int64_t size;
  };
  // A link leading elsewhere reports size 0, not the 3 bytes of X.DBG, and is not taken for a
  // directory. Links that stay inside report what they lead to.
  const std::map<std::string, Expect> expected = {
      {"A.DBG", {false, false, false, 5}},       {"AROUND.DBG", {false, false, false, 5}},
      {"b.dbg", {false, false, false, 0}},       {"INSIDE.DBG", {false, false, false, 5}},
      {"NOWHERE.DBG", {false, true, false, 0}},  {"OUT.DBG", {false, true, false, 0}},
      {"PIPE.DBG", {false, false, true, 0}},     {"SUB.DBG", {true, false, false, -1}},
      {"SUBLINK.DBG", {true, false, false, -1}}, {"UP.DBG", {false, true, false, 0}},
  };
  std::vector<DirEntry> found = FindFiles("C:\\OLD\\DATA\\*.DBG");
  std::vector<std::string> names;
  for (const DirEntry& e : found) {
    names.push_back(e.name);
    const auto it = expected.find(e.name);
    // Stops the test here, because the lines below read through the iterator.
    ASSERT_NE(it, expected.end()) << e.name;
    EXPECT_EQ(e.directory, it->second.directory) << e.name;
    EXPECT_EQ(e.link_elsewhere, it->second.link_elsewhere) << e.name;
    EXPECT_EQ(e.special, it->second.special) << e.name;
    if (it->second.size >= 0) {
      EXPECT_EQ(e.size, it->second.size) << e.name;
    }
  }
  // Every name found is an expected one, so an equal count shows that none is missing.
  EXPECT_EQ(names.size(), expected.size());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                             [](const auto& a, const auto& b) { return Upper(a) < Upper(b); }));
}

TEST_F(FilesTest, EraseRenameAndCopy) {
  EXPECT_TRUE(CopyFile("C:\\OLD\\DATA\\A.DBG", "COPY.DBG"));
  EXPECT_EQ(test::ReadFileBytes("COPY.DBG"), "12345");
  // The source is found whatever its case, while the new name is created as spelled.
  EXPECT_TRUE(RenameFile("copy.dbg", "MOVED.DBG"));
  EXPECT_TRUE(FileExists("MOVED.DBG"));
  EXPECT_FALSE(FileExists("COPY.DBG"));
  EXPECT_TRUE(EraseFile("moved.DBG"));
  EXPECT_FALSE(FileExists("MOVED.DBG"));
  // From here failures are wanted, and with the stop on the first one would end the test program.
  SetErrorStop(false);
  ClearError();
  EXPECT_FALSE(EraseFile("MOVED.DBG"));
  EXPECT_EQ(ErrorCode(), kErrFileNotFound);
  EXPECT_EQ(ErrorMessage(), "File not found: MOVED.DBG [EraseFile]");
  // The target matches b.dbg when case is ignored, so the rename is refused rather than leaving
  // two names that DOS could not tell apart.
  EXPECT_FALSE(RenameFile("C:\\OLD\\DATA\\A.DBG", "C:\\OLD\\DATA\\B.DBG"));  // b.dbg exists
  EXPECT_FALSE(CopyFile("NONE.TXT", "X.TXT"));
  SetErrorStop(true);
}

TEST_F(FilesTest, PrintingAppendsToThePrinterFile) {
  env.Set("DWX_PRN", dir.file("printer.out"));
  test::WriteFileBytes("PROBLEMS.TXT", "line\r\n");
  // PRN in either case means the file named by DWX_PRN, and the second copy adds to the first
  // instead of replacing it.
  EXPECT_TRUE(CopyFile("problems.txt", "PRN"));
  EXPECT_TRUE(CopyFile("PROBLEMS.TXT", "prn"));
  EXPECT_EQ(test::ReadFileBytes("printer.out"), "line\r\nline\r\n");
  // The missing directory keeps the printer file from being opened, which is reported as a write
  // fault and not as a missing file.
  env.Set("DWX_PRN", dir.file("no/such/dir/printer"));
  SetErrorStop(false);
  ClearError();
  EXPECT_FALSE(CopyFile("PROBLEMS.TXT", "PRN"));
  EXPECT_EQ(ErrorCode(), kErrWriteFault);
  SetErrorStop(true);
}

}  // namespace
}  // namespace dwx
