// A damaged old member index MEMBYNUM.IND: the conversion says so in the
// problem log, takes the member-key order from MEMBRSHP itself and converts
// every member exactly as with the intact index; a member the walk never
// reaches is named in the log, never lost without a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>

#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/stages.h"
#include "convert/support/convert_run.h"
#include "convert/support/stage_fixture.h"
#include "index/format.h"
#include "index/index.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

namespace fs = std::filesystem;

// MEMBYNUM's nodes are 28 bytes (key length 7): record number, own number,
// right, left and parent link at 0, 4, 8, 12 and 16. The header's first and
// last record and its record count are at 2, 6 and 13.
constexpr long kNode = 28;
constexpr long kFirst = 2, kLast = 6, kCount = 13;

std::string Int(int32_t v) {
  std::string b(4, '\0');
  ind::PutI32(reinterpret_cast<uint8_t*>(b.data()), v);
  return b;
}

void Damage(const fs::path& file, long at, const std::string& bytes, long cut = -1) {
  std::string b = ReadText(file);
  if (cut >= 0) b.resize(static_cast<std::size_t>(cut));
  if (at >= 0) b.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << b;
}

const char kBlockHead[] = "\r\nThe Membership index MEMBYNUM.IND of the old data is damaged:\r\n";
const char kBlockTail[] =
    "The Membership records were read in member-key order taken from\r\n"
    "MEMBRSHP.DBF itself, the order an intact index gives.\r\n";

// The new directory after a whole run over generated old data (with its bad
// values and deleted records) whose MEMBYNUM `damage` changes.
struct Outcome {
  int exit_code = -1;
  Snapshot files;
  std::string stderr_text;
  bool old_unchanged = false;
};

template <typename F>
Outcome Convert(F damage) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "60", "--seed", "12"});
  damage(tree.old_dir() / "MEMBYNUM.IND");
  const Snapshot old_before = TakeSnapshot(tree.old_dir());
  // Any key for every box on the way, then Esc out of the viewer, no printing.
  const RunResult r = tree.Run("c:\\old<Enter>" + std::string(40, ' ') + "<Esc>N<Esc>N<Esc>N");
  Outcome o;
  o.exit_code = r.exit_code;
  o.files = TakeSnapshot(tree.new_dir());
  o.stderr_text = r.stderr_text;
  o.old_unchanged = TakeSnapshot(tree.old_dir()) == old_before;
  return o;
}

const Outcome& Intact() {
  static const Outcome intact = Convert([](const fs::path&) {});
  return intact;
}

struct DamageCase {
  const char* what;
  long at;  // where `bytes` go (-1: none)
  std::string bytes;
  long cut;           // the file cut to this length first (-1: kept)
  const char* fault;  // a line the block lists
};

class DamagedMemberIndex : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedMemberIndex, EveryMemberIsConvertedAsWithTheIntactIndex) {
  const DamageCase& c = GetParam();
  const Outcome& intact = Intact();
  ASSERT_EQ(intact.exit_code, 0) << intact.stderr_text;
  const Outcome damaged =
      Convert([&](const fs::path& file) { Damage(file, c.at, c.bytes, c.cut); });
  ASSERT_EQ(damaged.exit_code, 0) << damaged.stderr_text;
  EXPECT_TRUE(damaged.old_unchanged);

  // Every file as with the intact index (the order file is gone), the log
  // with one block more.
  Snapshot files = damaged.files;
  Snapshot expected = intact.files;
  std::string log = files["PROBLEMS.TXT"];
  const std::string intact_log = expected["PROBLEMS.TXT"];
  files.erase("PROBLEMS.TXT");
  expected.erase("PROBLEMS.TXT");
  for (const auto& [name, bytes] : expected) {
    EXPECT_TRUE(files.count(name) && files[name] == bytes) << name << " differs";
  }
  for (const auto& [name, bytes] : files) EXPECT_TRUE(expected.count(name)) << name << " is new";

