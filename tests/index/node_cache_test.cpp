// The node cache the open indexes share: an index many times larger than the
// cache is built, appended to in every key order, rewritten, searched and
// walked with the same results and the same file bytes as with a cache that
// holds every node; written nodes reach the file when asked, and a failed
// write-back is reported with the file's name.
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "index/cache.h"
#include "index/engine.h"
#include "support/fixture.h"
#include "toolkit/error.h"
#include "toolkit/host_io_testing.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

using NodeCacheTest = IndexTest;

std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Outcome {
  std::vector<std::string> seen;  // what every search and walk showed
  std::vector<std::string> files;
  long cells = 0;  // the cache's size while the indexes were open
};

// Two indexes (names, and codes DESCENDING) built over the current table,
// then appends in ascending, descending and random key order,
// replaces that move keys (each a deletion and an insertion in both trees),
// records marked deleted, FINDs, near searches and walks both ways.
// With `lend`, the cache's room is lent (down to its least, in loans one
// within another) over the descending appends and taken back before the
// random ones.
Outcome Exercise(long cache_bytes, const std::string& prefix, bool lend = false) {
  Outcome out;
  SetIndexCacheBytes(cache_bytes);
  std::mt19937 rng(6);
  auto look = [&](const std::string& what) {
    out.seen.push_back(what + " " + std::to_string(Found()) + " " + std::to_string(RecNo()) + " " +
                       std::to_string(Eof()) + " " + std::to_string(ErrorCode()) + " " +
                       row.name.str());
  };
  const std::string n = prefix + "N";
  const std::string k = prefix + "K DESCENDING";
  Index_On(NameKey(), n);
  Index_On(CodeKey(), k);
  Set_Index_To(NameKey(), n, 1);
  Set_Index_To(CodeKey(), k, 2);
  out.cells = ind::CacheCells();
  auto append = [&](const std::string& name, long code) {
    ClearRecord();
    row.name = name;
    row.code = Str(code, 4);
    Append();
  };
  for (int i = 0; i < 700; ++i) append("C" + Str(i, 7), i % 13);  // ascending
  if (lend) {
    // A loan within a larger one: the pool stays at the smaller size until
    // the outer loan ends.
    EXPECT_TRUE(LendIndexCacheRoom(64L << 10));
    const long outer = ind::CacheCells();
    EXPECT_LT(outer, 1100);
    EXPECT_TRUE(LendIndexCacheRoom(0));
    EXPECT_EQ(ind::CacheCells(), ind::kMinCells);
    for (int i = 0; i < 350; ++i) append("A" + Str(9999 - i, 7), i % 7);  // descending
    EXPECT_TRUE(TakeBackIndexCacheRoom());
    EXPECT_EQ(ind::CacheCells(), ind::kMinCells);
    EXPECT_TRUE(LendIndexCacheRoom(1L << 20));  // asks for no less than it has
    EXPECT_EQ(ind::CacheCells(), ind::kMinCells);
    EXPECT_TRUE(TakeBackIndexCacheRoom());
    for (int i = 350; i < 700; ++i) append("A" + Str(9999 - i, 7), i % 7);
    EXPECT_TRUE(TakeBackIndexCacheRoom());
    EXPECT_GT(ind::CacheCells(), 3200);  // every node again
  } else {
    for (int i = 0; i < 700; ++i) append("A" + Str(9999 - i, 7), i % 7);  // descending
  }
  for (int i = 0; i < 700; ++i) append("B" + Str(static_cast<long>(rng() % 100000), 7), i);
  for (int i = 0; i < 300; ++i) {
    GO(1 + static_cast<long>(rng() % RecCount()));
    row.name = (rng() % 2 ? "A" : "D") + Str(static_cast<long>(rng() % 10000), 7);
    row.code = Str(static_cast<long>(rng() % 50), 4);
    REPLACE();
    if (i % 3 == 0) DeleteRecord();
  }
  SetDeleted(true);
  for (const char* key : {"A", "A0009", "B", "B0050", "C0000699", "C07", "D", "Z", "\xFF"}) {
    FIND(key);
    look(std::string("FIND ") + key);
    SKIP(-1);
    look("back");
    SeekVisible(key);
    look(std::string("seek ") + key);
    ind::Area& area = ind::CurrentAreaState();
    ind::Search(area, 1, key, {true, true, true});
    look("near " + std::to_string(area.active[1]->cur->own()));
  }
  long steps = 0;
  for (GoTop(); !Eof(); SKIP(1)) ++steps;
  look("forward " + std::to_string(steps));
  steps = 0;
  for (GoBottom(); !Bof(); SKIP(-1)) ++steps;
  look("back " + std::to_string(steps));
  SET_ORDER_TO(2);
  steps = 0;
  for (GoTop(); !Eof(); SKIP(1)) ++steps;
  look("codes " + std::to_string(steps));
  SetDeleted(false);
  look(ErrorMessage());
  CloseDatabases();
  SetIndexCacheBytes(ind::kDefaultCacheBytes);
  out.files = {Bytes(prefix + "N.IND"), Bytes(prefix + "K.IND")};
  return out;
}

