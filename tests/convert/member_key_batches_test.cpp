// Member keys looked up in batches give each look-up FIND's answer, in the
// order the keys were queued, whatever their order, repeats and position in
// the table; without room for a batch, or with the table out of index
// order, there are no batches and Find answers one key at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/member_keys.h"
#include "convert/support/same_as_find.h"
#include "convert/support/stage_fixture.h"
#include "index/cache.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/host_io_testing.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

// Keys of families 0, 2, 4, ... (2n - 2) with members 01 and 02: the odd
// families are absent, between present ones.
std::vector<std::string> Rows(int n) {
  std::vector<std::string> rows;
  for (int f = 0; f < 2 * n; f += 2) {
    const std::string family = std::string(5 - std::to_string(f).size(), '0') + std::to_string(f);
    rows.push_back(family + "01");
    rows.push_back(family + "02");
  }
  return rows;
}

class MemberKeyBatchesTest : public StageTest {
 protected:
  void WriteMemKeys(const std::vector<std::string>& oldkeys) {
    Select(kAreaMemKeys);
    for (std::size_t i = 0; i < oldkeys.size(); ++i) {
      ClearRecord();
      MemKeysBuf.OLDKEY = oldkeys[i];
      MemKeysBuf.NEWKEY = static_cast<int32_t>(i + 1);
      ASSERT_TRUE(Append());
    }
    Index_On_Open(MemKeysKey, "MEMKEYS.IND NOCACHE");
    ASSERT_EQ(ErrorCode(), 0);
    ASSERT_TRUE(CommitToDisk());
  }

  // `queries` looked up in batches of `batch`: each look-up leaves what
  // FIND leaves. Without an after-move procedure the record number and end
  // of file of a key found that is not its batch's last are not FIND's (the
  // area stands at end of file, read without reading the file); with one
  // (counting the reads here) every look-up reads its record.
  void ExpectBatchesAsFind(MemberKeys& keys, const std::vector<std::string>& queries, long batch,
                           bool after_move) {
    const SearchedArea area{kAreaMemKeys, &MemKeysBuf, sizeof MemKeysBuf, kAreaFunds};
    auto observe = [&](const auto& search, long start, bool found) {
      if (after_move) return ObserveSearch(area, search, start, found);
      Select(kAreaMemKeys);
      ReadRecord(start);
      std::memset(static_cast<void*>(&MemKeysBuf), 0x5A, sizeof MemKeysBuf);
      SetFound(found);
      reads_ = 0;
      SetReadObserver([](int, long) { ++reads_; });
      Select(kAreaFunds);
      search();
      SetReadObserver(nullptr);
      SearchOutcome out{Found(), RecNo(), Eof(), ErrorCode(), "", reads_};
      out.buffer.assign(reinterpret_cast<const char*>(&MemKeysBuf), sizeof MemKeysBuf);
      EXPECT_EQ(CurrentArea(), kAreaMemKeys);
      return out;
    };
    Select(kAreaMemKeys);
    const long last = RecCount();
    for (std::size_t from = 0; from < queries.size(); from += static_cast<std::size_t>(batch)) {
      const std::size_t to = std::min(queries.size(), from + static_cast<std::size_t>(batch));
      for (std::size_t q = from; q < to; ++q) keys.Queue(queries[q]);
      keys.Resolve();
      for (std::size_t q = from; q < to; ++q) {
        const long start = q % 2 == 0 ? 1 : last;
        const SearchOutcome want = observe(
            [&] {
              Select(kAreaMemKeys);
              FIND(queries[q]);
            },
            start, q % 2 == 0);
        const SearchOutcome got =
            observe([&] { keys.Settle(static_cast<long>(q - from)); }, start, q % 2 == 0);
        SCOPED_TRACE("key \"" + queries[q] + "\", look-up " + std::to_string(q));
        EXPECT_EQ(got.found, want.found);
        EXPECT_EQ(got.error, want.error);
        EXPECT_EQ(got.buffer, want.buffer);
        EXPECT_EQ(got.reads, want.reads);
        if (after_move || !want.found || q + 1 == to) {
          EXPECT_EQ(got.recno, want.recno);
          EXPECT_EQ(got.eof, want.eof);
        } else {
          EXPECT_TRUE(got.eof);
        }
      }
      EXPECT_EQ(keys.Queued(), 0);
    }
  }