  const std::size_t head = log.find(kBlockHead);
  ASSERT_NE(head, std::string::npos) << log.substr(0, 600);
  const std::size_t tail = log.find(kBlockTail, head);
  ASSERT_NE(tail, std::string::npos) << log.substr(head, 600);
  const std::string block = log.substr(head, tail + sizeof kBlockTail - 1 - head);
  EXPECT_NE(block.find(c.fault), std::string::npos) << block;
  log.erase(head, block.size());
  EXPECT_EQ(log, intact_log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMemberIndex,
    ::testing::Values(
        DamageCase{"last record negative", kLast, Int(-5), -1,
                   "The header names record -5 as the last in key order"},
        DamageCase{"first record in the middle", kFirst, Int(30), -1,
                   "The header names record 30 as the first in key order"},
        DamageCase{"two links make a cycle", 2 * kNode + 12, Int(1), -1,
                   "Node 1 is reached again from node 2: a cycle or a shared subtree."},
        DamageCase{"right half cut off", kNode + 8, Int(0), -1, "is held by no node."},
        DamageCase{"record count", kCount, Int(59), -1,
                   "The header gives the record count 59; the table has 60 records."},
        DamageCase{"version mark", 0, "MZ", -1,
                   "The file does not begin with the version mark of an index."},
        DamageCase{"cut in the middle", -1, "", 30 * kNode, "link names node"},
        DamageCase{"cut inside the header", -1, "", 10,
                   "The file is 10 bytes long, shorter than a header."}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// Not damage: a MEMBYNUM that is not there stops the run as before.
TEST(MissingMemberIndex, StopsTheRunNamingTheFile) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "5", "--clean"});
  fs::remove(tree.old_dir() / "MEMBYNUM.IND");
  const RunResult r = tree.Run("c:\\old<Enter> <Esc>N");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.stderr_text.find("Unable to open index: "), std::string::npos) << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("MEMBYNUM.IND"), std::string::npos) << r.stderr_text;
}

// The stage itself, on old tables written in code (the old data path is
// empty: MEMBRSHP and MEMBYNUM lie in the new directory).
class MemberOrderTest : public StageTest {
 protected:
  // Two members share a key; one record is deleted; the records stand out
  // of key order.
  void WriteMembers() {
    OldMemberRec gone = StageMember("0000150", "Gone", "Gone", "Gone");
    gone.deleted = 1;
    StageWriteOldMembers({StageMember("0001301", "Jones", "Ann", "Jones"),
                          StageMember("0000201", "Brown", "Bob", "Brown"),
                          StageMember("0000201", "Brown", "Cid", "Brown"), gone,
                          StageMember("0000101", "Adams", "Dan", "Adams")});
  }
  std::vector<std::string> FirstNames() {
    std::vector<std::string> names;
    Select(kAreaMembers);
    for (long r = 1; r <= RecCount(); ++r) {
      GO(r);
      names.push_back(RTrim(MembersBuf.FIRSTNAME.str()));
    }
    return names;
  }
};

// Intact, and damaged as the opening leaves it (closed): the same members in
// the same order, equal keys in record order.
class MemberIndexStateTest : public MemberOrderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MemberIndexStateTest, ADamagedIndexGivesTheOrderOfTheIntactOne) {
  const bool damaged = GetParam();
  WriteMembers();
  std::string before;
  if (damaged) {
    Select(kAreaOldMembers);
    Set_Index_To(MemberKeyOrder, "", 1);
    Damage("MEMBYNUM.IND", kLast, Int(-5));
    before = ReadText("MEMBYNUM.IND");
  }
  ConvertMembership();
  EXPECT_EQ(FirstNames(), (std::vector<std::string>{"Dan", "Bob", "Cid", "Ann"}));
  EXPECT_FALSE(FileExists("MEMBYNUM.$$$"));
  const std::vector<std::string> log = LogLines();
  const std::vector<std::string> block = {
      "", "The Membership index MEMBYNUM.IND of the old data is damaged:",
      "   The header names record -5 as the last in key order, not record 1.",
      "The Membership records were read in member-key order taken from",
      "MEMBRSHP.DBF itself, the order an intact index gives."};
  EXPECT_EQ(std::search(log.begin(), log.end(), block.begin(), block.end()) != log.end(), damaged);
  if (damaged) {
    EXPECT_EQ(ReadText("MEMBYNUM.IND"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(IntactAndDamaged, MemberIndexStateTest, ::testing::Bool());

// A walk that ends early (here a condition that ends forward skipping after
// the first family code) leaves members unconverted: each live one is named.
TEST_F(MemberOrderTest, MembersTheWalkNeverReachesAreNamed) {
  WriteMembers();
  Select(kAreaOldMembers);
  Set_While_To([] { return OldMemberBuf.MBKEY.str() < "00002"; });
  ConvertMembership();
  EXPECT_EQ(FirstNames(), (std::vector<std::string>{"Dan"}));
  const std::vector<std::string> log = LogLines();
  for (const auto& [recno, key, first, last] :
       {std::tuple{1, "0001301", "Ann", "Jones"}, std::tuple{2, "0000201", "Bob", "Brown"},
        std::tuple{3, "0000201", "Cid", "Brown"}}) {
    const std::vector<std::string> block = {
        "", "In the Family: " + PadRight(last, 20),
        "   For the Member: " + PadRight(first, 20) + " " + PadRight(last, 20),
        "   Membership record # " + std::to_string(recno) + " (Member number " + key +
            ") was not reached in member-key order",
        "   and was NOT converted"};
    EXPECT_NE(std::search(log.begin(), log.end(), block.begin(), block.end()), log.end()) << first;
  }
  for (const std::string& line : log) EXPECT_EQ(line.find("Gone"), std::string::npos) << line;
}

}  // namespace
}  // namespace dwx::test
