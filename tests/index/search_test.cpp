// Opening, orders, searching and walking through the table layer.
#include <fstream>
#include <random>

#include "index/engine.h"
#include "support/fixture.h"
#include "toolkit/error.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

using SearchTest = IndexTest;

std::vector<std::string> NamesInOrder() {
  std::vector<std::string> out;
  for (GoTop(); !Eof(); SKIP(1)) out.push_back(RTrim(row.name.str()));
  return out;
}

void WriteBytes(const std::string& file, long at, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(SearchTest, FindMatchesPrefixesAndMissGoesPastTheEnd) {
  MakeTable({"STONE", "SMITH", "SMALL"});
  Index_On_Open(NameKey(), "T");
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  EXPECT_EQ(RecNo(), 3);  // order 1 stands on the first key: SMALL
  struct Case {
    const char* key;
    bool found;
    long recno;
  } cases[] = {{"SM", true, 3}, {"SMITH", true, 2}, {"STONE", true, 1}, {"SN", false, 4}};
  for (const auto& c : cases) {
    FIND(c.key);
    EXPECT_EQ(Found(), c.found) << c.key;
    EXPECT_EQ(RecNo(), c.recno) << c.key;
  }
  EXPECT_TRUE(Eof());
  SKIP(-1);
  EXPECT_EQ(RTrim(row.name.str()), "STONE");
  FIND("");
  EXPECT_FALSE(Found());
  EXPECT_EQ(NamesInOrder(), (std::vector<std::string>{"SMALL", "SMITH", "STONE"}));
}

TEST_F(SearchTest, EqualKeysAndDeletedRecords) {
  MakeTable({"B", "A", "B", "B"});
  Index_On_Open(NameKey(), "T");
  FIND("B");
  EXPECT_EQ(RecNo(), 1);  // the lowest record number of a freshly built run
  ASSERT_TRUE(DeleteRecord());
  SetDeleted(true);
  FIND("B");
  EXPECT_TRUE(Found());
  EXPECT_EQ(RecNo(), 3);
  GO(3);
  DeleteRecord();
  GO(4);
  DeleteRecord();
  FIND("B");
  EXPECT_FALSE(Found());
  EXPECT_TRUE(Eof());
  EXPECT_EQ(NamesInOrder(), (std::vector<std::string>{"A"}));
  // Only deleted records carry B: found, and the table stands past the end.
  SeekVisible("B   ");
  EXPECT_TRUE(Found());
  EXPECT_TRUE(Eof());
  SeekVisible("A");
  EXPECT_TRUE(Found());
  EXPECT_EQ(RecNo(), 2);
  SetDeleted(false);
}

TEST_F(SearchTest, SeekVisibleStandsOnTheNextVisibleKey) {
  MakeTable({"ANN", "BOB", "CARL", "DORA"});
  Index_On_Open(NameKey(), "T");
  GO(2);
  DeleteRecord();
  SetDeleted(true);
  SeekVisible("BOB");
  EXPECT_TRUE(Found());
  EXPECT_EQ(RTrim(row.name.str()), "CARL");
  SeekVisible("BZ");
  EXPECT_FALSE(Found());
  EXPECT_EQ(RTrim(row.name.str()), "CARL");
  SeekVisible("ZZ");
  EXPECT_FALSE(Found());
  EXPECT_TRUE(Eof());
  // A key before every other, whose first record in key order is hidden: the
  // scan back ends on that record and must go on to the next visible one.
  GO(1);
  DeleteRecord();
  SeekVisible("AA");
  EXPECT_FALSE(Found());
  EXPECT_EQ(RTrim(row.name.str()), "CARL");
  SetDeleted(false);
}

TEST_F(SearchTest, WalkEndsAndDescendingOrder) {
  MakeTable({"B", "C", "A"});
  Index_On(NameKey(), "D DESCENDING");
  Set_Index_To(NameKey(), "D DESCENDING", 1);
  EXPECT_EQ(FindFirstRec(), 2);  // the greatest key first
  EXPECT_EQ(NamesInOrder(), (std::vector<std::string>{"C", "B", "A"}));
  FIND("B");
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(FindLastRec(), 3);
  EXPECT_EQ(FindNextRec(), 3);  // at the last key: end flag, no move
  EXPECT_EQ(FindFirstRec(), 2);
  EXPECT_EQ(FindPrevRec(), 2);
  GoBottom();
  EXPECT_EQ(RecNo(), 3);
}

TEST_F(SearchTest, OrdersAndSlots) {
  MakeTable({"C", "A", "B"});
  row.code = "";
  Index_On(NameKey(), "N");
  Index_On(CodeKey(), "K");
  Set_Index_To(NameKey(), "N", 1);
  EXPECT_EQ(RecNo(), 2);
  GO(3);
  Set_Index_To(CodeKey(), "K", 2);
  EXPECT_EQ(RecNo(), 3);  // order 2 leaves the table where it was
  EXPECT_EQ(CurrentOrder(), 1);
  SET_ORDER_TO(2);
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
  EXPECT_EQ(CurrentOrder(), 2);
  EXPECT_NE(IndexFileName(1).find("K.IND"), std::string::npos);
  EXPECT_EQ(NamesInOrder(), (std::vector<std::string>{"C", "A", "B"}));  // codes C1 C2 C3
  SET_ORDER_TO(1);
  EXPECT_NE(IndexFileName(1).find("N.IND"), std::string::npos);
  SET_ORDER_TO(3);
  EXPECT_EQ(ErrorCode(), 221);
  EXPECT_NE(ErrorMessage().find("Index not open.. (DBF="), std::string::npos);
  Set_Index_To(NameKey(), "", 2);
  EXPECT_FALSE(SlotOpen(2));
  EXPECT_EQ(ErrorCode(), 0);
  Set_Index_To(NameKey(), "N", 2);  // open already in slot 1
  EXPECT_EQ(ErrorCode(), 220);
  EXPECT_NE(ErrorMessage().find("\n\rAttempting to set index of same name"), std::string::npos);
  EXPECT_FALSE(SlotOpen(2));
  Set_Index_To(NameKey(), "N", 17);
  EXPECT_EQ(ErrorCode(), 220);
}

TEST_F(SearchTest, StaleAndDamagedFilesAreRefused) {
  MakeTable({"A", "B", "C", "D", "E", "F", "G"});
  Index_On(NameKey(), "GOOD");
  AppendName("H");  // no index open: the count on file is stale now
  Set_Index_To(NameKey(), "GOOD", 1);
  EXPECT_EQ(ErrorCode(), 222);
  EXPECT_FALSE(SlotOpen(1));
  CloseDatabases();
  MakeTable({"A", "B", "C", "D", "E", "F", "G"});
  Index_On(NameKey(), "GOOD");
  std::ifstream in("GOOD.IND", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), {});
  const long S = 29;
  struct Case {
    const char* what;
    long at;  // -1: cut the file to `cut` bytes
    std::string bytes;
    long cut;
    int code;  // -1: any documented failure, or none
  } cases[] = {
      {"version mark", 0, "1X", 0, 223},
      {"key length 0", 10, std::string(1, '\0'), 0, 223},
      {"key length 101", 10, std::string(1, char(101)), 0, 223},
      {"short", -1, "", 10, 100},
      {"header only", -1, "", S, 100},
      {"link outside", S + 12, std::string("\x40\x00\x00\x00", 4), 0, 254},
      {"left link cycle", S + 12, std::string("\x01\x00\x00\x00", 4), 0, 254},
      {"right link to root", 3 * S + 8, std::string("\x01\x00\x00\x00", 4), 0, 254},
      {"wrong first record", 2, std::string("\x05\x00\x00\x00", 4), 0, -1},
      {"negative link", S + 8, std::string("\xF0\xFF\xFF\xFF", 4), 0, -1},
  };
  for (const auto& c : cases) {
    {
      std::ofstream out("BAD.IND", std::ios::binary | std::ios::trunc);
      out.write(good.data(), c.at < 0 ? c.cut : static_cast<long>(good.size()));
    }
    if (c.at >= 0) WriteBytes("BAD.IND", c.at, c.bytes);
    ClearError();
    Set_Index_To(NameKey(), "BAD", 1);
    if (ErrorCode() == 0) {
      // Opened: walking and searching must end with an error or a result.
      for (int steps = 0; steps < 50 && !Eof() && ErrorCode() == 0; ++steps) {
        if (steps == 0)
          GoTop();
        else
          SKIP(1);
      }
      FIND("D");
      FIND("ZZ");
      GoBottom();
      SKIP(-1);
      AppendName("E");
    }
    const int code = ErrorCode();
    if (c.code >= 0) {
      EXPECT_EQ(code, c.code) << c.what;
    }
    EXPECT_TRUE(code == 0 || code == 222 || code == 223 || code == 254 || code == 100 ||
                code == 212)
        << c.what << ": " << code << " " << ErrorMessage();
    CloseAreaIndexes(1);
    USE("", nullptr, 0);
    MakeTable({"A", "B", "C", "D", "E", "F", "G"});
  }
}

}  // namespace
}  // namespace dwx::test