// Index `name`, just built, opened through a cache of `cache_bytes`, with the
// nodes written through the cache noted: a node's expected bytes are those
// last written, else the built file's.
struct NodesThroughCache {
  NodesThroughCache(const std::string& name, long cache_bytes) : before(Bytes(name + ".IND")) {
    SetIndexCacheBytes(cache_bytes);
    Set_Index_To(NameKey(), name, 1);
    h = ind::CurrentAreaState().active[1];
    S = static_cast<size_t>(h->S);
    count = static_cast<int32_t>(before.size() / S);
  }
  std::string Expect(int32_t n) const {
    const auto it = written.find(n);
    return it != written.end() ? it->second : before.substr(static_cast<size_t>(n) * S, S);
  }
  const std::string before;
  ind::Handle* h = nullptr;
  size_t S = 0;
  int32_t count = 0;
  std::map<int32_t, std::string> written;
};

TEST_F(NodeCacheTest, AnIndexFarLargerThanTheCacheGivesTheSameFilesAndPositions) {
  const auto run = [this](long cache_bytes, const std::string& prefix, bool lend = false) {
    MakeTable({});
    std::mt19937 rng(5);
    for (int i = 0; i < 800; ++i)
      AppendName("B" + Str(static_cast<long>(rng() % 100000), 7), Str(i % 31, 4));
    return Exercise(cache_bytes, prefix, lend);
  };
  const Outcome small = run(0, "S");
  const Outcome large = run(64L << 20, "L");
  // The room lent away in the middle and taken back: the same again.
  const Outcome lent = run(64L << 20, "M", true);
  EXPECT_EQ(lent.seen, large.seen);
  EXPECT_EQ(lent.files, large.files);
  EXPECT_EQ(small.cells, ind::kMinCells);
  EXPECT_GT(large.cells, 3200);  // every node of both files
  ASSERT_EQ(small.seen.size(), large.seen.size());
  for (size_t i = 0; i < small.seen.size(); ++i) EXPECT_EQ(small.seen[i], large.seen[i]) << i;
  EXPECT_EQ(small.files, large.files);
  EXPECT_EQ(small.files[0].size(), 2901u * 29);  // 2,900 nodes in a cache of 16 cells
  EXPECT_EQ(ReadInd("LN.IND").problem, "");
  EXPECT_EQ(ReadInd("LK.IND").problem, "");
}

