// Damaged trees: the check names every fault in words, the opening refuses
// what the check finds, and a walk that meets damage after the opening
// reports it instead of going round for ever or ending early.
//
// The index of the seven names A..G built by Index_On holds D at node 1, B
// and F at nodes 2 and 3, then A, C at 4, 5 and E, G at 6, 7; record n holds
// the n-th name. A node is 29 bytes: record number, own number, right,
// left and parent link at 0, 4, 8, 12 and 16, the key from 21.
#include <fstream>
#include <iterator>

#include "index/cache.h"
#include "index/engine.h"
#include "support/fixture.h"
#include "toolkit/error.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

using DamagedTreeTest = IndexTest;

constexpr long S = 29;
enum Field { kRecno = 0, kOwn = 4, kRight = 8, kLeft = 12, kParent = 16, kKey = 21 };
constexpr long kHeaderFirst = 2;
constexpr long kHeaderLast = 6;
constexpr long kHeaderCount = 13;

std::string Int(int32_t v) {
  std::string b(4, '\0');
  ind::PutI32(reinterpret_cast<uint8_t*>(b.data()), v);
  return b;
}

std::string Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Write(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The seven-name table with its sound index GOOD.IND.
void SevenNames() {
  ASSERT_TRUE(CreateDbf("T.DBF", {{"NAME", 'C', 8, 0}, {"CODE", 'C', 4, 0}}));
  ASSERT_TRUE(USE("T.DBF", &row, sizeof row));
  for (const char* name : {"A", "B", "C", "D", "E", "F", "G"}) {
    ClearRecord();
    row.name = name;
    ASSERT_TRUE(Append());
  }
  Index_On(NameKey(), "GOOD");
  ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
}

bool HasFault(const std::vector<IndexFinding>& found, IndexFault fault, long node, long record) {
  for (const IndexFinding& f : found)
    if (f.fault == fault && f.node == node && f.record == record) return true;
  return false;
}

std::string Texts(const std::vector<IndexFinding>& found) {
  std::string out;
  for (const IndexFinding& f : found) out += "\n  " + f.text;
  return out;
}

TEST_F(DamagedTreeTest, TheCheckNamesEachFaultAndTheOpeningRefusesIt) {
  SevenNames();
  const std::string good = Bytes("GOOD.IND");
  ASSERT_EQ(static_cast<long>(good.size()), 8 * S);
  EXPECT_TRUE(CheckIndexFile(NameKey(), "GOOD").empty())
      << Texts(CheckIndexFile(NameKey(), "GOOD"));

  auto node = [](long n, Field f) { return n * S + f; };
  const struct Case {
    const char* what;
    long at;            // where `bytes` go; -1: the file cut to `cut` bytes
    std::string bytes;  //
    long cut;
    int open_code;  // Set_Index_To's code
    IndexFault fault;
    long node, record;  // of the finding expected among the others
    const char* text;   // its words
  } cases[] = {
      {"last record negative", kHeaderLast, Int(-5), 0, 254, IndexFault::kEnds, 0, -5,
       "The header names record -5 as the last in key order, not record 7."},
      {"first record in the middle", kHeaderFirst, Int(3), 0, 254, IndexFault::kEnds, 0, 3,
       "The header names record 3 as the first in key order, not record 1."},
      {"link beyond the file", node(3, kRight), Int(64), 0, 254, IndexFault::kLink, 3, 0,
       "Node 3's right link names node 64; the file ends at node 7."},
      {"left link back to the root", node(2, kLeft), Int(1), 0, 254, IndexFault::kRevisit, 1, 0,
       "Node 1 is reached again from node 2: a cycle or a shared subtree."},
      {"subtree cut off", node(3, kRight), Int(0), 0, 254, IndexFault::kMissing, 0, 7,
       "Record 7 is held by no node."},
      {"parent link elsewhere", node(5, kParent), Int(3), 0, 254, IndexFault::kParent, 5, 0,
       "Node 5 names node 3 as its parent, but node 2 links to it."},
      {"own number", node(6, kOwn), Int(2), 0, 254, IndexFault::kOwnNumber, 6, 0,
       "Node 6 holds the own number 2."},
      {"root without record", node(1, kRecno), Int(0), 0, 254, IndexFault::kRecord, 1, 0,
       "Node 1 holds record 0; the table has 7 records."},
      {"record beyond the table", node(4, kRecno), Int(9), 0, 254, IndexFault::kRecord, 4, 9,
       "Node 4 holds record 9; the table has 7 records."},
      {"record held twice", node(6, kRecno), Int(2), 0, 254, IndexFault::kDuplicate, 6, 2,
       "Record 2 is held by node 2 and again by node 6."},
      {"key out of order", node(5, kKey), "0", 0, 254, IndexFault::kKeyOrder, 5, 3,
       "The key of node 5 is smaller than that of a node it lies right of."},
      {"key length byte", node(7, Field(20)), std::string(1, '\x03'), 0, 254,
       IndexFault::kKeyLength, 7, 0, "Node 7 has the key length 3; the header gives 8."},
      {"record count", kHeaderCount, Int(6), 0, 222, IndexFault::kRecordCount, 0, 0,
       "The header gives the record count 6; the table has 7 records."},
      {"version mark", 0, "1X", 0, 223, IndexFault::kHeader, 0, 0,
       "The file does not begin with the version mark of an index."},
      {"key length of the header", 10, std::string(1, '\x07'), 0, 216, IndexFault::kHeader, 0, 0,
       "The header gives the key length 7; the keys of the table are 8 characters long."},
      {"cut inside the header", -1, "", 10, 100, IndexFault::kHeader, 0, 0,
       "The file is 10 bytes long, shorter than a header."},
      {"header only", -1, "", S, 100, IndexFault::kHeader, 0, 0,
       "The file holds no root node (node 1)."},
  };
  // Each fault found the same whether the check reads the file whole or in
  // blocks (what it does with a file larger than SetIndexCheckWholeBytes).
  for (const long whole : {4L << 20, 0L}) {
    SetIndexCheckWholeBytes(whole);
    SCOPED_TRACE(whole == 0 ? "read in blocks" : "read whole");
    for (const Case& c : cases) {
      std::string bad = c.at < 0 ? good.substr(0, c.cut) : good;
      if (c.at >= 0) bad.replace(c.at, c.bytes.size(), c.bytes);
      Write("BAD.IND", bad);
      const std::vector<IndexFinding> found = CheckIndexFile(NameKey(), "BAD");
      EXPECT_TRUE(HasFault(found, c.fault, c.node, c.record)) << c.what << Texts(found);
      bool worded = false;
      for (const IndexFinding& f : found) worded = worded || f.text == c.text;
      EXPECT_TRUE(worded) << c.what << Texts(found);
      ClearError();
      Set_Index_To(NameKey(), "BAD", 1);
      EXPECT_EQ(ErrorCode(), c.open_code) << c.what << ": " << ErrorMessage();
      EXPECT_FALSE(SlotOpen(1)) << c.what;
      EXPECT_EQ(Bytes("BAD.IND"), bad) << c.what << ": the check and the opening wrote";
    }
  }
  SetIndexCheckWholeBytes(4L << 20);

  const std::vector<IndexFinding> none = CheckIndexFile(NameKey(), "NONE");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].fault, IndexFault::kUnreadable);
  EXPECT_EQ(none[0].text, "The file cannot be opened: No such file or directory.");
}

