// Appends, replaces and rebuilds keep every open index a sound tree of the
// table's keys.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "index/cache.h"
#include "index/engine.h"
#include "support/fixture.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

using MaintainTest = IndexTest;

std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Rename(const std::string& name) {
  row.name = name;
  ASSERT_TRUE(REPLACE()) << ErrorMessage();
}

TEST_F(MaintainTest, AppendsPlaceKeysAtLeavesAndMoveTheEnds) {
  MakeTable({});
  Index_On_Open(NameKey(), "T");
  AppendName("M");
  CloseAreaIndexes(1);
  IndFile f = ReadInd("T.IND");
  EXPECT_EQ(f.size, 2 * 29);
  EXPECT_EQ(f.nodes[0].recno(), 1);
  EXPECT_EQ(f.header.first, 1);
  EXPECT_EQ(f.header.record_count, 1);

  Set_Index_To(NameKey(), "T", 1);
  AppendName("M");  // equal: right of the first
  AppendName("A");  // smaller than all: new first
  AppendName("Z");  // new last
  CloseAreaIndexes(1);
  f = ReadInd("T.IND");
  EXPECT_EQ(f.problem, "");
  EXPECT_EQ(f.nodes[0].right(), 2);
  EXPECT_EQ(f.nodes[1].recno(), 2);
  EXPECT_EQ(f.nodes[0].left(), 3);
  EXPECT_EQ(f.header.first, 3);
  EXPECT_EQ(f.header.last, 4);
  EXPECT_EQ(f.header.record_count, 4);
}

TEST_F(MaintainTest, HeaderReachesTheFileOnlyOnClose) {
  MakeTable({"A"});
  Index_On_Open(NameKey(), "T");
  AppendName("B");
  EXPECT_EQ(ReadInd("T.IND").header.record_count, 1);
  CloseAreaIndexes(1);
  EXPECT_EQ(ReadInd("T.IND").header.record_count, 2);
}

TEST_F(MaintainTest, ReplaceWithUnchangedKeyWritesNothing) {
  MakeTable({"A", "B", "C"});
  Index_On_Open(NameKey(), "T");
  const std::string before = Bytes("T.IND");
  GO(2);
  row.code = "XX";
  ASSERT_TRUE(REPLACE());
  CloseAreaIndexes(1);
  EXPECT_EQ(Bytes("T.IND"), before);
}

TEST_F(MaintainTest, OneRecordReplaceRewritesNodeOne) {
  MakeTable({"A"});
  Index_On_Open(NameKey(), "T");
  Rename("Q");
  CloseAreaIndexes(1);
  const IndFile f = ReadInd("T.IND");
  EXPECT_EQ(f.size, 2 * 29);
  EXPECT_EQ(f.nodes[0].key(), Name8("Q"));
}

TEST_F(MaintainTest, RootWithOneChildRotatesAndFreedNodeIsReused) {
  MakeTable({"A"});
  Index_On_Open(NameKey(), "T");
  AppendName("B");
  AppendName("C");  // a right chain: 1 A, 2 B, 3 C
  GO(1);
  Rename("D");  // the root goes: B moves into node 1, A's node is freed and reused
  CloseAreaIndexes(1);
  const IndFile f = ReadInd("T.IND");
  EXPECT_EQ(f.problem, "");
  EXPECT_EQ(f.size, 4 * 29);
  EXPECT_EQ(f.nodes[0].recno(), 2);
  std::vector<int32_t> order;
  for (const auto& e : f.walk) order.push_back(e.recno);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(f.header.first, 2);
  EXPECT_EQ(f.header.last, 1);
}

TEST_F(MaintainTest, TwoRecordsReplaceKeepsTheEnds) {
  MakeTable({"B", "D"});
  Index_On_Open(NameKey(), "T");
  GO(1);
  Rename("A");
  CloseAreaIndexes(1);
  const IndFile f = ReadInd("T.IND");
  EXPECT_EQ(f.problem, "");
  EXPECT_EQ(f.header.first, 1);
  EXPECT_EQ(f.header.last, 2);
}