// Written nodes (newer than the file) and clean ones mix in a cache of 16
// cells while the nodes around them are read, as a read of a node with its
// neighbours would bring them: every node read shows its newest bytes, and the
// file ends with the written nodes and the rest unchanged, with a cache of 16
// cells as with one that holds every node.
TEST_F(NodeCacheTest, ReadsAroundWrittenNodesShowTheirNewerBytes) {
  const auto run = [this](long cache_bytes, const std::string& name) {
    MakeTable({});
    std::mt19937 rng(9);
    for (int i = 0; i < 600; ++i) AppendName("B" + Str(static_cast<long>(rng() % 100000), 7));
    Index_On(NameKey(), name);
    NodesThroughCache nodes(name, cache_bytes);
    ind::Handle& h = *nodes.h;
    const size_t S = nodes.S;
    const int32_t count = nodes.count;
    auto& written = nodes.written;
    const std::string& before = nodes.before;
    const auto expect = [&nodes](int32_t n) { return nodes.Expect(n); };
    const auto get = [&](int32_t n) {
      const uint8_t* bytes = ind::CacheGet(h, n);
      EXPECT_NE(bytes, nullptr) << n;
      const std::string got = bytes != nullptr ? std::string(bytes, bytes + S) : "";
      EXPECT_EQ(got, expect(n)) << "node " << n;
    };
    for (int32_t m = 2; m + 200 < count; m += 7) {
      std::string node = expect(m);
      node[S - 1] = static_cast<char>(node[S - 1] ^ 0x5A);
      written[m] = node;
      EXPECT_TRUE(ind::CachePut(h, m, reinterpret_cast<const uint8_t*>(node.data())));
      for (const int32_t near : {m + 1, m - 1, m + 3, m + 200, m + 2}) get(near);
      for (int32_t back = std::max(1, m - 30); back <= m; ++back) get(back);
    }
    EXPECT_TRUE(ind::CacheFlush(h));
    const long cells = ind::CacheCells();
    CloseDatabases();
    SetIndexCacheBytes(ind::kDefaultCacheBytes);
    const std::string after = Bytes(name + ".IND");
    EXPECT_EQ(after.size(), before.size());
    for (int32_t n = 1; n < count; ++n)
      EXPECT_EQ(after.substr(static_cast<size_t>(n) * S, S), expect(n)) << "node " << n;
    EXPECT_GT(written.size(), 50u);
    return std::make_pair(cells, after);
  };
  const auto small = run(0, "S");
  const auto large = run(64L << 20, "L");
  EXPECT_EQ(small.first, ind::kMinCells);
  EXPECT_GT(large.first, 600);
  EXPECT_EQ(small.second, large.second);
}

