// Building index files: node numbering, ties, ends, options, sort paging.
#include "index/build.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "index/cache.h"
#include "index/errors.h"
#include "index/sort.h"
#include "index/spec.h"
#include "support/fixture.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/host_io_testing.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

using BuildTest = IndexTest;

std::vector<int32_t> RecnosInFileOrder(const IndFile& f) {
  std::vector<int32_t> out;
  for (const auto& n : f.nodes) out.push_back(n.recno());
  return out;
}

TEST_F(BuildTest, NodesAreNumberedLeftSubtreeFirst) {
  struct Case {
    std::vector<std::string> names;
    std::vector<int32_t> recnos_in_file_order;
  } cases[] = {
      {{"1", "2", "3"}, {2, 1, 3}},
      {{"1", "2", "3", "4", "5", "6", "7"}, {4, 2, 6, 1, 3, 5, 7}},
      {{"B", "A", "B"}, {1, 2, 3}},  // sorted A(2) B(1) B(3); the run of B starts at node 1
      {{"X", "X"}, {1, 2}},
  };
  for (const auto& c : cases) {
    CloseDatabases();
    MakeTable(c.names);
    Index_On(NameKey(), "T");
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    const IndFile f = ReadInd("T.IND");
    EXPECT_EQ(f.problem, "");
    EXPECT_EQ(RecnosInFileOrder(f), c.recnos_in_file_order);
    EXPECT_EQ(f.size, static_cast<long>(c.names.size() + 1) * 29);
  }
  // B A B: node 1 = B rec 1 with left child A (node 2) and right child B (node 3).
  const IndFile bab = [&] {
    CloseDatabases();
    MakeTable({"B", "A", "B"});
    Index_On(NameKey(), "T");
    return ReadInd("T.IND");
  }();
  EXPECT_EQ(bab.nodes[0].left(), 2);
  EXPECT_EQ(bab.nodes[0].right(), 3);
  EXPECT_EQ(bab.header.first, 2);
  EXPECT_EQ(bab.header.last, 3);
}

TEST_F(BuildTest, EmptyAndOneRecordTablesGiveTwoRecords) {
  MakeTable({});
  Index_On(NameKey(), "E.IND");
  IndFile f = ReadInd("E.IND");
  EXPECT_EQ(f.size, 2 * 29);
  EXPECT_EQ(f.header.mark, 0x5431);
  EXPECT_EQ(f.header.first, 0);
  EXPECT_EQ(f.header.last, 0);
  EXPECT_EQ(f.header.record_count, 0);
  EXPECT_EQ(f.nodes[0].recno(), 0);
  EXPECT_EQ(f.nodes[0].own(), 1);
  EXPECT_EQ(f.nodes[0].key(), std::string(8, '\0'));

  AppendName("ONLY");
  Index_On(NameKey(), "O.IND");
  f = ReadInd("O.IND");
  EXPECT_EQ(f.size, 2 * 29);
  EXPECT_EQ(f.header.first, 1);
  EXPECT_EQ(f.header.last, 1);
  EXPECT_EQ(f.header.record_count, 1);
  EXPECT_EQ(f.nodes[0].key(), Name8("ONLY"));
}

TEST_F(BuildTest, DescendingAndSoundexKeys) {
  MakeTable({"SMITH", "LEE", "PFISTER", "123 MAIN", "ASHCRAFT", "TYMCZAK"});
  Index_On(NameKey(), "S SOUNDEX");
  IndFile f = ReadInd("S.IND");
  EXPECT_EQ(f.header.key_length, 4);
  std::vector<std::string> keys;
  for (const auto& e : f.walk) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"1550", "A226", "L000", "P236", "S530", "T522"}));

  Index_On([] { return row.name.str().substr(0, 2); }, "D DESCENDING");
  f = ReadInd("D.IND");
  ASSERT_EQ(f.header.key_length, 2);
  // The first key in the file's order is the greatest name: TY.
  EXPECT_EQ(f.walk.front().key, ind::ComplementBytes("TY"));
  EXPECT_EQ(ind::ComplementBytes("AB"), "\xBE\xBD");
}