TEST_F(MaintainTest, ReindexKeepsSlotsOptionsAndOrder) {
  MakeTable({"C", "A", "B"});
  Index_On(NameKey(), "N");
  Index_On(NameKey(), "D DESCENDING");
  Index_On(CodeKey(), "K");
  Set_Index_To(NameKey(), "N", 1);
  Set_Index_To(NameKey(), "D DESCENDING", 2);
  Set_Index_To(CodeKey(), "K", 3);
  SET_ORDER_TO(2);
  REINDEX();
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  EXPECT_EQ(CurrentOrder(), 2);
  std::vector<std::string> names;
  for (GoTop(); !Eof(); SKIP(1)) names.push_back(RTrim(row.name.str()));
  EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
  SET_ORDER_TO(1);
  EXPECT_NE(IndexFileName(1).find("N.IND"), std::string::npos);
  EXPECT_NE(IndexFileName(3).find("K.IND"), std::string::npos);

  ASSERT_TRUE(Zap());
  CloseAreaIndexes(1);
  for (const char* file : {"N.IND", "D.IND", "K.IND"}) {
    const IndFile f = ReadInd(file);
    EXPECT_EQ(f.header.record_count, 0) << file;
    EXPECT_EQ(f.nodes.size(), 1u) << file;
    EXPECT_EQ(f.nodes[0].recno(), 0) << file;
  }
}

// REINDEX ends by choosing the remembered order again, order 1 included, which
// brings the controlling index back to the table's record: an open that ran
// over hidden records to the last key leaves no end mark behind, so a later
// change of order keeps the table where it stands.
TEST_F(MaintainTest, ReindexInOrderOneSyncsTheControllingIndex) {
  MakeTable({"A", "B"});
  Index_On(NameKey(), "N");
  Index_On(CodeKey(), "K");
  for (long r = 1; r <= 2; ++r) {
    GO(r);
    DeleteRecord();
  }
  SetDeleted(true);
  Set_Index_To(NameKey(), "N", 1);
  Set_Index_To(CodeKey(), "K", 2);
  REINDEX();
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  EXPECT_EQ(RecNo(), 2);
  SET_ORDER_TO(2);
  EXPECT_EQ(RecNo(), 2);
  EXPECT_FALSE(Eof());
  SetDeleted(false);
}