// Runs of reads in node order (which read a missed node's block at once)
// between written nodes, through pools of several sizes: making room for a
// block's nodes may write back and forget a written neighbour, which must then
// not come back with the older bytes the block read holds.
TEST_F(NodeCacheTest, ABlockReadNeverBringsBackAWrittenNeighboursOlderBytes) {
  for (const long cache_bytes : {0L, 4L << 10, 8L << 10, 16L << 10, 32L << 10}) {
    MakeTable({});
    std::mt19937 fill(3);
    for (int i = 0; i < 1500; ++i) AppendName("B" + Str(static_cast<long>(fill() % 100000), 7));
    Index_On(NameKey(), "W");
    NodesThroughCache nodes("W", cache_bytes);
    ind::Handle& h = *nodes.h;
    const size_t S = nodes.S;
    const int32_t count = nodes.count;
    auto& written = nodes.written;
    const auto expect = [&nodes](int32_t n) { return nodes.Expect(n); };
    std::mt19937 rng(static_cast<unsigned>(cache_bytes) + 11);
    long wrong = 0;
    for (int round = 0; round < 400 && wrong == 0; ++round) {
      for (int w = 0; w < 6; ++w) {
        const auto m = static_cast<int32_t>(1 + rng() % static_cast<unsigned>(count - 1));
        std::string node = expect(m);
        node[S - 1] = static_cast<char>(node[S - 1] ^ (1 + round % 200));
        written[m] = node;
        ASSERT_TRUE(ind::CachePut(h, m, reinterpret_cast<const uint8_t*>(node.data())));
      }
      const auto start = static_cast<int32_t>(1 + rng() % static_cast<unsigned>(count - 1));
      const int32_t length = 20 + static_cast<int32_t>(rng() % 150);
      for (int32_t n = start; n < std::min(count, start + length); ++n) {
        const uint8_t* bytes = ind::CacheGet(h, n);
        ASSERT_NE(bytes, nullptr) << n;
        if (std::string(bytes, bytes + S) != expect(n)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "cache of " << ind::CacheCells() << " cells";
    EXPECT_TRUE(ind::CacheFlush(h));
    CloseDatabases();
    const std::string after = Bytes("W.IND");
    for (int32_t n = 1; n < count; ++n)
      EXPECT_EQ(after.substr(static_cast<size_t>(n) * S, S), expect(n))
          << "node " << n << ", cache of " << cache_bytes << " bytes";
  }
  SetIndexCacheBytes(ind::kDefaultCacheBytes);
}

// A walk in key order through a small cache misses node after node near the
// one before, and then reads their block at once: the walk sees every record,
// in far fewer reads than nodes, and a read that fails, alone or of a block,
// is reported with the index's name on the step that needed it.
TEST_F(NodeCacheTest, AWalkReadsNeighbouringNodesInBlocksAndReportsAFailedRead) {
  MakeTable({});
  std::mt19937 rng(4);
  for (int i = 0; i < 2000; ++i) AppendName("B" + Str(static_cast<long>(rng() % 100000), 7));
  Index_On(NameKey(), "W");
  SetIndexCacheBytes(32 * 1024);  // 364 cells for 2,000 nodes
  Set_Index_To(NameKey(), "W", 1);
  ASSERT_TRUE(hostio::SetFaults(""));
  std::set<long> seen = {FindFirstRec()};
  for (int i = 1; i < 2000; ++i) seen.insert(FindNextRec());
  EXPECT_EQ(ErrorCode(), 0);
  EXPECT_EQ(seen.size(), 2000u);
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), 2000);
  EXPECT_LT(hostio::CallCount(hostio::Call::kRead), 2000 / 10);
  for (const char* fault : {"read:1:EIO", "read:2:EIO", "read:3+:EIO"}) {
    SCOPED_TRACE(fault);
    ClearError();
    FindFirstRec();
    ASSERT_EQ(ErrorCode(), 0);
    ASSERT_TRUE(hostio::SetFaults(fault));
    for (int i = 1; i < 2000 && ErrorCode() == 0; ++i) FindNextRec();
    EXPECT_EQ(ErrorMessage(), "Error reading index file: " + IndexFileName(1));
    ASSERT_TRUE(hostio::SetFaults(""));
  }
  ClearError();
  CloseDatabases();
  SetIndexCacheBytes(ind::kDefaultCacheBytes);
  EXPECT_EQ(ReadInd("W.IND").problem, "");
}

TEST_F(NodeCacheTest, FlushWritesTheNodesAndTheHeaderWaitsForTheClose) {
  MakeTable({"A", "B"});
  Index_On_Open(NameKey(), "T");
  const std::string before = Bytes("T.IND");
  for (int i = 0; i < 50; ++i) AppendName("C" + Str(i, 3));
  EXPECT_EQ(Bytes("T.IND"), before);  // still in the cache
  ASSERT_TRUE(FlushIndexes());
  const IndFile flushed = ReadInd("T.IND");
  EXPECT_EQ(flushed.size, 53L * 29);
  EXPECT_EQ(flushed.header.record_count, 2);  // the header is written on close
  CloseAreaIndexes(1);
  const IndFile closed = ReadInd("T.IND");
  EXPECT_EQ(closed.header.record_count, 52);
  EXPECT_EQ(closed.problem, "");
  EXPECT_EQ(closed.walk.size(), 52u);
}

// A write-back that fails is reported with the index's name on the
// operation that caused it: the append that needed the place, the close.
TEST_F(NodeCacheTest, AFailedWriteBackIsReportedWithTheFileName) {
  MakeTable({"A", "B"});
  SetIndexCacheBytes(0);
  Index_On_Open(NameKey(), "T");
  ASSERT_TRUE(hostio::SetFaults("write:1+:ENOSPC"));
  bool failed = false;
  for (int i = 0; i < 40 && !failed; ++i) {
    AppendName("C" + Str(i, 3));
    failed = ErrorCode() != 0;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(ErrorMessage(), "Error writing index file: " + IndexFileName(1));
  const std::string name = IndexFileName(1);
  ClearError();
  CloseAreaIndexes(1);
  EXPECT_EQ(ErrorMessage(), "Error writing index file: " + name);
  ASSERT_TRUE(hostio::SetFaults(""));
  SetIndexCacheBytes(ind::kDefaultCacheBytes);
  // The header kept its old count: the index is refused and rebuilt.
  ClearError();
  Set_Index_To(NameKey(), "T", 1);
  EXPECT_EQ(ErrorCode(), 222);
}

}  // namespace
}  // namespace dwx::test