TEST_F(BuildTest, LowMemoryBuildPagesThroughTheTemporaryFile) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back(std::to_string((i * 7919) % 3000));
  MakeTable(names);
  bool seen_during = false;
  const long spare = MaxAvail() - 20000;
  ASSERT_TRUE(MemCharge(spare));
  Index_On(
      [&] {
        if (RecNo() == RecCount()) seen_during = FileExists(ind::kSortFileName);
        return PadRight(row.name.str(), 8);
      },
      "P");
  MemRelease(spare);
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  EXPECT_TRUE(seen_during);
  EXPECT_FALSE(FileExists(ind::kSortFileName));
  const IndFile paged = ReadInd("P.IND");
  EXPECT_EQ(paged.problem, "");

  Index_On(NameKey(), "Q");  // all pages in memory: the same file
  EXPECT_FALSE(FileExists(ind::kSortFileName));
  const IndFile whole = ReadInd("Q.IND");
  ASSERT_EQ(whole.nodes.size(), paged.nodes.size());
  for (size_t i = 0; i < whole.nodes.size(); ++i)
    EXPECT_EQ(std::memcmp(whole.nodes[i].b, paged.nodes[i].b, 29), 0) << i;
}

// The file the build must write, from the table's keys alone: sorted by key
// and then record number (unique below 65,536 records), node 1 over the
// middle of 1..N moved back to the start of its run of equal keys, children
// numbered left then right as each node is written, left subtree first.
std::vector<uint8_t> ReferenceNodes(const std::vector<std::string>& keys, int L) {
  const long n = static_cast<long>(keys.size());
  std::vector<std::pair<std::string, int32_t>> seq;
  for (long r = 1; r <= n; ++r) seq.emplace_back(keys[r - 1], static_cast<int32_t>(r));
  std::sort(seq.begin(), seq.end());
  const long S = L + 21;
  std::vector<uint8_t> out(static_cast<size_t>(n) * S);
  int32_t counter = 1;
  std::function<void(long, long, int32_t, int32_t)> build = [&](long low, long high, int32_t node,
                                                                int32_t parent) {
    if (low > high) return;
    long m = (low + high) / 2;
    while (m > low && seq[m - 2].first == seq[m - 1].first) --m;
    const int32_t left = m - 1 < low ? 0 : ++counter;
    const int32_t right = m + 1 > high ? 0 : ++counter;
    uint8_t* b = out.data() + static_cast<size_t>(node - 1) * S;
    ind::PutI32(b, seq[m - 1].second);
    ind::PutI32(b + 4, node);
    ind::PutI32(b + 8, right);
    ind::PutI32(b + 12, left);
    ind::PutI32(b + 16, parent);
    b[20] = static_cast<uint8_t>(L);
    std::memcpy(b + 21, seq[m - 1].first.data(), L);
    build(low, m - 1, left, node);
    build(m + 1, high, right, node);
  };
  build(1, n, 1, 0);
  return out;
}