// Keys of the table in index order, ties in any order: (key, recno) sorted.
std::vector<std::pair<std::string, int32_t>> Sorted(std::vector<Entry> walk) {
  std::vector<std::pair<std::string, int32_t>> out;
  for (const auto& e : walk) out.emplace_back(e.key, e.recno);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(MaintainTest, RandomAppendsAndReplacesKeepEveryInvariant) {
  MakeTable({});
  const KeyMaker two = [] { return row.name.str().substr(0, 2) + PadRight(row.code.str(), 4); };
  Index_On(NameKey(), "N");
  Index_On(CodeKey(), "K DESCENDING");
  Index_On(two, "P");
  Set_Index_To(NameKey(), "N", 1);
  Set_Index_To(CodeKey(), "K DESCENDING", 2);
  Set_Index_To(two, "P", 3);
  std::mt19937 rng(20240611);
  auto name = [&] { return std::string(1, char('A' + rng() % 6)) + char('A' + rng() % 3); };
  auto code = [&] { return std::to_string(rng() % 9); };
  std::vector<std::pair<std::string, std::string>> table;  // the rows as written
  struct Ix {
    const char* file;
    std::function<std::string(const std::pair<std::string, std::string>&)> key;
  } ixs[] = {
      {"N.IND", [](const auto& r) { return PadRight(r.first, 8); }},
      {"K.IND", [](const auto& r) { return ind::ComplementBytes(PadRight(r.second, 4)); }},
      {"P.IND",
       [](const auto& r) { return PadRight(r.first, 8).substr(0, 2) + PadRight(r.second, 4); }},
  };
  auto check = [&](const char* when) {
    CloseAreaIndexes(1);
    for (const auto& ix : ixs) {
      const IndFile f = ReadInd(ix.file);
      ASSERT_EQ(f.problem, "") << ix.file << " " << when;
      ASSERT_EQ(f.header.record_count, static_cast<int32_t>(table.size()));
      std::vector<Entry> expected;
      for (size_t r = 0; r < table.size(); ++r)
        expected.push_back({static_cast<int32_t>(r + 1), ix.key(table[r])});
      ASSERT_EQ(Sorted(f.walk), Sorted(expected)) << ix.file << " " << when;
      for (size_t i = 1; i < f.walk.size(); ++i) ASSERT_LE(f.walk[i - 1].key, f.walk[i].key);
    }
    Set_Index_To(NameKey(), "N", 1);
    Set_Index_To(CodeKey(), "K DESCENDING", 2);
    Set_Index_To(two, "P", 3);
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  };
  for (int batch = 0; batch < 12; ++batch) {
    for (int op = 0; op < 250; ++op) {
      if (table.empty() || rng() % 3 != 0) {
        table.emplace_back(name(), code());
        AppendName(table.back().first, table.back().second);
      } else {
        const long r = 1 + rng() % table.size();
        GO(r);
        ASSERT_EQ(RecNo(), r);
        auto& t = table[r - 1];
        if (rng() % 2) t.first = name();
        if (rng() % 2) t.second = code();
        row.name = t.first;
        row.code = t.second;
        ASSERT_TRUE(REPLACE()) << ErrorMessage();
      }
      ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    }
    check(("batch " + std::to_string(batch)).c_str());
  }
  // A fresh build lists the same records in the same key order.
  CloseAreaIndexes(1);
  const IndFile kept = ReadInd("N.IND");
  Index_On(NameKey(), "FRESH");
  const IndFile fresh = ReadInd("FRESH.IND");
  EXPECT_EQ(Sorted(kept.walk), Sorted(fresh.walk));
  for (size_t i = 0; i < kept.walk.size(); ++i) EXPECT_EQ(kept.walk[i].key, fresh.walk[i].key);
}

// The keys an append inserts are the record's saved keys: a REPLACE right
// after the append (no move in between) finds the old key in every index and
// moves it, and so does a second REPLACE after the first.
TEST_F(MaintainTest, ReplacesRightAfterAnAppendMoveTheKeyInEveryIndex) {
  MakeTable({});
  Index_On(NameKey(), "N");
  Index_On(CodeKey(), "K DESCENDING");
  Set_Index_To(NameKey(), "N", 1);
  Set_Index_To(CodeKey(), "K DESCENDING", 2);
  std::vector<std::pair<std::string, std::string>> table;
  for (int i = 0; i < 60; ++i) {
    table.emplace_back(std::string(1, char('A' + (i * 7) % 13)), std::to_string(i % 5));
    AppendName(table.back().first, table.back().second);
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    auto& t = table.back();
    if (i % 2 == 0) {
      t.first = std::string(1, char('a' + (i * 5) % 11));
      row.name = t.first;
      ASSERT_TRUE(REPLACE()) << ErrorMessage();
    }
    if (i % 3 == 0) {
      t.second = std::to_string(9 - i % 4);
      row.code = t.second;
      ASSERT_TRUE(REPLACE()) << ErrorMessage();
    }
  }
  CloseAreaIndexes(1);
  const struct {
    const char* file;
    std::function<std::string(const std::pair<std::string, std::string>&)> key;
  } ixs[] = {
      {"N.IND", [](const auto& r) { return PadRight(r.first, 8); }},
      {"K.IND", [](const auto& r) { return ind::ComplementBytes(PadRight(r.second, 4)); }},
  };
  for (const auto& ix : ixs) {
    const IndFile f = ReadInd(ix.file);
    ASSERT_EQ(f.problem, "") << ix.file;
    std::vector<Entry> expected;
    for (size_t r = 0; r < table.size(); ++r)
      expected.push_back({static_cast<int32_t>(r + 1), ix.key(table[r])});
    EXPECT_EQ(Sorted(f.walk), Sorted(expected)) << ix.file;
  }
}

// An area whose indexes are all closed keeps nothing of the last append's
// saved keys: moves there make no keys, and once the index is open again a
// REPLACE of the record appended before the close moves its key.
TEST_F(MaintainTest, MovesWithoutAnIndexLeaveNoSavedKeysBehind) {
  MakeTable({"B", "D"});
  Index_On(NameKey(), "N");
  Set_Index_To(NameKey(), "N", 1);
  AppendName("F");
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  Set_Index_To(NameKey(), "", 1);
  ASSERT_EQ(CurrentOrder(), 0);
  ASSERT_TRUE(GoTop());
  ASSERT_TRUE(SKIP(2));
  ASSERT_EQ(RecNo(), 3);
  Set_Index_To(NameKey(), "N", 1);
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  ASSERT_TRUE(GO(3));
  Rename("A");
  CloseAreaIndexes(1);
  const IndFile f = ReadInd("N.IND");
  ASSERT_EQ(f.problem, "");
  EXPECT_EQ(Sorted(f.walk), Sorted({{1, Name8("B")}, {2, Name8("D")}, {3, Name8("A")}}));
}

}  // namespace
}  // namespace dwx::test

