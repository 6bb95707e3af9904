// Old tables full of bytes no one meant to type: control characters, the
// free-row mark 254, bytes above 127, an all-blank member key and one key
// used twice. The whole `convert` run must complete, move every member, and
// name in the problem log each value it changed or left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/tables.h"
#include "convert/support/convert_run.h"
#include "convert/support/stage_fixture.h"
#include "index/index.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;
using test::ConvertTree;

// Rewrites the member, pledge and stewardship tables of the old directory.
void WriteOddOldTables(const fs::path& old_dir) {
  const fs::path back = fs::current_path();
  fs::current_path(old_dir);
  InitIndexEngine();

  OldMemberRec odd = test::StageMember("0000101", "SMI\x01TH\x07", "JO\tHN", "SM\xFEITH");
  odd.MBRELATION = "\x1b[2J\x1a";
  odd.MBADDRNAME = std::string("MR. \x00 SMITH", 12);
  odd.MBMARITAL = "\xFE";
  odd.MBSEX = "\x01";
  odd.MBSTATUS = "\x80\xFF";
  odd.MBHOMEPHONE = "55\r5-12\n34";
  odd.MBWORKPHONE = "\xB3\xB3\xB3";
  odd.MBCLASS =
      "\xFE"
      "BIBLE";
  odd.MBSIGS = std::string("\xFE     ") + "CHO\x7FR ";
  odd.MBENVELOPE = "\xE9\x31";
  odd.MBBIRTH = test::StageDate("13/40/45");

  OldMemberRec blank = test::StageMember("       ", "\xC4\xC4 BLANK", "ANY", "ONE");
  OldMemberRec first = test::StageMember("0000201", "TWICE", "ANN", "TWICE");
  OldMemberRec again = test::StageMember("0000201", "TWICE", "BOB", "TWICE");
  test::StageWriteOldMembers({odd, blank, first, again});

  test::StageWriteOldPledges({test::StagePledge("0000201", "\x01GEN", 10, 5),
                              test::StagePledge("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "GEN", 20, 0)});
  test::StageWriteOldSteward(
      "1990.DBG", {test::StageGift("0000101\xFE\xFE", "\xFF", 5, "01/07/90"),
                   test::StageGift("\x01\x02\x03\x04\x05\x06\x07", "GEN", 7, "01/07/90")});
  CloseDatabases();
  fs::current_path(back);
}

std::string Pad(const std::string& name) {
  return name + std::string(20 - name.size(), ' ');
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(BadOldData, OddBytesNeverStopTheRunAndEveryChangeIsLogged) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "0", "--clean", "--years", "1990"});
  WriteOddOldTables(tree.old_dir());
  const test::Snapshot old_before = test::TakeSnapshot(tree.old_dir());

  // Path; the problem list box; the viewer; no printing.
  const test::RunResult r = tree.Run("c:\\old<Enter> <Esc>N");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(r.Shown("Review of problems")) << "the log was not shown";
  EXPECT_EQ(test::TakeSnapshot(tree.old_dir()), old_before);

  const std::string log = test::ReadText(tree.new_dir() / "PROBLEMS.TXT");
  // The names as stored, in their full widths.
  const std::string who = "In the Family: " + Pad("SMI\x01TH\x07") +
                          "\r\n   For the Member: " + Pad("JO\tHN") + " " + Pad("SM\xFEITH") +
                          "\r\n";
  const struct {
    const char* what;
    std::string lines;
  } blocks[] = {
      {"marital status", who + "   Do not recognize the Marital Status code : \xFE\r\n"},
      {"sex", who + "   Do not recognize the \"Sex\" code : \x01\r\n"},
      {"church status", who + "   Unknown Church Status Code : \x80\xFF\r\n"},
      {"class of the free-row mark",
       who + "   The Class \xFE"
             "BIBLE        begins with the free-row mark (character 254)\r\n"
             "   This person was NOT placed in that Class\r\n"},
      {"group of the free-row mark",
       who +
           "   The Interest Group code \xFE      begins with the free-row mark (character 254)\r\n"
           "   This person was NOT placed in that Interest Group\r\n"},
      {"birthday", "Birthday"},
      {"pledge of an unknown fund", "Found a BAD FUND CODE: \x01GEN"},
      {"pledge of an unknown member", "Found a BAD MEMBER CODE: \xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {"gift of an unknown fund", "Found a BAD FUND CODE: \xFF     "},
      {"gift of an unknown member", "Family Code is \x01\x02\x03\x04\x05"},
  };
  for (const auto& b : blocks) EXPECT_TRUE(Has(log, b.lines)) << b.what;

  // Every member is moved, the blank and the repeated key too; the odd texts
  // arrive as they were typed.
  fs::current_path(tree.new_dir());
  Select(kAreaMembers);
  ASSERT_TRUE(USE("MEMBERS", &MembersBuf, sizeof(MembersBuf)));
  ASSERT_EQ(RecCount(), 4);
  const struct {
    long recno;
    const char* first;
  } order[] = {{1, "ANY"}, {2, "JO\tHN"}, {3, "ANN"}, {4, "BOB"}};
  for (const auto& m : order) {
    GO(m.recno);
    EXPECT_EQ(RTrim(MembersBuf.FIRSTNAME.str()), m.first) << m.recno;
  }
  GO(2);
  EXPECT_EQ(MembersBuf.MARSTATUS.str(), "?");
  EXPECT_EQ(MembersBuf.SEX.str(), "?");
  EXPECT_EQ(MembersBuf.CHSTATUS.str(), "\x80\xFF");
  EXPECT_EQ(test::StageBits(MembersBuf.ORGS), (std::vector<int>{1, 128}));
  const std::vector<int> sigs = test::StageBits(MembersBuf.SIGS);
  USE("", nullptr, 0);
  // The free-row mark took no pool row and found none: the one group of the
  // member is the row made for CHO\x7FR.
  ASSERT_EQ(sigs.size(), 1u);
  Select(kAreaSigs);
  ASSERT_TRUE(USE("SIGS", &SigsBuf, sizeof(SigsBuf)));
  GO(sigs[0]);
  EXPECT_EQ(SigsBuf.SIGNAME.str(), "CHO\x7FR  (Unknown Sig?");
  USE("", nullptr, 0);
  fs::current_path(tree.root());
}

// Sets the record count of a table's header (bytes 4-7, little-endian).
void SetHeaderRecords(const fs::path& table, uint32_t records) {
  std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(4);
  const char bytes[4] = {static_cast<char>(records), static_cast<char>(records >> 8),
                         static_cast<char>(records >> 16), static_cast<char>(records >> 24)};
  f.write(bytes, 4);
}

// A table cut short is read as far as its file goes; the log names it, those
// opened before the log (the pledges) and during the run (a stewardship file).
TEST(BadOldData, TableShorterThanItsHeaderIsNamedInTheLog) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "20", "--clean", "--years", "1990"});
  SetHeaderRecords(tree.old_dir() / "PLEDGE.DBF", 1000);
  SetHeaderRecords(tree.old_dir() / "1990.DBG", 100000);

  const test::RunResult r = tree.Run("c:\\old<Enter> <Esc>N");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(r.Shown("Review of problems")) << "the log was not shown";
  const std::string log = test::ReadText(tree.new_dir() / "PROBLEMS.TXT");
  // Each named on a line of its own (the old tables by the name they were
  // opened under, the stewardship files by their path).
  for (const char* table : {"PLEDGE.DBF: the header gives 1000 records, the file holds 10",
                            "C:\\OLD\\1990.DBG: the header gives 100000 records"}) {
    EXPECT_TRUE(Has(log, std::string("\r\nDamaged table: ") + table)) << table << "\n" << log;
  }
  EXPECT_TRUE(Has(log, "   Only the records the file holds were converted.\r\n"));
}

}  // namespace
}  // namespace dwx
