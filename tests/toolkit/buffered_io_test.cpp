// The tables' file buffers: reads see the writes before them, a closed table
// holds exactly the bytes written whatever the buffer's size, a failure to
// write the buffer out is reported on the operation that wrote it with the
// file's name, and a run ended by a signal leaves its buffered rows counted.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support/host_env.h"
#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/host_io_testing.h"
#include "toolkit/record.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

#pragma pack(push, 1)
struct ItemRec {
  uint8_t deleted;
  CField<6> NAME;
  int32_t QTY;  // N 5
};
#pragma pack(pop)

const std::vector<FieldDef> kItemFields = {{"NAME", 'C', 6, 0}, {"QTY", 'N', 5, 0}};
constexpr long kRow = 1 + 6 + 5;
constexpr long kHeader = 32 * 3 + 1;

// Buffer sizes: one row (smaller asks for one row too), a few rows, the default.
const char* const kBuffers[] = {"0", "40", "65536"};

class BufferedIo : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    SetClockDate(2026, 3, 1);
    hostio::SetFaults("");
    env.Set("DWX_BUFFER", GetParam());
    ASSERT_TRUE(CreateDbf("ITEMS", kItemFields));
    ASSERT_TRUE(USE("ITEMS", &rec, sizeof rec));
  }
  void TearDown() override {
    hostio::SetFaults("");
    SetFlush(false);
    SetErrorStop(false);
    CloseDatabases();
    SetErrorStop(true);
    ClearError();
  }
  bool Add(const std::string& name, int qty) {
    ClearRecord();
    rec.NAME = name;
    rec.QTY = qty;
    return Append();
  }
  std::string Row(const std::string& name, int qty, char mark = ' ') {
    std::string q = std::to_string(qty);
    return std::string(1, mark) + (name + "      ").substr(0, 6) + std::string(5 - q.size(), ' ') +
           q;
  }
  static long HeaderCount(const std::string& f) {
    auto b = [&](int i) { return static_cast<long>(static_cast<uint8_t>(f[i])); };
    return b(4) | b(5) << 8 | b(6) << 16 | b(7) << 24;
  }

  test::TempDir dir;
  test::HostEnv env;
  ItemRec rec{};
};

TEST_P(BufferedIo, ReadsSeeTheWritesBeforeThem) {
  for (int i = 1; i <= 30; ++i) ASSERT_TRUE(Add("N" + std::to_string(i), i));
  ASSERT_TRUE(GO(7));
  rec.QTY = 700;
  ASSERT_TRUE(REPLACE());
  ASSERT_TRUE(GO(29));  // elsewhere, then back
  ASSERT_TRUE(DeleteRecord());
  ASSERT_TRUE(GO(7));
  EXPECT_EQ(+rec.QTY, 700);
  ASSERT_TRUE(Add("LAST", 31));
  ASSERT_TRUE(GO(29));
  EXPECT_TRUE(Deleted());
  // A scan from the top sees every row as last written.
  long sum = 0, rows = 0;
  for (GoTop(); !Eof(); SKIP()) {
    sum += rec.QTY;
    ++rows;
  }
  EXPECT_EQ(rows, 31);
  EXPECT_EQ(sum, 31 * 32 / 2 - 7 + 700);
  // A second area on the same file finds every row the first one wrote.
  ItemRec other{};
  Select(2);
  ASSERT_TRUE(USE("ITEMS ALIAS AGAIN", &other, sizeof other));
  EXPECT_EQ(RecCount(), 31);
  ASSERT_TRUE(GO(7));
  EXPECT_EQ(+other.QTY, 700);
  ASSERT_TRUE(GoBottom());
  EXPECT_EQ(other.NAME.str(), "LAST  ");
}

// Reads at random go through the block cache: rows appended to a cached
// block, rewritten or emptied by Zap are seen as they now stand.
TEST_P(BufferedIo, ReadsAtRandomSeeRowsAppendedRewrittenAndZapped) {
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(Add("A", i));
  for (long n : {3L, 1L, 5L}) {
    ASSERT_TRUE(GO(n));
    EXPECT_EQ(+rec.QTY, n);
  }
  for (int i = 6; i <= 8; ++i) ASSERT_TRUE(Add("B", i));
  ASSERT_TRUE(GO(2));
  rec.QTY = 20;
  ASSERT_TRUE(REPLACE());
  for (long n : {7L, 2L, 4L, 8L, 6L}) {
    ASSERT_TRUE(GO(n));
    EXPECT_EQ(+rec.QTY, n == 2 ? 20 : n) << n;
  }
  ASSERT_TRUE(Zap());
  ASSERT_TRUE(Add("C", 9));
  ASSERT_TRUE(GO(1));
  EXPECT_EQ(+rec.QTY, 9);
  EXPECT_EQ(RecCount(), 1);
}