namespace dwx::test {
namespace {

// The same appends and replaces, once through a node cache of a few cells
// and once through one that holds every node: the files are identical byte
// for byte, and every node sits where a descent from the root puts it.
TEST_F(MaintainTest, SmallAndLargeNodeCachesWriteTheSameFiles) {
  auto run = [&](long cache_bytes,
                 const std::string& prefix) -> std::pair<std::string, std::string> {
    CloseDatabases();
    SetIndexCacheBytes(cache_bytes);
    MakeTable({});
    Index_On(NameKey(), prefix + "N");
    Index_On(CodeKey(), prefix + "K DESCENDING");
    Set_Index_To(NameKey(), prefix + "N", 1);
    Set_Index_To(CodeKey(), prefix + "K DESCENDING", 2);
    std::mt19937 rng(7);
    for (int i = 0; i < 1500; ++i) {
      if (i < 600) {
        AppendName(Str(i, 5), std::to_string(i % 4));  // ascending: a long right chain
      } else if (rng() % 4 != 0) {
        AppendName(Str(static_cast<long>(rng() % 700), 5), std::to_string(rng() % 5));
      } else {
        GO(1 + rng() % RecCount());
        row.name = Str(static_cast<long>(rng() % 700), 5);
        row.code = std::to_string(rng() % 5);
        EXPECT_TRUE(REPLACE()) << ErrorMessage();
      }
    }
    for (const char* key : {"00003", "00650", "9"}) FIND(key);
    CloseAreaIndexes(1);
    SetIndexCacheBytes(ind::kDefaultCacheBytes);
    return std::make_pair(Bytes(prefix + "N.IND"), Bytes(prefix + "K.IND"));
  };
  const auto small = run(0, "S");
  const auto large = run(64L << 20, "F");
  EXPECT_EQ(small.first, large.first);
  EXPECT_EQ(small.second, large.second);
  EXPECT_EQ(ReadInd("FN.IND").problem, "");
  EXPECT_EQ(ReadInd("FK.IND").problem, "");
}

}  // namespace
}  // namespace dwx::test

