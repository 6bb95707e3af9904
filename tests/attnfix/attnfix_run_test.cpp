// The attendance repair program run headless over small databases built in
// the test: which memberships go, which stay, and what is never touched.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/definitions.h"
#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "gtest/gtest.h"
#include "index/index.h"
#include "test_support/run_program.h"
#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

using test::ReadFileBytes;
using test::TempDir;

struct Member {
  long key;
  std::set<int> orgs;  // set elements, 0..255
  bool deleted = false;
};
struct Attendance {
  long member;
  int row;
  bool deleted = false;
};

struct RunResult {
  int exit_code = -1;
  std::string screens;
  std::string errors;
};

// Runs the attnfix program in `dir` with the keys typed.
RunResult RunAttnFix(const std::filesystem::path& dir, const std::string& keys) {
  const std::string dump = (dir / "screens.txt").string();
  const std::string err = (dir / "stderr.txt").string();
  std::filesystem::remove(dump);
  RunResult run;
  run.exit_code = test::RunProgram(std::string(DWX_BINARY_DIR) + "/attnfix/attnfix", dir, keys,
                                   {{"DWX_SCREEN_DUMP", dump}}, err);
  run.screens = ReadFileBytes(dump);
  run.errors = ReadFileBytes(err);
  return run;
}

class AttnFixTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("DWX_KEYS", "", 1);
    InitScreen();
    InitIndexEngine();
  }

  // ATTEND, MEMBERS (with MEM_C.IND) and ORGS as the conversion leaves them.
  void MakeDatabase(const std::vector<Member>& members, const std::vector<Attendance>& attend) {
    CreateOrgs();
    CreateMembers();
    CreateAttend();
    Select(kAreaMembers);
    USE("MEMBERS", &MembersBuf, sizeof MembersBuf);
    for (const Member& m : members) {
      ClearRecord();
      MembersBuf.MEMBERKEY = static_cast<int32_t>(m.key);
      MembersBuf.FAMILYKEY = static_cast<int32_t>(m.key);
      MembersBuf.SORTNAME = "Member " + std::to_string(m.key);
      ClearSet(MembersBuf.ORGS);
      ClearSet(MembersBuf.SIGS);
      for (int n : m.orgs) AddToSet(MembersBuf.ORGS, n);
      Append();
      if (m.deleted) DeleteRecord();
    }
    Index_On(MemCKey, "MEM_C.IND");
    USE("", nullptr, 0);
    Select(kAreaAttend);
    USE("ATTEND", &AttendBuf, sizeof AttendBuf);
    for (const Attendance& a : attend) {
      ClearRecord();
      AttendBuf.MEMBERKEY = static_cast<int32_t>(a.member);
      AttendBuf.SORTCODE = "Member " + std::to_string(a.member);
      AttendBuf.GROUPCODE = Str(a.row, 3);
      ClearSet(AttendBuf.ATTENDANCE);
      Append();
      if (a.deleted) DeleteRecord();
    }
    CloseDatabases();
  }

  // Set elements of every MEMBERS row, in record order.
  std::vector<std::set<int>> MemberSets() {
    std::vector<std::set<int>> sets;
    Select(kAreaMembers);
    USE("MEMBERS", &MembersBuf, sizeof MembersBuf);
    for (long r = 1; r <= RecCount(); ++r) {
      ReadRecord(r);
      std::set<int> s;
      for (int n = 0; n < 256; ++n)
        if (InSet(MembersBuf.ORGS, n)) s.insert(n);
      sets.push_back(s);
    }
    CloseDatabases();
    return sets;
  }

  TempDir dir_;
};