// The nodes are written a window at a time; however the file is cut into
// windows, and whether the sort pages through its file or not, the bytes
// are those of the whole tree. The keys have long runs of equal values (one
// run longer than many windows) beside unique ones.
TEST_F(BuildTest, WindowedWriteGivesTheWholeTree) {
  std::vector<std::string> names;
  for (int i = 0; i < 6000; ++i) {
    const int v = (i * 7919) % 6000;
    names.push_back(v < 1500 ? "RUN" : v < 3000 ? std::to_string(v % 13) : std::to_string(v));
  }
  MakeTable(names);
  std::vector<std::string> keys;
  for (const auto& s : names) keys.push_back(Name8(s));
  const std::vector<uint8_t> expected = ReferenceNodes(keys, 8);
  const long whole = ind::BuildOptions{}.window_bytes;
  struct Case {
    long window_bytes;
    bool low_memory;
  } cases[] = {{29, false}, {3 * 29, true}, {1000 * 29 + 5, false}, {whole, true}, {whole, false}};
  for (const Case& c : cases) {
    const long spare = MaxAvail() - 20000;
    if (c.low_memory) {
      ASSERT_TRUE(MemCharge(spare));
    }
    ind::IndexOn(NameKey(), "W", {c.window_bytes});
    if (c.low_memory) MemRelease(spare);
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    const IndFile f = ReadInd("W.IND");
    EXPECT_EQ(f.problem, "");
    ASSERT_EQ(f.size, static_cast<long>(expected.size()) + 29) << c.window_bytes;
    std::vector<uint8_t> got;
    for (const auto& node : f.nodes) got.insert(got.end(), node.b, node.b + 29);
    EXPECT_TRUE(got == expected) << "window " << c.window_bytes << " low memory " << c.low_memory;
  }
}