namespace dwx::test {
namespace {

// Keys that ascend within each of forty prefixes, the prefixes in random
// order (as a group code and a name followed by a record number do), make
// one chain a prefix, whose last node later insertions start from. The same
// appends and replaces with the memory for that table in the budget, with the
// budget too short for it but the table in cells the node cache gives up, and
// with neither: the files are identical byte for byte, with keys of one cell
// and of two, and with equal keys in a descending index.
TEST_F(MaintainTest, ChainsOfAscendingKeysGiveTheSameFilesWithAndWithoutInsertionPoints) {
  const KeyMaker wide = [] { return PadRight(row.name.str(), 60); };
  enum Room { kBudget, kCells, kNone };
  auto run = [&](Room room, const std::string& prefix) -> std::vector<std::string> {
    CloseDatabases();
    MakeTable({});
    const char* files[] = {"N", "W", "K DESCENDING"};
    const KeyMaker keys[] = {NameKey(), wide, CodeKey()};
    for (int i = 0; i < 3; ++i) Index_On(keys[i], prefix + files[i]);
    const long closed = MemAvail();
    // What the budget has beyond the node cache's reserve goes, before the
    // cache is made (so that no index gets its table of points) or after it
    // (the tables then take cells of the cache).
    const bool squeezed = room != kBudget;
    long taken = 0;
    if (room == kNone) {
      taken = MemAvail() - 256 * 1024;
      EXPECT_TRUE(MemCharge(taken));
    }
    for (int i = 0; i < 3; ++i) Set_Index_To(keys[i], prefix + files[i], i + 1);
    const long cells = ind::CacheCells();
    if (room == kCells) {
      taken = MemAvail() - 256 * 1024;
      EXPECT_TRUE(MemCharge(taken));
    }
    const long before = MemAvail();
    std::mt19937 rng(11);
    long counter = 0;
    auto name = [&] { return Str(static_cast<long>(rng() % 40), 3) + Str(++counter, 5); };
    for (int i = 0; i < 4000; ++i) {
      if (i < 500 || rng() % 12 != 0) {
        AppendName(name(), std::to_string(rng() % 7));
      } else {
        // A replace deletes a node: the points are forgotten and made anew.
        GO(1 + rng() % RecCount());
        row.name = name();
        EXPECT_TRUE(REPLACE()) << ErrorMessage();
      }
      EXPECT_EQ(ErrorCode(), 0) << ErrorMessage();
    }
    // The tables of points are charged to the budget as far as it has room
    // for them, else they take 2,048 cells each of the cache (N and W have
    // chains; the cache gives up an eighth of its cells at most).
    if (room == kBudget) {
      EXPECT_LE(MemAvail(), before - 128 * 1024);
    } else {
      EXPECT_EQ(MemAvail(), before);
    }
    if (room == kCells) {
      EXPECT_GT(cells, 16 * 1024);
      EXPECT_LE(ind::CacheCells(), cells - 2048);
    } else if (room == kNone) {
      EXPECT_EQ(ind::CacheCells(), cells);
    }
    for (const char* key : {"  7", " 39000", "9"}) FIND(key);
    CloseAreaIndexes(1);
    if (squeezed) MemRelease(taken);
    EXPECT_EQ(MemAvail(), closed) << "the points' room goes back with its index";
    std::vector<std::string> bytes;
    for (const char* file : {"N.IND", "W.IND", "K.IND"}) {
      EXPECT_EQ(ReadInd(prefix + file).problem, "") << prefix << file;
      bytes.push_back(Bytes(prefix + file));
    }
    return bytes;
  };
  const auto with = run(kBudget, "P");
  const auto in_cells = run(kCells, "R");
  const auto without = run(kNone, "Q");
  ASSERT_EQ(with.size(), without.size());
  ASSERT_EQ(with.size(), in_cells.size());
  for (size_t i = 0; i < with.size(); ++i) {
    EXPECT_EQ(with[i], without[i]) << "index " << i;
    EXPECT_EQ(with[i], in_cells[i]) << "index " << i;
  }
}

// The cells the node cache gives up for tables of points go to the indexes
// in use: two tables' chained indexes, appended to in turn, take the slots
// from the other table's once those have gone unused for a while, and give
// them back the same way. The files are those of the same appends with no
// points at all.
TEST_F(MaintainTest, CellsForPointsPassToTheIndexesInUse) {
  const KeyMaker wide = [] { return PadRight(row.name.str(), 60); };
  const KeyMaker keys[] = {NameKey(), wide};
  auto has_room = [](int area, int slot) {
    return ind::CacheRoom(*ind::AreaState(area).active[slot], 0, 0) != nullptr;
  };
  auto run = [&](bool points, const std::string& prefix) -> std::vector<std::string> {
    CloseDatabases();
    for (int area : {1, 2}) {
      Select(area);
      const std::string table = prefix + std::to_string(area);
      EXPECT_TRUE(CreateDbf(table + ".DBF", {{"NAME", 'C', 8, 0}, {"CODE", 'C', 4, 0}}));
      EXPECT_TRUE(USE(table + ".DBF", &row, sizeof row)) << ErrorMessage();
      for (int i = 0; i < 2; ++i) Index_On(keys[i], table + "I" + std::to_string(i));
    }
    // Without points the budget is short before the cache is made, with
    // them only after it.
    long taken = 0;
    if (!points) {
      taken = MemAvail() - 256 * 1024;
      EXPECT_TRUE(MemCharge(taken));
    }
    for (int area : {1, 2}) {
      Select(area);
      const std::string table = prefix + std::to_string(area);
      for (int i = 0; i < 2; ++i) Set_Index_To(keys[i], table + "I" + std::to_string(i), i + 1);
    }
    if (points) {
      taken = MemAvail() - 256 * 1024;
      EXPECT_TRUE(MemCharge(taken));
    }
    std::mt19937 rng(12);
    long counter = 0;
    auto append = [&](int area, int n) {
      Select(area);
      for (int i = 0; i < n; ++i) {
        AppendName(Str(static_cast<long>(rng() % 40), 3) + Str(++counter, 5));
        EXPECT_EQ(ErrorCode(), 0) << ErrorMessage();
      }
    };
    append(1, 3000);
    if (points) {
      EXPECT_TRUE(has_room(1, 1) && has_room(1, 2));
    }
    append(2, 6000);
    if (points) {
      EXPECT_TRUE(has_room(2, 1) && has_room(2, 2));
      EXPECT_FALSE(has_room(1, 1) || has_room(1, 2));
    }
    append(1, 6000);
    if (points) {
      EXPECT_TRUE(has_room(1, 1) && has_room(1, 2));
      EXPECT_FALSE(has_room(2, 1) || has_room(2, 2));
    }
    CloseDatabases();
    MemRelease(taken);
    std::vector<std::string> bytes;
    for (const char* file : {"1I0.IND", "1I1.IND", "2I0.IND", "2I1.IND"}) {
      EXPECT_EQ(ReadInd(prefix + file).problem, "") << prefix << file;
      bytes.push_back(Bytes(prefix + file));
    }
    return bytes;
  };
  const auto with = run(true, "P");
  const auto without = run(false, "Q");
  ASSERT_EQ(with.size(), without.size());
  for (size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i], without[i]) << "index " << i;
}

}  // namespace
}  // namespace dwx::test
