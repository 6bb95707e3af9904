// A search repeated in FUNDS leaves the area exactly as FIND does, the first
// time and every time after.
#include "convert/repeated_find.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/tables.h"
#include "convert/support/stage_fixture.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

struct Outcome {
  bool found;
  long recno;
  bool eof;
  int error;
  std::string buffer;  // FundsBuf's bytes
  int reads;           // records read
};

class RepeatedFindTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    Select(kAreaFunds);
    for (const char* code : {"GEN", "BLD", "MISSION", "GEN2", "BLD"}) {
      ClearRecord();
      FundsBuf.CODE = code;
      FundsBuf.DESC = std::string("Fund ") + code;
      ASSERT_TRUE(Append());
    }
  }

  // What a search leaves, starting on record `start` with Found() `found`
  // and the buffer overwritten.
  template <typename Search>
  Outcome Observe(const Search& search, long start, bool found) {
    Select(kAreaFunds);
    ReadRecord(start);
    std::memset(static_cast<void*>(&FundsBuf), 0x5A, sizeof FundsBuf);
    SetFound(found);
    int reads = 0;
    SetAfterMove([&reads] { ++reads; });
    Select(kAreaMemKeys);
    search();
    Outcome out{Found(), RecNo(), Eof(), ErrorCode(), "", reads};
    out.buffer.assign(reinterpret_cast<const char*>(&FundsBuf), sizeof FundsBuf);
    EXPECT_EQ(CurrentArea(), kAreaFunds);
    SetAfterMove({});
    return out;
  }

  // Each text in turn, from two starting states, both ways.
  void ExpectSameAsFind(RepeatedFind& funds, const std::vector<std::string>& texts) {
    Select(kAreaFunds);
    const long last = RecCount();
    for (const std::string& text : texts) {
      for (const bool first : {true, false}) {
        const long start = first ? 1 : last;
        const Outcome want = Observe(
            [&] {
              Select(kAreaFunds);
              FIND(text);
            },
            start, first);
        const Outcome got = Observe([&] { funds.Find(text); }, start, first);
        SCOPED_TRACE("text \"" + text + "\" from record " + std::to_string(start));
        EXPECT_EQ(got.found, want.found);
        EXPECT_EQ(got.recno, want.recno);
        EXPECT_EQ(got.eof, want.eof);
        EXPECT_EQ(got.error, want.error);
        EXPECT_EQ(got.buffer, want.buffer);
        EXPECT_EQ(got.reads, want.reads);
      }
    }
  }
};

// Texts found whole and by their start, equal codes (the first record),
// texts not there, the empty text, each asked again and again.
const std::vector<std::string> kTexts = {"GEN",  "BLD",  "XYZ", "GEN",     "",         "G",   "XYZ",
                                         "GEN2", "BLD",  "M",   "MISSION", "GEN",      "BLD", "A",
                                         "GEN ", "GEN2", "G",   "A",       "MISSIONS", ""};

TEST_F(RepeatedFindTest, AnswersAsFindDoes) {
  RepeatedFind funds(kAreaFunds);
  ExpectSameAsFind(funds, kTexts);
}

// A record appended after a text was searched is found by the next search;
// with deleted records hidden the search is FIND's own.
TEST_F(RepeatedFindTest, GrownTableAndHiddenRecordsSearchAgain) {
  RepeatedFind funds(kAreaFunds);
  ExpectSameAsFind(funds, {"AAA", "A", "BLD"});
  Select(kAreaFunds);
  ClearRecord();
  FundsBuf.CODE = "AAA";
  ASSERT_TRUE(Append());
  ExpectSameAsFind(funds, {"AAA", "A", "BLD"});

  Select(kAreaFunds);
  FIND("BLD");
  ASSERT_TRUE(Found());
  ASSERT_TRUE(DeleteRecord());
  SetDeleted(true);
  ExpectSameAsFind(funds, {"BLD", "B", "GEN", "BLD"});
  SetDeleted(false);
}

}  // namespace
}  // namespace dwx::test