std::string FileBytes(const std::string& name) {
  std::string out;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

using Path = ind::SortArray::Path;

// The names of a table of n records: unique ones (7,919 is prime to every
// count used), or names that repeat so that records r and r + 65,536 share
// their key and so their whole sort element.
std::vector<std::string> UniqueNames(int n) {
  std::vector<std::string> names;
  for (int r = 1; r <= n; ++r) names.push_back(std::to_string((static_cast<long>(r) * 7919) % n));
  return names;
}
std::vector<std::string> RepeatingNames(int n) {
  std::vector<std::string> names;
  for (int r = 1; r <= n; ++r) names.push_back("K" + std::to_string(r % 65536 % 97));
  return names;
}

// The sort first orders the keys by their bytes and falls back on the
// quicksort only where two sort elements are equal: either way the file is
// the one the quicksort alone gives, byte for byte, and for unique elements
// the reference tree of the keys.
TEST_F(BuildTest, FastSortAndFallBackGiveTheQuicksortsFile) {
  const KeyMaker first_letter = [] { return row.name.str().substr(0, 1); };
  struct Case {
    const char* what;
    std::vector<std::string> names;
    KeyMaker key_maker;
    Path path;
    bool unique;  // no two sort elements equal
  } cases[] = {
      {"empty table", {}, NameKey(), Path::kNone, true},
      {"one record", {"ONLY"}, NameKey(), Path::kNone, true},
      {"two equal keys", {"X", "X"}, NameKey(), Path::kInMemory, true},
      {"fewer than 65,536 records, runs of equal keys", RepeatingNames(5000), NameKey(),
       Path::kInMemory, true},
      {"spilled, merged", UniqueNames(50000), NameKey(), Path::kMerged, true},
      {"spilled, merged, runs of equal keys", RepeatingNames(50000), NameKey(), Path::kMerged,
       false},
      {"spilled, more than 65,536 unique keys", UniqueNames(70000), NameKey(), Path::kMerged, true},
      {"spilled, equal elements", RepeatingNames(70000), NameKey(), Path::kQuicksort, false},
      {"in memory, equal elements", RepeatingNames(70000), first_letter, Path::kQuicksort, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDatabases();
    MakeTable(c.names);
    Path path = Path::kNone;
    ind::BuildOptions fast;
    fast.sort_path = &path;
    ind::IndexOn(c.key_maker, "F", fast);
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    EXPECT_EQ(path, c.path);
    EXPECT_FALSE(FileExists(ind::kSortFileName));
    ind::BuildOptions quicksort;
    quicksort.fast_sort = false;
    ind::IndexOn(c.key_maker, "Q", quicksort);
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    const std::string bytes = FileBytes("F.IND");
    EXPECT_TRUE(bytes == FileBytes("Q.IND"));
    if (c.unique && c.names.size() > 1) {
      // (The reader's walk recurses: the chains of equal keys are left to
      // the comparison with the quicksort's file.)
      EXPECT_EQ(ReadInd("F.IND").problem, "");
      std::vector<std::string> keys;
      for (long r = 1; r <= static_cast<long>(c.names.size()); ++r) {
        ReadRecord(r);
        keys.push_back(c.key_maker());
      }
      const int L = static_cast<int>(keys[0].size());
      const std::vector<uint8_t> expected = ReferenceNodes(keys, L);
      EXPECT_TRUE(bytes.compare(L + 21, std::string::npos,
                                reinterpret_cast<const char*>(expected.data()),
                                expected.size()) == 0);
    }
  }
}

// A build whose keys outgrow the free budget borrows the node cache's room
// while it sorts and writes its tree (the cache keeps a few cells) and gives
// it back before it returns, whether it succeeds or fails; keys that fit
// leave the cache alone. A build of several holds one loan for all its
// builds, on threads or in turn. The files are the keys' trees throughout.
TEST_F(BuildTest, BuildsBorrowTheNodeCachesRoomAndGiveItBack) {
  long during = -1;  // the cache's cells as the last key is made
  const auto watching = [&](KeyMaker key_maker) -> KeyMaker {
    return [&during, key_maker] {
      if (RecNo() == RecCount()) during = ind::CacheCells();
      return key_maker();
    };
  };
  // An open index gives the cache its room: most of the budget.
  const auto open_other = [] {
    Index_On(NameKey(), "O");
    Set_Index_To(NameKey(), "O", 1);
    GO(1);
    return ind::CacheCells();
  };
  MakeTable(UniqueNames(300));
  long cells = open_other();
  ASSERT_GT(cells, 10000);
  Index_On(watching(NameKey()), "SMALL");
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  EXPECT_EQ(during, cells);  // no loan
  EXPECT_EQ(ind::CacheCells(), cells);

  // Keys of 60 bytes: more than the whole budget holds even with the loan.
  const int n = 50000;
  CloseDatabases();
  MakeTable(UniqueNames(n));
  const KeyMaker wide = [] { return PadRight(row.name.str(), 60); };
  std::vector<std::string> keys;
  for (long r = 1; r <= n; ++r) {
    ReadRecord(r);
    keys.push_back(wide());
  }
  const std::vector<uint8_t> expected = ReferenceNodes(keys, 60);
  const auto is_expected = [&](const std::string& file) {
    const std::string bytes = FileBytes(file);
    return bytes.size() == expected.size() + 81 &&
           bytes.compare(81, std::string::npos, reinterpret_cast<const char*>(expected.data()),
                         expected.size()) == 0;
  };
  cells = open_other();
  Path path = Path::kNone;
  ind::BuildOptions options;
  options.sort_path = &path;
  ind::IndexOn(watching(wide), "W", options);
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  EXPECT_EQ(path, Path::kMerged);
  EXPECT_LT(during, cells / 8);
  EXPECT_EQ(ind::CacheCells(), cells);
  EXPECT_TRUE(is_expected("W.IND"));

  // Failures: a key of the wrong length, the temporary file refused.
  const KeyMaker short_at_end = [&] {
    if (RecNo() == RecCount()) during = ind::CacheCells();
    return RecNo() == RecCount() ? std::string("X") : wide();
  };
  Index_On(short_at_end, "BAD");
  EXPECT_EQ(ErrorCode(), ind::kErrKeyLength);
  EXPECT_LT(during, cells / 8);
  EXPECT_EQ(ind::CacheCells(), cells);
  ASSERT_TRUE(hostio::SetFaults("create:2:EACCES"));  // the index file, then the sort's
  Index_On(wide, "BAD");
  ASSERT_TRUE(hostio::SetFaults(""));
  EXPECT_EQ(ErrorMessage(), "Failure sorting keys. [Index_On]");
  EXPECT_EQ(ind::CacheCells(), cells);
  ClearError();

  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "on threads" : "in turn");
    long first = -1;
    const KeyMaker first_watched = [&] {
      if (RecNo() == RecCount()) first = ind::CacheCells();
      return wide();
    };
    during = -1;
    bool together = false;
    ind::BuildOptions several;
    several.threads = threads;
    several.together = &together;
    GO(1);
    ind::IndexOnSeveral({{first_watched, "A"}, {watching(NameKey()), "B"}}, {}, several);
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    EXPECT_EQ(together, threads);
    EXPECT_LT(first, cells / 8);
    EXPECT_LT(during, cells / 8);  // in turn: the second build too
    EXPECT_EQ(ind::CacheCells(), cells);
    EXPECT_TRUE(is_expected("A.IND"));
  }
}