  static inline int reads_ = 0;
};

// Present and absent keys in random order with repeats, keys before the
// first and after the last, prefixes, keys into the record number, keys
// longer than the index key and the empty key.
std::vector<std::string> Queries(const std::vector<std::string>& rows, std::size_t every) {
  std::vector<std::string> q = {"",
                                "0",
                                "0000000",
                                " ",
                                "\x01",
                                "99999999",
                                "\xFF",
                                "0000001",
                                "0000003",
                                "00000",
                                std::string(20, '\xFF'),
                                rows[0] + "     1",
                                rows[1] + "     2EXTRA",
                                rows.back() + "Z"};
  for (std::size_t i = 0; i < rows.size(); i += every) {
    q.push_back(rows[i]);
    q.push_back(rows[i]);  // a repeat
    std::string absent = rows[i];
    absent[4] = static_cast<char>(absent[4] + 1);  // an odd family
    q.push_back(absent);
    q.push_back(rows[i].substr(0, 5));
  }
  q.push_back(rows.front());
  q.push_back(rows.back());
  std::mt19937 random(7);
  std::shuffle(q.begin() + 14, q.end(), random);
  return q;
}

TEST_F(MemberKeyBatchesTest, EachLookUpAsFind) {
  // A table of a few runs, and one of several stretches read apart (sparse
  // keys) or together (dense ones); batches of one key, of a few (so that
  // a batch ends between repeats), and of all.
  const struct {
    int families;
    std::size_t every;
    std::vector<long> batches;
  } cases[] = {
      {3, 1, {1, 4, 1000}},
      {30000, 3001, {1, 7, 100000}},
      {30000, 13, {997, 4000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.families) + " families");
    TearDown();
    SetUp();
    const std::vector<std::string> rows = Rows(c.families);
    WriteMemKeys(rows);
    const std::vector<std::string> queries = Queries(rows, c.every);
    for (const long batch : c.batches) {
      SCOPED_TRACE("batches of " + std::to_string(batch));
      MemberKeys keys;
      ASSERT_TRUE(keys.InTableOrder());
      ASSERT_TRUE(keys.BeginBatches(std::min<long>(batch, static_cast<long>(queries.size()))));
      for (const bool after_move : {false, true})
        ExpectBatchesAsFind(keys, queries, batch, after_move);
    }
  }
}

// A stretch of the table that cannot be read is looked up by Find, with
// its answer (here FIND's disk read error) as Find gives it.
TEST_F(MemberKeyBatchesTest, UnreadableStretchIsFindsToAnswer) {
  const std::vector<std::string> rows = Rows(30000);
  WriteMemKeys(rows);
  MemberKeys keys;
  ASSERT_TRUE(keys.BeginBatches(64));
  ASSERT_EQ(truncate("MEMKEYS.DBF", 20000 * 14), 0);
  const std::vector<std::string> queries = {rows[10], rows[30000], rows[59999], "0000001",
                                            rows[20]};
  ErrorStopOff off;
  for (const std::string& q : queries) keys.Queue(q);
  keys.Resolve();
  for (std::size_t i = 0; i < queries.size(); ++i) {
    Select(kAreaMemKeys);
    FIND(queries[i]);
    const bool want_found = Found();
    const int want_error = ErrorCode();
    const std::string want_message = ErrorMessage();
    const int32_t want_newkey = MemKeysBuf.NEWKEY;
    ClearError();
    Select(kAreaFunds);
    keys.Settle(static_cast<long>(i));
    SCOPED_TRACE(queries[i]);
    EXPECT_EQ(CurrentArea(), kAreaMemKeys);
    EXPECT_EQ(Found(), want_found);
    EXPECT_EQ(ErrorCode(), want_error);
    EXPECT_EQ(ErrorMessage(), want_message);
    if (want_found) {
      EXPECT_EQ(int32_t{MemKeysBuf.NEWKEY}, want_newkey);
    }
  }
}