namespace dwx::test {
namespace {

// The node a search descent from node 1 of the file stops on for a key that
// is missing, or the first node it meets whose key starts with the key, read
// from the file itself: where the engine's search must stop whatever shortcut
// it takes.
int32_t DescentEnd(const IndFile& f, std::string key) {
  if (f.nodes.empty()) return 0;
  if (key.size() > static_cast<size_t>(f.header.key_length)) key.resize(f.header.key_length);
  int32_t n = 1;
  for (;;) {
    const ind::NodeImage& x = f.nodes[static_cast<size_t>(n - 1)];
    const int c = ind::CompareKeys(key, x.key().substr(0, key.size()));
    const int32_t link = c > 0 ? x.right() : x.left();
    if (c == 0 || link <= 0) return n;
    n = link;
  }
}

// Deep chains (keys appended in descending, equal and ascending order), a
// root rotation, replaces that free and reuse nodes, and hidden records, once
// with a node cache of a few cells and once with one that holds every node:
// every search and step lands on the same record, a near search that misses
// stops on the node a descent from the root of the file stops on, and the
// files are the same.
TEST_F(SearchTest, SmallAndLargeNodeCachesLandAlike) {
  auto run = [&](long cache_bytes, const std::string& file) {
    CloseDatabases();
    SetIndexCacheBytes(cache_bytes);
    MakeTable({});
    Index_On(NameKey(), file);
    Set_Index_To(NameKey(), file, 1);
    std::vector<std::string> seen;
    auto look = [&](const std::string& what) {
      seen.push_back(what + " " + std::to_string(Found()) + " " + std::to_string(RecNo()) + " " +
                     std::to_string(Eof()) + " " + std::to_string(ErrorCode()));
    };
    for (int i = 0; i < 150; ++i) AppendName("D" + Str(999 - i, 4));  // a left chain
    GO(1);
    row.name = "D5000";  // the root has one child: it rotates
    REPLACE();
    for (int i = 0; i < 150; ++i) AppendName("EQUAL");  // equal keys: a right chain
    for (int i = 0; i < 150; ++i) AppendName("F" + Str(i, 4));
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
      GO(1 + rng() % RecCount());
      row.name = (rng() % 2 ? "D" : "F") + Str(static_cast<long>(rng() % 1000), 4);
      REPLACE();
    }
    const char* keys[] = {"A",      "D", "D0900", "D09", "D5000", "E", "EQ",  "EQUAL",
                          "EQUALS", "F", "F0149", "F02", "F9",    "G", "\xFF"};
    for (int pass = 0; pass < 2; ++pass) {
      for (const char* key : keys) {
        FIND(key);
        look(std::string("FIND ") + key);
        SKIP(-1);
        look("back");
        FIND(key);
        SKIP(1);
        look("on");
        SeekVisible(key);
        look(std::string("seek ") + key);
        // The node a near search stops on, before any scan moves it.
        ind::Area& area = ind::CurrentAreaState();
        ind::Search(area, 1, key, {true, true, true});
        const int32_t near = area.active[1]->cur->own();
        look("near " + std::to_string(near));
        if (!Found()) {
          EXPECT_TRUE(FlushIndexes());
          EXPECT_EQ(near, DescentEnd(ReadInd(file + ".IND"), key)) << key;
        }
      }
      GoTop();
      look("top");
      GoBottom();
      look("bottom");
      for (long r = 5; r <= RecCount(); r += 37) {
        GO(r);
        SKIP(2);
        look("go " + std::to_string(r));
      }
      for (long r = 3; r <= RecCount(); r += 7) {
        GO(r);
        DeleteRecord();
      }
      SetDeleted(true);
    }
    SetDeleted(false);
    CloseAreaIndexes(1);
    SetIndexCacheBytes(ind::kDefaultCacheBytes);
    std::ifstream in(file + ".IND", std::ios::binary);
    seen.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return seen;
  };
  const auto small = run(0, "SMALL");
  const auto large = run(64L << 20, "LARGE");
  ASSERT_EQ(small.size(), large.size());
  for (size_t i = 0; i < small.size(); ++i) EXPECT_EQ(small[i], large[i]) << i;
  EXPECT_EQ(ReadInd("LARGE.IND").problem, "");
}

}  // namespace
}  // namespace dwx::test
