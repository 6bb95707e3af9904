// The output channel and the alternate file; memo texts in the DBT file.
#include "toolkit/output.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/host_io_testing.h"
#include "toolkit/memo.h"
#include "toolkit/record.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

// Kept outside the fixture because the sinks capture nothing. SetUp empties it for each test.
std::string console_text;

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_text.clear();
    // The second sink takes whole lines and adds a "|", so the expected text shows where each line
    // ended.
    SetConsoleSink({[](const std::string& t) { console_text += t; },
                    [](const std::string& t) { console_text += t + "|"; }});
  }
  void TearDown() override {
    AlternateOff();
    SetAlternateTo("");
    // Removes the sinks, so that output after the test no longer goes into console_text.
    SetConsoleSink({nullptr, nullptr});
    CloseDatabases();
  }
  test::TempDir dir;
};

TEST_F(OutputTest, AlternateFileTakesTheOutputWhileOn) {
  test::WriteFileBytes("PROBLEMS.TXT", "old contents that must go");
  // A name without an extension gets .TXT, and the lower-case name reaches the existing
  // PROBLEMS.TXT, whose contents are replaced. LOG.OUT below keeps its own extension.
  ASSERT_TRUE(SetAlternateTo("problems"));
  WriteLn("before");  // alternate is off: the console
  AlternateOn();
  Write("one ");
  WriteLn("line");
  WriteLn();
  AlternateOff();
  WriteLn("after");
  AlternateOn();
  WriteLn("again");
  SetAlternateTo("");
  WriteLn("closed");  // on, but no file: the console
  EXPECT_EQ(test::ReadFileBytes("PROBLEMS.TXT"), "one line\r\n\r\nagain\r\n");
  EXPECT_EQ(console_text, "before|after|closed|");
  // Closing the file did not switch the alternate off, so the new file takes output without
  // another AlternateOn.
  ASSERT_TRUE(SetAlternateTo("LOG.OUT"));
  WriteLn("x");
  SetAlternateTo("");
  EXPECT_EQ(test::ReadFileBytes("LOG.OUT"), "x\r\n");
}

TEST_F(OutputTest, AlternateFileThatCannotBeWrittenIsAnError) {
  ASSERT_TRUE(SetAlternateTo("full"));
  AlternateOn();
  SetErrorStop(false);
  ClearError();
  ASSERT_TRUE(hostio::SetFaults("write:1+:ENOSPC"));  // the disk is full from here on
  WriteLn("a line the disk has no room for");
  // Cleared before TearDown closes the file, which would otherwise meet the full disk again.
  hostio::SetFaults("");
  EXPECT_EQ(ErrorCode(), kErrWriteFault);
  EXPECT_EQ(ErrorMessage(), "Disk write error: full.TXT [WriteLn]");
  SetErrorStop(true);
}

TEST_F(OutputTest, MemoTextGoesToNewBlocksOfTheDbt) {
#pragma pack(push, 1)
  struct ConfRec {
    uint8_t deleted;
    CField<4> NAME;
    int32_t SCRIPT;
  } rec{};
#pragma pack(pop)
  ASSERT_TRUE(CreateDbf("CONF", {{"NAME", 'C', 4, 0}, {"SCRIPT", 'M', 10, 0}}));
  std::string fresh = test::ReadFileBytes("CONF.DBT");
  // One block of 512 bytes and an end mark. The first four bytes hold the number of the next free
  // block, low byte first, here 1.
  ASSERT_EQ(fresh.size(), 513u);
  EXPECT_EQ(fresh.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(fresh[512], '\x1a');
  ASSERT_TRUE(USE("CONF", &rec, sizeof rec));
  ClearRecord();
  Append();
  MemoFile memo;
  AssignMemo(memo, &rec.SCRIPT);
  memo.Rewrite();
  memo.WriteLn("SET SCRIPT   ");
  ASSERT_TRUE(memo.Close());
  // The unary plus makes a copy: EXPECT_EQ takes references, and one cannot be bound to a
  // misaligned packed member.
  EXPECT_EQ(+rec.SCRIPT, 1);
  ASSERT_TRUE(REPLACE());
  memo.Rewrite();
  // With two end marks this is 602 bytes, so it fills blocks 2 and 3. The third memo starts at 4,
  // and the next free block becomes 5.
  memo.Write(std::string(600, 'x'));  // two blocks with its end marks
  ASSERT_TRUE(memo.Close());
  EXPECT_EQ(+rec.SCRIPT, 2);
  memo.Rewrite();
  memo.Write("third");
  ASSERT_TRUE(memo.Close());
  EXPECT_EQ(+rec.SCRIPT, 4);
  std::string dbt = test::ReadFileBytes("CONF.DBT");
  EXPECT_EQ(dbt.substr(0, 4), std::string("\x05\x00\x00\x00", 4));
  EXPECT_EQ(dbt.substr(512, 17), "SET SCRIPT   \r\n\x1a\x1a");
  EXPECT_EQ(dbt.substr(4 * 512), "third\x1a\x1a");
  EXPECT_EQ(ReadMemo(1), "SET SCRIPT   \r\n");
  EXPECT_EQ(ReadMemo(2), std::string(600, 'x'));
  // Only block number 1 was stored by REPLACE; 2 and 4 were set in rec alone, and reading the row
  // again discards them.
  GO(1);
  EXPECT_EQ(+rec.SCRIPT, 1);    // the REPLACE stored the block number
  ASSERT_TRUE(CommitToDisk());  // the buffered row reaches the file
  // The header is 32 bytes, 32 more for each of the two fields, and one closing byte. The row is 1
  // + 4 + 10 = 15 bytes, with the block number right-aligned in the last ten.
  std::string row = test::ReadFileBytes("CONF.DBF").substr(32 * 3 + 1, 15);
  EXPECT_EQ(row, "     " + std::string(9, ' ') + "1");
}

}  // namespace
}  // namespace dwx