// No batches without room for them (nothing charged), nor when the table is
// not in index order; the room is given back.
TEST_F(MemberKeyBatchesTest, NoBatchesWithoutRoomOrOrder) {
  std::vector<std::string> rows = Rows(3000);
  WriteMemKeys(rows);
  {
    MemberKeys keys;
    const long before = MemAvail();
    const long taken = before - 20000;
    ASSERT_TRUE(MemCharge(taken));
    EXPECT_FALSE(keys.BeginBatches(8192));
    EXPECT_EQ(MemAvail(), 20000);
    MemRelease(taken);
    ASSERT_TRUE(keys.BeginBatches(8192));
    EXPECT_LT(MemAvail(), before);
    keys.EndBatches();
    EXPECT_EQ(MemAvail(), before);
  }
  TearDown();
  SetUp();
  std::swap(rows[10], rows[11]);
  WriteMemKeys(rows);
  MemberKeys keys;
  EXPECT_FALSE(keys.InTableOrder());
  EXPECT_FALSE(keys.BeginBatches(8192));
}

// Records read ahead stop at a read that fails: those before it are held,
// and the failure, kept until they are converted, then halts the run with
// the message the SKIP gave.
TEST_F(MemberKeyBatchesTest, ReadAheadHoldsAFailedReadUntilRaised) {
  std::vector<OldStewardRec> gifts;
  for (int i = 0; i < 3000; ++i) gifts.push_back(StageGift("0000101", "GEN", i, "01/01/90"));
  StageWriteOldSteward("1990.DBG", gifts);
  static OldStewardRec buffer;
  Select(0);
  ASSERT_TRUE(USE("1990.DBG READONLY", &buffer, sizeof buffer));
  // The message and the records read before the failure, one SKIP at a time.
  // (record 2 on: the read of record 2 fills the table's buffer)
  ASSERT_TRUE(GoTop());
  ASSERT_TRUE(SKIP(1));
  ASSERT_TRUE(hostio::SetFaults("read:1+:EIO"));
  long before_failure = 0;
  std::string message;
  {
    ErrorStopOff off;
    while (!Eof()) {
      ++before_failure;
      const FailureWatch watch;
      SKIP(1);
      if (watch.failed()) break;
    }
    message = ErrorMessage();
  }
  ASSERT_TRUE(hostio::SetFaults(""));
  ASSERT_GT(before_failure, 1);
  ASSERT_LT(before_failure, 3000);
  ASSERT_NE(message, "");
  ClearError();

  EXPECT_EXIT(
      {
        GoTop();
        SKIP(1);
        hostio::SetFaults("read:1+:EIO");
        RecordsAhead<OldStewardRec> ahead(4096);
        long queued = 0;
        ahead.Fill(buffer, [&](const OldStewardRec&) { ++queued; });
        // Nothing halted yet, every record before the failure held.
        if (static_cast<long>(ahead.Records().size()) != before_failure) _exit(3);
        if (queued != before_failure || ErrorCode() != 0) _exit(4);
        for (long i = 0; i < queued; ++i)
          if (ahead.Records()[static_cast<std::size_t>(i)].recno != i + 2) _exit(5);
        std::fprintf(stderr, "all %ld held\n", queued);
        ahead.RaiseHeldFailure();
        _exit(6);
      },
      ::testing::ExitedWithCode(1),
      "all " + std::to_string(before_failure) + " held\n(.|\n)*Disk read error: .*1990.DBG");
  EXPECT_NE(message.find("Disk read error"), std::string::npos) << message;
}