// Of an open index: sound after appends and replaces; with every finding
// when the tree is damaged in memory, and 221 for an empty slot.
TEST_F(DamagedTreeTest, CheckOfAnOpenIndex) {
  SevenNames();
  Set_Index_To(NameKey(), "GOOD", 1);
  AppendName("CC");
  GO(2);
  row.name = "ZZ";
  ASSERT_TRUE(REPLACE());
  EXPECT_TRUE(CheckIndexTree(1).empty()) << Texts(CheckIndexTree(1));
  ind::Handle& h = *ind::CurrentAreaState().active[1];
  h.header.last = 4;
  const std::vector<IndexFinding> found = CheckIndexTree(1);
  ASSERT_EQ(found.size(), 1u) << Texts(found);
  EXPECT_EQ(found[0].fault, IndexFault::kEnds);
  EXPECT_TRUE(CheckIndexTree(2).empty());
  EXPECT_EQ(ErrorCode(), 221);
}

// Damage met by a walk after the opening: the walk stops with 254 and a
// message naming the file, the table stands at its end, and every later
// search, step or append of that index reports it again.
TEST_F(DamagedTreeTest, AWalkReportsDamageInsteadOfLoopingOrEndingEarly) {
  const struct {
    const char* what;
    long node;  // 0: the header's last record
    Field field;
    int32_t value;
    const char* key;  // a key written instead, when not null
  } cases[] = {
      {"last record negative", 0, kRecno, -5, nullptr},
      {"link beyond the file", 7, kRight, 64, nullptr},
      {"link into another subtree", 7, kRight, 2, nullptr},
      {"own number", 5, kOwn, 6, nullptr},
      {"root without record", 1, kRecno, 0, nullptr},
      // C's key below B's: the climb from C stops at B, and the walk would
      // go B, C, B, C, ... with every link right.
      {"key out of order", 5, kKey, 0, "0       "},
  };
  for (const auto& c : cases) {
    SevenNames();
    Set_Index_To(NameKey(), "GOOD", 1);
    ASSERT_EQ(ErrorCode(), 0) << ErrorMessage();
    ind::Handle& h = *ind::CurrentAreaState().active[1];
    // The damage is made in the node cache's copy of the node, which the
    // engine reads from now on; the file itself stays sound.
    uint8_t* node = nullptr;
    if (c.node != 0) {
      ASSERT_NE(ind::CacheGet(h, static_cast<int32_t>(c.node)), nullptr);
      node = ind::CachePeek(h, static_cast<int32_t>(c.node));
      ASSERT_NE(node, nullptr);
    }
    if (c.node == 0) {
      h.header.last = c.value;
    } else if (c.key != nullptr) {
      std::memcpy(node + c.field, c.key, 8);
    } else {
      ind::PutI32(node + c.field, c.value);
    }
    int steps = 0;
    for (GoTop(); !Eof() && ErrorCode() == 0 && steps < 100; SKIP(1)) ++steps;
    EXPECT_EQ(ErrorCode(), 254) << c.what << " after " << steps << " steps";
    EXPECT_LT(steps, 20) << c.what;
    EXPECT_EQ(ErrorMessage().find("Index tree damaged: " + h.name), 0u)
        << c.what << ": " << ErrorMessage();
    EXPECT_TRUE(Eof()) << c.what;
    ClearError();
    FIND("D");
    EXPECT_EQ(ErrorCode(), 254) << c.what << ": the search after it";
    ClearError();
    SKIP(-1);
    EXPECT_EQ(ErrorCode(), 254) << c.what << ": the step back";
    const std::string before = Bytes("GOOD.IND");
    AppendName("H");
    EXPECT_EQ(ErrorCode(), 254) << c.what << ": the append";
    CloseDatabases();
    EXPECT_EQ(Bytes("GOOD.IND"), before) << c.what << ": written into the damaged tree";
    ClearError();
  }
}

}  // namespace
}  // namespace dwx::test