// A failed write or read of the temporary file, or its creation, ends the
// build with the sort's own message, whichever step of the sort it hits;
// the temporary file is gone afterwards. The calls are counted on a clean
// build: those after the last key is made belong to the sort and the tree's
// writing, up to the finish (the two walks from the root and the header),
// whose failures end the program and are left out.
TEST_F(BuildTest, FailuresOfTheTemporaryFileAreReported) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    Path path;
  } cases[] = {
      {"merged", UniqueNames(50000), Path::kMerged},
      {"fallen back", RepeatingNames(70000), Path::kQuicksort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseDatabases();
    MakeTable(c.names);
    long reads_before = 0, writes_before = 0;
    const KeyMaker counting = [&] {
      if (RecNo() == RecCount()) {
        reads_before = hostio::CallCount(hostio::Call::kRead);
        writes_before = hostio::CallCount(hostio::Call::kWrite);
      }
      return PadRight(row.name.str(), 8);
    };
    ind::IndexOn(NameKey(), "E", {});  // the table's buffer as each build below finds it
    ASSERT_TRUE(hostio::SetFaults(""));
    Path path = Path::kNone;
    ind::BuildOptions options;
    options.sort_path = &path;
    ind::IndexOn(counting, "E", options);
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    ASSERT_EQ(path, c.path);
    const long reads = hostio::CallCount(hostio::Call::kRead);
    const long writes = hostio::CallCount(hostio::Call::kWrite);
    const std::string built = FileBytes("E.IND");
    long walk = 0;  // the finish's reads: node 1 and each step, left and right
    for (int side = 0; side < 2; ++side) {
      int32_t n = 1;
      while (n != 0) {
        ++walk;
        const uint8_t* node = reinterpret_cast<const uint8_t*>(built.data()) + n * 29;
        n = ind::GetI32(node + (side == 0 ? 12 : 8));
      }
    }
    struct Fault {
      std::string setting;
      std::vector<std::string> messages;
    };
    std::vector<Fault> faults = {{"create:2:EACCES", {"Failure sorting keys. [Index_On]"}}};
    const long sort_reads = reads - walk - reads_before;
    const long sort_writes = writes - 1 - writes_before;  // the header is the last
    ASSERT_GT(sort_reads, 0);
    ASSERT_GT(sort_writes, 0);
    const std::string index_write =
        "Error writing index file: " + ind::FullIndexName("E") + ". [Index_On]";
    for (long k = 1; k <= sort_reads; k += std::max(1L, sort_reads / 12))
      faults.push_back({"read:" + std::to_string(reads_before + k) + ":EIO",
                        {"Error reading sort page. [Index_On]"}});
    faults.push_back({"read:" + std::to_string(reads_before + sort_reads) + ":EIO",
                      {"Error reading sort page. [Index_On]"}});
    for (long k = 1; k <= sort_writes; k += std::max(1L, sort_writes / 12))
      faults.push_back({"write:" + std::to_string(writes_before + k) + ":ENOSPC",
                        {"Write error - disk full. [Index_On]", index_write}});
    faults.push_back({"write:" + std::to_string(writes_before + 1) + "+:ENOSPC",
                      {"Write error - disk full. [Index_On]"}});
    for (const Fault& f : faults) {
      SCOPED_TRACE(f.setting);
      ASSERT_TRUE(hostio::SetFaults(f.setting));
      ind::IndexOn(NameKey(), "E", {});
      ASSERT_TRUE(hostio::SetFaults(""));
      EXPECT_NE(ErrorCode(), 0);
      EXPECT_NE(std::find(f.messages.begin(), f.messages.end(), ErrorMessage()), f.messages.end())
          << ErrorMessage();
      EXPECT_FALSE(FileExists(ind::kSortFileName));
    }
    ClearError();
  }
}

