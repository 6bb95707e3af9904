// Reads at random over a table much larger than its block cache: once the
// blocks read go unused the reads bring in their one row, and every read
// still sees the rows as last written, through rewrites, appends, runs of
// reads near each other (which bring the blocks back) and a reopening; a row
// the file no longer holds is a disk read error of the operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/host_env.h"
#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/record.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

#pragma pack(push, 1)
struct ItemRec {
  uint8_t deleted;
  CField<6> NAME;
  int32_t QTY;  // N 7
};
#pragma pack(pop)

const std::vector<FieldDef> kItemFields = {{"NAME", 'C', 6, 0}, {"QTY", 'N', 7, 0}};
constexpr long kRow = 1 + 6 + 7;
constexpr long kHeader = 32 * 3 + 1;
constexpr long kRows = 3000;

class TableRandomReads : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockDate(2026, 3, 1);
    // A buffer of 64 bytes: blocks of 4 rows, a cache of 32 of them.
    env.Set("DWX_BUFFER", "64");
    ASSERT_TRUE(CreateDbf("ITEMS", kItemFields));
    ASSERT_TRUE(USE("ITEMS", &rec, sizeof rec));
    for (long n = 1; n <= kRows; ++n) ASSERT_TRUE(Add(n, static_cast<int32_t>(n * 10)));
  }
  void TearDown() override {
    SetErrorStop(false);
    CloseDatabases();
    SetErrorStop(true);
    ClearError();
  }
  bool Add(long n, int32_t qty) {
    ClearRecord();
    rec.NAME = "R" + std::to_string(n);
    rec.QTY = qty;
    if (!Append()) return false;
    want.push_back(qty);
    return true;
  }
  // Row n as read, checked against what was last written.
  void Check(long n) {
    ASSERT_TRUE(GO(n)) << n;
    ASSERT_EQ(RecNo(), n);
    ASSERT_EQ(+rec.QTY, want[static_cast<std::size_t>(n - 1)]) << n;
    ASSERT_EQ(rec.NAME.str().substr(0, 1), "R") << n;
  }
  // Some row far from the last (never the next one: that is a scan).
  long Far() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return 1 + static_cast<long>((seed >> 33) % static_cast<uint64_t>(RecCount()));
  }

  test::TempDir dir;
  test::HostEnv env;
  ItemRec rec{};
  std::vector<int32_t> want;
  uint64_t seed = 12;
};

TEST_F(TableRandomReads, EveryReadSeesTheRowsAsLastWritten) {
  for (int round = 0; round < 3; ++round) {
    // At random: the blocks go unused, so rows come in alone.
    for (int i = 0; i < 2000; ++i) {
      const long n = Far();
      Check(n);
      if (i % 7 == 0) {  // a rewrite, seen by the next reads of the row
        rec.QTY = static_cast<int32_t>(n * 10 + round + 1);
        ASSERT_TRUE(REPLACE());
        want[static_cast<std::size_t>(n - 1)] = rec.QTY;
        Check(n);
      }
      if (i % 11 == 0) Check(n);  // the same row again
    }
    // Near each other: each block's rows read in turn, out of order, so the
    // blocks pay again and are read whole.
    const long from = 1 + 400 * round;
    for (long block = from; block < from + 400; block += 4)
      for (const long at : {2, 0, 3, 1}) Check(block + at);
    ASSERT_TRUE(Add(RecCount() + 1, -7 - round));  // a row appended meanwhile
    Check(RecCount());
    Check(Far());
  }
  // What the file holds, read again from the start.
  CloseDatabases();
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  ASSERT_TRUE(USE("ITEMS", &rec, sizeof rec));
  ASSERT_EQ(RecCount(), static_cast<long>(want.size()));
  long n = 0;
  for (GoTop(); !Eof(); SKIP()) {
    ++n;
    ASSERT_EQ(+rec.QTY, want[static_cast<std::size_t>(n - 1)]) << n;
  }
  EXPECT_EQ(n, static_cast<long>(want.size()));
}

// Rows read in ascending order a little apart (a walk through an index that
// mostly keeps the record order) come from the buffer read ahead, and still
// see every rewrite and append made between them; a step back or a long jump
// goes through the block cache.
TEST_F(TableRandomReads, AscendingReadsAFewRowsApartSeeEveryWrite) {
  struct Walk {
    long step;     // rows between two reads
    long rewrite;  // every this many reads, the row two ahead is rewritten
    long back;     // every this many reads, a row behind is read
  };
  const Walk walks[] = {{1, 3, 0}, {2, 5, 7}, {3, 2, 0}, {4, 1, 3}, {5, 4, 0}, {9, 3, 2}};
  int32_t mark = 1;
  for (const Walk& w : walks) {
    long i = 0;
    for (long n = 1; n <= RecCount(); n += w.step, ++i) {
      Check(n);
      if (w.rewrite > 0 && i % w.rewrite == 0 && n + 2 <= RecCount()) {
        ASSERT_TRUE(GO(n + 2));
        rec.QTY = -(mark++);
        ASSERT_TRUE(REPLACE());
        want[static_cast<std::size_t>(n + 1)] = rec.QTY;
        Check(n);  // back to the walk's row, then on past the rewritten one
      }
      if (w.back > 0 && i % w.back == 0 && n > 6) Check(n - 6);
      if (i % 97 == 0) {
        ASSERT_TRUE(Add(RecCount() + 1, -(mark++)));  // appended meanwhile
        Check(n);
      }
    }
  }
  // Every row as last written, read again through a fresh open.
  CloseDatabases();
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  ASSERT_TRUE(USE("ITEMS", &rec, sizeof rec));
  ASSERT_EQ(RecCount(), static_cast<long>(want.size()));
  for (long n = 1; n <= RecCount(); n += 3) Check(n);
}

TEST_F(TableRandomReads, ARowTheFileNoLongerHoldsIsAReadError) {
  for (int i = 0; i < 1000; ++i) Check(Far());  // rows now come in alone
  CommitToDisk();
  // The file cut short under the open table: its last 500 rows are gone.
  std::filesystem::resize_file(dir.file("ITEMS.DBF"), kHeader + (kRows - 500) * kRow);
  SetErrorStop(false);
  ClearError();
  long gone = kRows - 250;
  EXPECT_FALSE(GO(gone));
  EXPECT_EQ(ErrorCode(), kErrReadFault);
  EXPECT_EQ(ErrorMessage(), "Disk read error: ITEMS.DBF [GO]");
  ClearError();
  Check(100);  // the rows still there read as before
  EXPECT_EQ(ErrorCode(), 0);
}

}  // namespace
}  // namespace dwx