TEST_F(AttnFixTest, RemovesExactlyTheMembershipsWithoutAttendanceRows) {
  MakeDatabase(
      {
          {11, {1, 5, 128, 132}},  // row 5 has no ATTEND row
          {12, {}},                // nothing to test
          {13, {1, 7}},            // row 7's ATTEND row is marked deleted
          {14, {1, 9}, true},      // a deleted member keeps its set
          {15, {0, 2, 200, 255}},  // bits outside 1..127 are never tested
          {16, {1}},               // an ATTEND row for row 3 it no longer belongs to
          {17, {1, 2, 3, 127}},    // loses 2 and 127 in one pass
      },
      {{11, 1}, {13, 1}, {13, 7, true}, {15, 2}, {16, 1}, {16, 3}, {17, 1}, {17, 3}});
  const std::string attend_before = ReadFileBytes("ATTEND.DBF");

  const RunResult run = RunAttnFix(dir_.path(), "YY<Enter>");
  ASSERT_EQ(run.exit_code, 0) << run.errors;

  const std::vector<std::set<int>> expected = {
      {1, 128, 132}, {}, {1}, {1, 9}, {0, 2, 200, 255}, {1}, {1, 3},
  };
  EXPECT_EQ(MemberSets(), expected);
  EXPECT_EQ(ReadFileBytes("ATTEND.DBF"), attend_before);
  EXPECT_TRUE(std::filesystem::exists("ATTEND_G.IND"));
  EXPECT_TRUE(std::filesystem::exists("ATTEND_M.IND"));
  EXPECT_TRUE(std::filesystem::exists("ORGS2.IND"));
  EXPECT_NE(run.screens.find("Processing Records"), std::string::npos);
  EXPECT_NE(run.screens.find("All Done !!!"), std::string::npos);
}

// Once the screen is closed the run says what it did: members 11, 13 and 17
// lost rows 5; 7; 2 and 127. Stopped at the warning it says nothing.
TEST_F(AttnFixTest, SummaryCountsTheMembersRewrittenAndTheMembershipsRemoved) {
  MakeDatabase({{11, {1, 5}}, {12, {}}, {13, {1, 7}}, {14, {1, 9}, true}, {17, {1, 2, 3, 127}}},
               {{11, 1}, {13, 1}, {17, 1}, {17, 3}});
  const std::string program = std::string(DWX_BINARY_DIR) + "/attnfix/attnfix";
  const test::CapturedRun run = test::RunCapturing(
      {program}, dir_.path(), {{"DWX_KEYS", "YY<Enter>"}, {"DWX_SCREEN_DUMP", "/dev/null"}});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\nAttendance repair summary\n\n"
                         "  members checked                4\n"
                         "  members rewritten              3\n"
                         "  memberships removed            4\n"),
            std::string::npos)
      << run.out;

  const test::CapturedRun refused = test::RunCapturing(
      {program}, dir_.path(), {{"DWX_KEYS", "N"}, {"DWX_SCREEN_DUMP", "/dev/null"}});
  EXPECT_EQ(refused.code, 0);
  EXPECT_EQ(refused.out.find("summary"), std::string::npos) << refused.out;
}

TEST_F(AttnFixTest, MembersIndexStaysValidAndCurrent) {
  MakeDatabase({{30, {1, 4}}, {10, {1, 4}}, {20, {1}}}, {{30, 1}, {10, 1}, {10, 4}, {20, 1}});
  ASSERT_EQ(RunAttnFix(dir_.path(), "YY<Enter>").exit_code, 0);

  // The index opens against the table's record count and walks in key order.
  Select(kAreaMembers);
  USE("MEMBERS", &MembersBuf, sizeof MembersBuf);
  SetErrorStop(false);
  Set_Index_To(MemCKey, "MEM_C.IND", 1);
  SetErrorStop(true);
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  std::vector<long> keys;
  for (GoTop(); !Eof(); SKIP(1)) keys.push_back(long{MembersBuf.MEMBERKEY});
  EXPECT_EQ(keys, (std::vector<long>{10, 20, 30}));
  FIND(Str(30, 7));
  EXPECT_TRUE(Found());
  EXPECT_FALSE(InSet(MembersBuf.ORGS, 4));
  CloseDatabases();
}

// The files of the directory, without the run's screen dump and error file.
std::map<std::string, std::string> DatabaseFiles() {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename() != "screens.txt" && e.path().filename() != "stderr.txt")
      files[e.path().filename().string()] = ReadFileBytes(e.path().string());
  return files;
}

void PutBack(const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : DatabaseFiles()) std::filesystem::remove(name);
  for (const auto& [name, bytes] : files) test::WriteFileBytes(name, bytes);
}