// The fast sort against the quicksort on the same elements, through the
// whole array: in memory, spilled and merged, falling back where two
// elements are equal (in one sort, or only where runs meet), and where the
// memory for the order is short.
TEST(SortArrayTest, FastSortGivesTheQuicksortsSequence) {
  TempDir dir;
  struct Case {
    const char* what;
    int L;
    long n;
    long largest_block;
    std::function<std::string(long)> key;
    Path path;
    long short_of = 0;   // bytes of the budget left beside the pages
    bool turns = false;  // the record numbers descend over the last tenth
    long share = 0;      // the pages planned for a share of this size instead
  } cases[] = {
      {"in memory", 8, 5000, 600000, [](long r) { return Str(r * 37 % 5000, 8); }, Path::kInMemory},
      {"keys of one byte", 1, 20000, 600000, [](long r) { return std::string(1, char(r % 7)); },
       Path::kInMemory},
      {"keys longer than a word", 30, 3000, 600000,
       [](long r) { return std::string(24, 'A') + Str(r % 50, 6); }, Path::kInMemory},
      {"spilled and merged", 8, 20000, 30000, [](long r) { return Str(r * 7919 % 20000, 8); },
       Path::kMerged},
      {"spilled, many runs", 12, 40000, 9000,
       [](long r) { return Str(r % 300, 6) + Str(r * 13 % 40000, 6); }, Path::kMerged},
      {"equal in memory", 1, 70000, 600000,
       [](long r) { return std::string(1, char('0' + r % 2)); }, Path::kQuicksort},
      {"equal only across runs", 8, 70000, 30000, [](long r) { return Str(r % 65536, 8); },
       Path::kQuicksort},
      {"in memory, no memory for the order", 8, 5000, 600000,
       [](long r) { return Str(r * 37 % 5000, 8); }, Path::kQuicksort, 100000},
      {"spilled, no memory for the order", 8, 20000, 30000, [](long r) { return Str(r, 8); },
       Path::kQuicksort, 1000},
      {"spilled, record numbers out of order in later runs", 8, 20000, 30000,
       [](long r) { return Str(r * 7919 % 20000, 8); }, Path::kMerged, 0, true},
      {"spilled, out of order and equal across runs", 8, 80000, 30000,
       [](long r) { return Str(r % 65536, 8); }, Path::kQuicksort, 0, true},
      {"planned for a small share, many runs", 8, 60000, 0,
       [](long r) { return Str(r * 7919 % 60000, 8); }, Path::kMerged, 0, false, 40000},
      {"planned for a large share, pages of more than 576 KB", 8, 150000, 0,
       [](long r) { return Str(r * 7919 % 150000, 8); }, Path::kMerged, 0, false, 1500000},
      {"planned for a large share, equal across runs", 8, 70000, 0,
       [](long r) { return Str(r % 65536, 8); }, Path::kQuicksort, 0, false, 1500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> recnos[2];
    std::string keys[2];
    for (int pass = 0; pass < 2; ++pass) {
      const auto method =
          pass == 0 ? ind::SortArray::Method::kFast : ind::SortArray::Method::kQuicksort;
      const ind::SortGeometry g = c.share > 0 ? ind::SortArray::PlanShare(c.L, c.share, c.n)
                                              : ind::PlanSort(c.L, c.largest_block);
      if (c.share > ind::kSortMemoryCap * 2) {
        EXPECT_GT(static_cast<long>(g.buffers) * g.page_bytes, ind::kSortMemoryCap);
      }
      ind::SortArray array(g, "X.IND");
      ASSERT_TRUE(array.Allocate());
      // (The memory is short from before the adds: a spilled array's runs
      // are ordered as they fill.)
      long taken = 0;
      if (c.short_of > 0) {
        taken = MaxAvail() - c.short_of;
        ASSERT_TRUE(MemCharge(taken));
      }
      for (long r = 1; r <= c.n; ++r) {
        const long turn = c.n - c.n / 10;
        const long recno = c.turns && r > turn ? c.n + turn + 1 - r : r;
        ASSERT_TRUE(array.Add(static_cast<int32_t>(recno), c.key(r)));
      }
      const bool spilled = array.spilled();
      const bool sorted = array.Sort(method);
      EXPECT_EQ(array.spilled(), spilled);  // the sort makes no temporary file of its own
      if (taken > 0) MemRelease(taken);
      ASSERT_TRUE(sorted) << ErrorMessage();
      if (pass == 0) {
        EXPECT_EQ(array.path(), c.path);
      }
      ASSERT_TRUE(array.ReadAll(recnos[pass], keys[pass]));
    }
    EXPECT_TRUE(recnos[0] == recnos[1]);
    EXPECT_TRUE(keys[0] == keys[1]);
  }
}

TEST_F(BuildTest, Failures) {
  MakeTable({"A", "B"});
  Index_On(NameKey(), "  ");
  EXPECT_EQ(ErrorCode(), 220);
  Index_On(NameKey(), "T");
  Set_Index_To(NameKey(), "T", 1);
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  Select(2);
  Index_On(NameKey(), "T");
  EXPECT_EQ(ErrorCode(), 215);
  Select(1);
  Index_On(NameKey(), "t.ind");
  EXPECT_EQ(ErrorCode(), 214);
  EXPECT_NE(ErrorMessage().find("  [MakeIndex/INDEX_ON]"), std::string::npos);
  EXPECT_EQ(CurrentArea(), 1);
  Index_On([] { return std::string(); }, "Z");
  EXPECT_EQ(ErrorCode(), 220);
}

// The paged quicksort against the plain order of (key, low 16 bits of the
// record number), on more elements than a 20-entry range stack could serve.
TEST(SortArrayTest, SortsMoreThanTwoToTheTwentyElements) {
  const long n = (1L << 20) + 4321;
  TempDir dir;  // the sort's temporary file goes here
  ind::SortArray array(ind::PlanSort(1, 600000), "X.IND");
  ASSERT_TRUE(array.Allocate());
  uint32_t seed = 12345;
  for (long r = 1; r <= n; ++r) {
    seed = seed * 1103515245u + 12345u;
    ASSERT_TRUE(array.Add(static_cast<int32_t>(r), std::string(1, char('A' + (seed >> 16) % 26))));
  }
  EXPECT_TRUE(array.spilled());
  ASSERT_TRUE(array.Sort());
  std::vector<int32_t> recnos;
  std::string keys;
  ASSERT_TRUE(array.ReadAll(recnos, keys));
  ASSERT_EQ(static_cast<long>(recnos.size()), n);
  for (long i = 1; i < n; ++i) {
    const auto a = std::make_pair(keys[i - 1], recnos[i - 1] & 0xFFFF);
    const auto b = std::make_pair(keys[i], recnos[i] & 0xFFFF);
    ASSERT_LE(a, b) << i;
  }
}

}  // namespace
}  // namespace dwx::test
