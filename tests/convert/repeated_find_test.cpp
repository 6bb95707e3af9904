// A search repeated in FUNDS leaves the area exactly as FIND does, the first
// time and every time after.
#include "convert/repeated_find.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/tables.h"
#include "convert/support/same_as_find.h"
#include "convert/support/stage_fixture.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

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

  void ExpectSameAsFind(RepeatedFind& funds, const std::vector<std::string>& texts) {
    test::ExpectSameAsFind(
        {kAreaFunds, &FundsBuf, sizeof FundsBuf, kAreaMemKeys},
        [&](const std::string& text) { funds.Find(text); }, texts);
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