// The conversion of records that only searches indexes has the node cache
// lend its room to batches as large as the budget then holds, and takes it
// back when the records are done; one that appends to indexes leaves the
// cache as it is. Either way each record's look-up answers as FIND does,
// and the batches' room is back in the budget afterwards.
TEST_F(MemberKeyBatchesTest, NodeCacheLentOnlyWhileTheConversionSearches) {
  const std::vector<std::string> rows = Rows(30000);
  WriteMemKeys(rows);
  std::vector<OldStewardRec> gifts;
  std::mt19937 random(3);
  for (int i = 0; i < 20000; ++i) {
    std::string key = rows[random() % rows.size()];
    if (i % 7 == 0) key[4] = static_cast<char>(key[4] + 1);  // an odd family: absent
    gifts.push_back(StageGift(key, "GEN", i, "01/01/90"));
  }
  StageWriteOldSteward("1990.DBG", gifts);
  auto key_of = [](const OldStewardRec& old) { return old.SWKEY.view().substr(0, 7); };
  std::vector<long> want;
  for (const OldStewardRec& gift : gifts) {
    Select(kAreaMemKeys);
    FIND(std::string(key_of(gift)));
    want.push_back(Found() ? long{MemKeysBuf.NEWKEY} : -1);
  }
  static OldStewardRec buffer;
  Select(0);
  ASSERT_TRUE(USE("1990.DBG READONLY", &buffer, sizeof buffer));
  const int old_area = CurrentArea();
  for (const IndexWork work : {IndexWork::kAppends, IndexWork::kSearches}) {
    SCOPED_TRACE(work == IndexWork::kAppends ? "appends" : "searches");
    const long cells = ind::CacheCells();
    const long avail = MemAvail();
    long least_cells = cells;
    long most_cells = 0;
    long least_avail = avail;
    std::vector<long> got;
    {
      MemberKeys keys;
      ASSERT_TRUE(keys.InTableOrder());
      Select(old_area);
      ASSERT_TRUE(GoTop());
      ConvertLookingUpMembers(buffer, keys, key_of, work,
                              [&](long, const OldStewardRec&, const auto& look_up) {
                                look_up();
                                got.push_back(Found() ? long{MemKeysBuf.NEWKEY} : -1);
                                least_cells = std::min(least_cells, ind::CacheCells());
                                most_cells = std::max(most_cells, ind::CacheCells());
                                least_avail = std::min(least_avail, MemAvail());
                                Select(old_area);
                              });
      EXPECT_TRUE(Eof());
    }
    EXPECT_EQ(got, want);
    if (work == IndexWork::kAppends) {
      EXPECT_EQ(least_cells, cells);
      EXPECT_EQ(most_cells, cells);
      EXPECT_EQ(ind::CacheCells(), cells);
      EXPECT_EQ(MemAvail(), avail);
    } else {
      // The cache kept its least while the records were converted, the
      // batches took what it lent (leaving their reserve free), and it is
      // as large as the budget allows again (less the look-up's samples,
      // charged while it was made again).
      EXPECT_EQ(least_cells, most_cells);
      EXPECT_LE(least_cells * 64, kKeptIndexCacheBytes);
      EXPECT_LT(least_cells, cells / 4);
      EXPECT_LT(least_avail, kKeptFreeBytes + kKeptFreeBytes / 2);
      EXPECT_GE(least_avail, kKeptFreeBytes);
      EXPECT_GT(ind::CacheCells(), cells - cells / 50);
      EXPECT_LE(ind::CacheCells(), cells);
      EXPECT_GE(MemAvail(), avail);
      EXPECT_LT(MemAvail(), avail + 64 * 1024);
    }
  }
}

}  // namespace
}  // namespace dwx::test
