// The member key look-up leaves MEMKEYS exactly as FIND over MEMKEYS.IND
// does, whether it answers from the table's order or through the index.
#include "convert/member_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/support/same_as_find.h"
#include "convert/support/stage_fixture.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

std::string Padded(std::string key) {
  key.resize(7, ' ');
  return key;
}

// Keys of families 0..n-1 with a member 01, in ascending order, then keys
// that sort after the digits (unsigned bytes).
std::vector<std::string> AscendingKeys(int n) {
  std::vector<std::string> keys;
  for (int f = 0; f < n; ++f) {
    std::string family = std::to_string(f);
    keys.push_back(std::string(5 - family.size(), '0') + family + "01");
  }
  for (const char* k : {"AB", "AB0", "ZZZZZZZ",
                        "\x80"
                        "ABC",
                        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"})
    keys.push_back(Padded(k));
  return keys;
}

class MemberKeysTest : public StageTest {
 protected:
  // MEMKEYS as the membership stage leaves it: the rows in this order, new
  // key = record number, the index built and everything on the disk.
  void WriteMemKeys(const std::vector<std::string>& oldkeys, long deleted = 0) {
    Select(kAreaMemKeys);
    for (std::size_t i = 0; i < oldkeys.size(); ++i) {
      ClearRecord();
      MemKeysBuf.OLDKEY = oldkeys[i];
      MemKeysBuf.NEWKEY = static_cast<int32_t>(i + 1);
      ASSERT_TRUE(Append());
    }
    if (deleted > 0) {
      ASSERT_TRUE(ReadRecord(deleted));
      ASSERT_TRUE(DeleteRecord());
    }
    Index_On_Open(MemKeysKey, "MEMKEYS.IND NOCACHE");
    ASSERT_EQ(ErrorCode(), 0);
    ASSERT_TRUE(CommitToDisk());
  }

  void ExpectSameAsFind(MemberKeys& keys, const std::vector<std::string>& queries) {
    test::ExpectSameAsFind(
        {kAreaMemKeys, &MemKeysBuf, sizeof MemKeysBuf, kAreaFunds},
        [&](const std::string& q) { keys.Find(q); }, queries);
  }
};

// Search texts over the keys of a table: each key whole and without its
// trailing blanks, its prefixes, keys just before and after it, keys that
// go on into the record number, and texts before, after and around all.
std::vector<std::string> QueriesFor(const std::vector<std::string>& oldkeys, std::size_t every) {
  std::vector<std::string> q = {"",         "0",
                                "00",       "0000000",
                                " ",        "\x01",
                                "99999999", "A",
                                "AB",       "AB ",
                                "AB0",      "ABC",
                                "Z",        "\x80",
                                "\xFF",     std::string(20, '\xFF'),
                                "0000101 ", "0000001      1"};
  for (std::size_t i = 0; i < oldkeys.size(); i += every) {
    const std::string& k = oldkeys[i];
    q.push_back(k);
    q.push_back(RTrim(k));
    q.push_back(k.substr(0, 3));
    q.push_back(k.substr(0, 6));
    std::string after = k;
    after.back() = static_cast<char>(after.back() + 1);
    q.push_back(after);
    std::string before = k;
    before.back() = static_cast<char>(before.back() - 1);
    q.push_back(before);
    const std::string recno = Str(static_cast<long>(i + 1), 6);
    q.push_back(k + recno);               // this record exactly
    q.push_back(k + recno.substr(0, 4));  // records of this key numbered alike
    q.push_back(k + Str(static_cast<long>(i + 2), 6));
    q.push_back(k + recno + "EXTRA");  // longer than the index key
  }
  return q;
}

TEST_F(MemberKeysTest, AnswersAsFindDoes) {
  const std::vector<std::string> ascending = AscendingKeys(20000);
  std::vector<std::string> with_equal;  // runs of equal keys, across the sampled ones
  for (std::size_t i = 0; i < 3000; ++i)
    for (std::size_t r = 0; r <= i % 4; ++r) with_equal.push_back(ascending[i]);
  std::vector<std::string> swapped = ascending;
  std::swap(swapped[100], swapped[101]);
  const struct {
    const char* name;
    std::vector<std::string> rows;
    long deleted;
    bool in_order;
    std::size_t every;  // the queries take every n-th row
  } cases[] = {
      {"ascending", ascending, 0, true, 7},
      {"equal keys", with_equal, 0, true, 1},
      {"three rows", {Padded("0000101"), Padded("0000102"), Padded("0000201")}, 0, true, 1},
      {"one row", {Padded("0000101")}, 0, true, 1},
      {"two rows out of order", swapped, 0, false, 97},
      {"a row deleted", ascending, 5000, false, 97},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteMemKeys(c.rows, c.deleted);
    MemberKeys keys;
    EXPECT_EQ(keys.InTableOrder(), c.in_order);
    ExpectSameAsFind(keys, QueriesFor(c.rows, c.every));
  }
}

// With little memory the runs of keys share a few cache slots: every look-up
// that misses reads its run again, with the same answers.
TEST_F(MemberKeysTest, SameAnswersWithLittleMemory) {
  const std::vector<std::string> rows = AscendingKeys(20000);
  WriteMemKeys(rows);
  const long keep = 100000;
  const long taken = MemAvail() - keep;
  ASSERT_TRUE(MemCharge(taken));
  {
    MemberKeys keys;
    EXPECT_TRUE(keys.InTableOrder());
    EXPECT_LT(MemAvail(), keep / 2 + 1);
    std::vector<std::string> queries = QueriesFor(rows, 3);
    std::reverse(queries.begin(), queries.end());
    ExpectSameAsFind(keys, queries);
  }
  EXPECT_EQ(MemAvail(), keep);  // all of it given back
  MemRelease(taken);
}

// An empty MEMKEYS, and one appended to after the look-up was set up.
TEST_F(MemberKeysTest, EmptyOrGrownTableSearchesByFind) {
  WriteMemKeys({});
  {
    MemberKeys keys;
    EXPECT_FALSE(keys.InTableOrder());
    ExpectSameAsFind(keys, {"0000101", "", "0"});
  }
  TearDown();
  SetUp();
  WriteMemKeys({Padded("0000101"), Padded("0000301")});
  MemberKeys keys;
  EXPECT_TRUE(keys.InTableOrder());
  Select(kAreaMemKeys);
  ClearRecord();
  MemKeysBuf.OLDKEY = "0000201";
  MemKeysBuf.NEWKEY = 3;
  ASSERT_TRUE(Append());
  ExpectSameAsFind(keys, {"0000101", "0000201", "00002", "0000301", "0000401"});
}

}  // namespace
}  // namespace dwx::test
