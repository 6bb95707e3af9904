// DOS names on the host: case-insensitive lookup, drives, search, printing.
#include "toolkit/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "test_support/temp_dir.h"
#include "toolkit/error.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "Old" / "Data");
    test::WriteFileBytes(dir.file("Old/Data/membrshp.dbf"), "x");
    test::WriteFileBytes(dir.file("Old/Data/A.DBG"), "12345");
    test::WriteFileBytes(dir.file("Old/Data/b.dbg"), "");
    fs::create_directory(dir.path() / "Old" / "Data" / "SUB.DBG");
    setenv("DWX_DRIVE_C", dir.path().c_str(), 1);
    SetErrorStop(true);
  }
  void TearDown() override {
    unsetenv("DWX_DRIVE_C");
    unsetenv("DWX_PRN");
  }
  test::TempDir dir;
};

TEST_F(FilesTest, NamesResolveCaseInsensitivelyExactSpellingFirst) {
  EXPECT_EQ(HostPath("old\\DATA\\MEMBRSHP.DBF"), "Old/Data/membrshp.dbf");
  EXPECT_EQ(HostPath("C:\\OLD\\DATA\\MEMBRSHP.DBF"), dir.file("Old/Data/membrshp.dbf"));
  EXPECT_EQ(HostPath("C:OLD/NEW.DBF"), dir.file("Old/NEW.DBF"));  // new names keep their spelling
  EXPECT_EQ(HostPath("D:\\X"), "");                               // no such drive
  test::WriteFileBytes(dir.file("Old/Data/MEMBRSHP.DBF"), "y");
  EXPECT_EQ(HostPath("Old/Data/MEMBRSHP.DBF"), "Old/Data/MEMBRSHP.DBF");
  EXPECT_TRUE(FileExists("c:\\old\\data\\Membrshp.Dbf"));
  EXPECT_FALSE(FileExists("C:\\OLD\\DATA"));  // directories do not count
  EXPECT_TRUE(DirExists("C:\\OLD\\DATA"));
  EXPECT_FALSE(FileExists("D:\\MEMBRSHP.DBF"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(FilesTest, CurrentDirectoryChangesThroughDrivesAndHostPaths) {
  EXPECT_TRUE(ChangeDir("C:\\OLD\\DATA"));
  EXPECT_EQ(fs::path(CurrentDir()), fs::canonical(dir.path() / "Old" / "Data"));
  EXPECT_TRUE(ChangeDir(".."));
  EXPECT_EQ(fs::path(CurrentDir()), fs::canonical(dir.path() / "Old"));
  EXPECT_FALSE(ChangeDir("C:\\NOWHERE"));
  EXPECT_FALSE(ChangeDir("Q:\\"));
  EXPECT_TRUE(ChangeDir(dir.path().string()));
}

TEST_F(FilesTest, DirectorySearchFindsFilesAndDirectoriesInNameOrder) {
  std::vector<DirEntry> found = FindFiles("C:\\OLD\\DATA\\*.DBG");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "A.DBG");
  EXPECT_EQ(found[0].size, 5);
  EXPECT_EQ(found[1].name, "b.dbg");
  EXPECT_EQ(found[2].name, "SUB.DBG");
  EXPECT_TRUE(found[2].directory);
  EXPECT_EQ(FindFiles("old/data/?.dbg").size(), 2u);
  EXPECT_EQ(FindFiles("old/data/*.*").size(), 4u);
  EXPECT_TRUE(FindFiles("old/data/*.XYZ").empty());
  EXPECT_TRUE(FindFiles("Z:\\*.*").empty());
}

TEST_F(FilesTest, EraseRenameAndCopy) {
  EXPECT_TRUE(CopyFile("C:\\OLD\\DATA\\A.DBG", "COPY.DBG"));
  EXPECT_EQ(test::ReadFileBytes("COPY.DBG"), "12345");
  EXPECT_TRUE(RenameFile("copy.dbg", "MOVED.DBG"));
  EXPECT_TRUE(FileExists("MOVED.DBG"));
  EXPECT_FALSE(FileExists("COPY.DBG"));
  EXPECT_TRUE(EraseFile("moved.DBG"));
  EXPECT_FALSE(FileExists("MOVED.DBG"));
  SetErrorStop(false);
  ClearError();
  EXPECT_FALSE(EraseFile("MOVED.DBG"));
  EXPECT_EQ(ErrorCode(), kErrFileNotFound);
  EXPECT_EQ(ErrorMessage(), "File not found: MOVED.DBG [EraseFile]");
  EXPECT_FALSE(RenameFile("C:\\OLD\\DATA\\A.DBG", "C:\\OLD\\DATA\\B.DBG"));  // b.dbg exists
  EXPECT_FALSE(CopyFile("NONE.TXT", "X.TXT"));
  SetErrorStop(true);
}

TEST_F(FilesTest, PrintingAppendsToThePrinterFile) {
  setenv("DWX_PRN", dir.file("printer.out").c_str(), 1);
  test::WriteFileBytes("PROBLEMS.TXT", "line\r\n");
  EXPECT_TRUE(CopyFile("problems.txt", "PRN"));
  EXPECT_TRUE(CopyFile("PROBLEMS.TXT", "prn"));
  EXPECT_EQ(test::ReadFileBytes("printer.out"), "line\r\nline\r\n");
  setenv("DWX_PRN", dir.file("no/such/dir/printer").c_str(), 1);
  SetErrorStop(false);
  ClearError();
  EXPECT_FALSE(CopyFile("PROBLEMS.TXT", "PRN"));
  EXPECT_EQ(ErrorCode(), kErrWriteFault);
  SetErrorStop(true);
}

}  // namespace
}  // namespace dwx