TEST_P(BufferedIo, ClosedTableHoldsExactlyTheRowsWritten) {
  std::string rows;
  for (int i = 1; i <= 500; ++i) {
    ASSERT_TRUE(Add("R" + std::to_string(i), i));
    rows += Row("R" + std::to_string(i), i);
  }
  ASSERT_TRUE(GO(250));  // a rewrite in the middle, and of the last row
  rec.QTY = 1;
  ASSERT_TRUE(REPLACE());
  rows.replace(249 * kRow, kRow, Row("R250", 1));
  ASSERT_TRUE(GO(500));
  ASSERT_TRUE(DeleteRecord());
  rows.replace(499 * kRow, kRow, Row("R500", 500, '*'));
  CloseDatabases();
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  const std::string f = test::ReadFileBytes(dir.file("ITEMS.DBF"));
  ASSERT_EQ(f.size(), static_cast<std::size_t>(kHeader + 500 * kRow + 1));
  EXPECT_EQ(HeaderCount(f), 500);
  EXPECT_TRUE(f.substr(kHeader, 500 * kRow) == rows);
  EXPECT_EQ(f.back(), '\x1a');
}

TEST_P(BufferedIo, HeaderNeverTellsMoreRowsThanTheFileHolds) {
  SetFlush(true);
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(Add("H", i));
    const std::string f = test::ReadFileBytes(dir.file("ITEMS.DBF"));
    EXPECT_LE(HeaderCount(f), static_cast<long>((f.size() - kHeader) / kRow)) << i;
  }
  SetFlush(true);
  EXPECT_EQ(HeaderCount(test::ReadFileBytes(dir.file("ITEMS.DBF"))), 50);
}

// The failure of the write that takes the buffer to the file, on each
// operation that makes one: reported with the file's name, and the rows kept
// for the next flush, so nothing is lost in silence.
TEST_P(BufferedIo, WriteErrorAtTheFlushNamesTheFileOnTheOperationThatFlushed) {
  SetErrorStop(false);
  const long fill = std::atol(GetParam()) / kRow > 1 ? std::atol(GetParam()) / kRow : 1;
  hostio::SetFaults("write:1:ENOSPC");
  bool failed = false;
  for (long i = 1; i <= fill && !failed; ++i) failed = !Add("E", static_cast<int>(i));
  EXPECT_TRUE(failed) << "the append that filled the buffer";
  EXPECT_EQ(ErrorMessage(), "Disk write error: ITEMS.DBF [Append]");
  EXPECT_EQ(RecCount(), fill);

  ClearError();
  hostio::SetFaults("write:1:EIO");
  EXPECT_FALSE(CommitToDisk());
  EXPECT_EQ(ErrorMessage(), "Disk write error: ITEMS.DBF [CommitToDisk]");

  ClearError();
  ASSERT_TRUE(Add("F", 1));  // fills nothing when the buffer holds more rows
  hostio::SetFaults("write:1:EIO");
  CloseDatabases();
  EXPECT_EQ(ErrorMessage(), "Disk write error: ITEMS.DBF [CloseDatabases]");
  const std::string f = test::ReadFileBytes(dir.file("ITEMS.DBF"));
  EXPECT_LE(HeaderCount(f), static_cast<long>((f.size() - kHeader) / kRow));
}

TEST_P(BufferedIo, RowsKeptAfterAFailedFlushReachTheFileAtTheNext) {
  SetErrorStop(false);
  hostio::SetFaults("write:1+:ENOSPC");
  Add("A", 1);  // fails when it fills the buffer, and is kept all the same
  EXPECT_EQ(RecCount(), 1);
  EXPECT_FALSE(CommitToDisk());
  hostio::SetFaults("");
  ClearError();
  ASSERT_TRUE(Add("B", 2));
  CloseDatabases();
  EXPECT_EQ(ErrorCode(), 0) << ErrorMessage();
  const std::string f = test::ReadFileBytes(dir.file("ITEMS.DBF"));
  EXPECT_EQ(HeaderCount(f), 2);
  EXPECT_EQ(f.substr(kHeader), Row("A", 1) + Row("B", 2) + "\x1a");
}

TEST_P(BufferedIo, SignalLeavesTheBufferedRowsInTheFileAndCounted) {
  EXPECT_EXIT(
      {
        for (int i = 1; i <= 20; ++i) Add("S", i);
        raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  const std::string f = test::ReadFileBytes(dir.file("ITEMS.DBF"));
  EXPECT_EQ(HeaderCount(f), 20);
  ASSERT_EQ(f.size(), static_cast<std::size_t>(kHeader + 20 * kRow + 1));
  EXPECT_EQ(f.substr(kHeader + 19 * kRow), Row("S", 20) + "\x1a");
}

INSTANTIATE_TEST_SUITE_P(Sizes, BufferedIo, ::testing::ValuesIn(kBuffers),
                         [](const auto& info) { return "buffer" + std::string(info.param); });

}  // namespace
}  // namespace dwx