// Killed just before any one of its file calls, the repair leaves a database
// that the next run completes to exactly what one uninterrupted run gives:
// every file it writes is either rebuilt whole from tables it never writes,
// or a MEMBERS row whose memberships only lose bits that the next run clears
// again.
TEST_F(AttnFixTest, KilledAtAnyFileCallTheNextRunCompletesTheRepair) {
  MakeDatabase({{11, {1, 5, 128}}, {12, {}}, {13, {1, 7}}, {14, {1, 9}, true}, {17, {1, 2, 3}}},
               {{11, 1}, {13, 1}, {13, 7, true}, {17, 1}, {17, 3}});
  const std::map<std::string, std::string> before = DatabaseFiles();
  const std::string program = std::string(DWX_BINARY_DIR) + "/attnfix/attnfix";
  const std::string err = dir_.file("stderr.txt");
  ASSERT_EQ(test::RunProgram(program, dir_.path(), "YY<Enter>", {{"DWX_FAULT", "count"}}, err), 0);
  const std::map<std::string, std::string> after = DatabaseFiles();
  ASSERT_NE(after.at("MEMBERS.DBF"), before.at("MEMBERS.DBF"));
  // "host calls: open=15 create=3 read=40 write=13 ..."
  std::map<std::string, long> calls;
  std::istringstream words(ReadFileBytes(err).substr(ReadFileBytes(err).rfind("host calls:")));
  for (std::string word; words >> word;)
    if (const std::size_t eq = word.find('='); eq != std::string::npos)
      calls[word.substr(0, eq)] = std::stol(word.substr(eq + 1));
  ASSERT_GT(calls["write"], 5);

  int tried = 0;
  for (const char* kind : {"create", "write", "sync", "close", "truncate", "rename", "erase"}) {
    for (long n = 1; n <= calls[kind]; ++n) {
      PutBack(before);
      const std::string fault = std::string(kind) + ":" + std::to_string(n) + ":KILL";
      EXPECT_EQ(test::RunProgram(program, dir_.path(), "YY<Enter>", {{"DWX_FAULT", fault}}), -1)
          << fault << " did not kill the run";
      EXPECT_EQ(test::RunProgram(program, dir_.path(), "YY<Enter>", {}, err), 0)
          << fault << ": " << ReadFileBytes(err);
      EXPECT_TRUE(DatabaseFiles() == after) << "after a kill at " << fault;
      ++tried;
    }
  }
  EXPECT_GT(tried, 20);
}

TEST_F(AttnFixTest, AnyAnswerButYesAtEitherWarningOpensNothing) {
  MakeDatabase({{1, {1, 2}}, {2, {1}}}, {{1, 1}, {2, 1}});
  const std::string members_before = ReadFileBytes("MEMBERS.DBF");
  for (const std::string keys : {"N", "<Enter>", "<Esc>", "YN", "Y<Enter>", "Y<Esc>"}) {
    const RunResult run = RunAttnFix(dir_.path(), keys);
    EXPECT_EQ(run.exit_code, 0) << keys;
    EXPECT_FALSE(std::filesystem::exists("ATTEND_G.IND")) << keys;
    EXPECT_FALSE(std::filesystem::exists("ORGS2.IND")) << keys;
    EXPECT_EQ(ReadFileBytes("MEMBERS.DBF"), members_before) << keys;
    EXPECT_EQ(run.screens.find("Fixing All Attendance"), std::string::npos) << keys;
  }
}

TEST_F(AttnFixTest, OneMemberShowsNoProgressBar) {
  MakeDatabase({{1, {1, 2}}}, {{1, 1}});
  const RunResult run = RunAttnFix(dir_.path(), "YY<Enter>");
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.screens.find("Processing Records"), std::string::npos);
  EXPECT_EQ(MemberSets(), (std::vector<std::set<int>>{{1}}));
}

TEST_F(AttnFixTest, MissingOrStaleMembersIndexStopsWithTheToolkitMessage) {
  MakeDatabase({{1, {1, 2}}, {2, {1}}}, {{1, 1}, {2, 1}});
  std::filesystem::rename("MEM_C.IND", "MEM_C.BAK");
  RunResult run = RunAttnFix(dir_.path(), "YY<Enter>");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.errors.find("Unable to open index: "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("Program halted."), std::string::npos);

  // A member appended while the index was closed makes it stale.
  std::filesystem::rename("MEM_C.BAK", "MEM_C.IND");
  Select(kAreaMembers);
  USE("MEMBERS", &MembersBuf, sizeof MembersBuf);
  ClearRecord();
  MembersBuf.MEMBERKEY = 3;
  Append();
  CloseDatabases();
  const std::string members_before = ReadFileBytes("MEMBERS.DBF");
  run = RunAttnFix(dir_.path(), "YY<Enter>");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.errors.find("Record count mismatch"), std::string::npos) << run.errors;
  EXPECT_EQ(ReadFileBytes("MEMBERS.DBF"), members_before);
}

}  // namespace
}  // namespace dwx
