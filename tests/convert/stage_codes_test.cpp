// The code list: funds, classes and interest groups from one old table.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/stages.h"
#include "convert/support/stage_fixture.h"
#include "toolkit/record.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

// Each test writes an old code table, runs ConvertCodes once and reads the new tables back, with
// StageGo loading a record into its area's buffer. Record 1 of each table is already there, so
// converted codes start at record 2. Funds grow by a record per code, while classes and interest
// groups fill a fixed pool of 127 rows whose free rows have a name starting with character 254,
// held in kFree.
const std::string kFree(1, static_cast<char>(254));

class StageCodesTest : public StageTest {};

TEST_F(StageCodesTest, SendsEachCategoryToItsTable) {
  OldCodesRec deleted = StageCode("STW", "OLD", "Deleted fund");
  // The deleted record sits between live ones, so converting it would raise the fund count to 3.
  deleted.deleted = 1;
  StageWriteOldCodes({
      StageCode("STW", "  GEN", "General Fund"),
      deleted,
      StageCode("CLS", "AB", "Adult Bible Class"),
      StageCode("ORG", "CHOIR", "Church Choir"),
      StageCode("DPT", "D1", "Department"),
      StageCode("POS", "P1", "Position"),
      StageCode("   ", "X", "No category"),
      StageCode("CLS", "YTH", "Youth"),
  });
  // The DPT, POS and blank categories are passed over quietly, with neither a box nor a log line.
  ConvertCodes();

  Select(kAreaFunds);
  ASSERT_EQ(RecCount(), 2);  // the default fund and GEN
  StageGo(kAreaFunds, 2);
  // The leading blanks of the old code are gone, and the value is padded to the field's 10
  // characters.
  EXPECT_EQ(FundsBuf.CODE.str(), "GEN       ");
  EXPECT_EQ(FundsBuf.DESC.str(), "General Fund        ");

  Select(kAreaOrgs);
  EXPECT_EQ(RecCount(), 127);
  StageGo(kAreaOrgs, 2);
  // The group code is the record number, right-aligned in three places.
  EXPECT_EQ(OrgsBuf.GROUPCODE.str(), "  2");
  // The code is padded to 6, followed by a blank and the description, and the whole is cut at 20
  // characters, which leaves 13 for "Adult Bible C".
  EXPECT_EQ(OrgsBuf.GROUPNAME.str(), "AB     Adult Bible C");
  EXPECT_TRUE(OrgsBuf.CLASS.get());
  EXPECT_EQ(OrgsBuf.ATTENDTYPE.str(), "S");
  EXPECT_EQ(OrgsBuf.STARTDATE.str(), "01/04/26");
  StageGo(kAreaOrgs, 3);
  EXPECT_EQ(OrgsBuf.GROUPCODE.str(), "  3");
  EXPECT_EQ(OrgsBuf.GROUPNAME.str(), "YTH    Youth        ");
  StageGo(kAreaOrgs, 4);
  EXPECT_EQ(OrgsBuf.GROUPNAME.str().substr(0, 1), kFree);

  Select(kAreaSigs);
  EXPECT_EQ(RecCount(), 127);
  StageGo(kAreaSigs, 2);
  EXPECT_EQ(SigsBuf.SIGCODE.str(), "  2");
  EXPECT_EQ(SigsBuf.SIGNAME.str(), "CHOIR  Church Choir ");
  StageGo(kAreaSigs, 3);
  EXPECT_EQ(SigsBuf.SIGNAME.str().substr(0, 1), kFree);

  // The name indexes follow the replaced rows.
  const std::vector<long> orgs = StageWalk(kAreaOrgs, 1, OrgsKey);
  // Needed before the range of four below is taken from the vector.
  ASSERT_GE(orgs.size(), 4u);
  // AB in record 2 sorts ahead of record 1 and YTH in record 3 after it; free rows follow, since
  // 254 sorts above letters. An index still holding the old names would give another order.
  EXPECT_EQ(std::vector<long>(orgs.begin(), orgs.begin() + 4), (std::vector<long>{2, 1, 3, 4}));
  StageWalk(kAreaFunds, 1, FundsKey);
  StageWalk(kAreaSigs, 1, SigsKey);

  EXPECT_EQ(Screens(), "");  // no box
  const auto rows = ConsoleRows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Converted Codes database to new format"),
            rows.end());
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
}

TEST_F(StageCodesTest, LowerCaseCategoryIsUnknownAndNamesTheMaker) {
  StageWriteOldCodes({StageCode("stw", "GEN", "General Fund")});
  ConvertCodes();
  Select(kAreaFunds);
  // Only the default fund is there: categories are matched by exact case, so "stw" is not taken
  // for STW.
  EXPECT_EQ(RecCount(), 1);
  const std::string screens = Screens();
  EXPECT_NE(screens.find("Found an unknown code category in the CODES file:"), std::string::npos);
  EXPECT_NE(screens.find("stw  GEN     General Fund"), std::string::npos);
  EXPECT_NE(screens.find("Please report this problem to Vantrell"), std::string::npos);
}

TEST_F(StageCodesTest, The127thClassFindsThePoolFull) {
  std::vector<OldCodesRec> codes;
  // Record 1 is taken, which leaves 126 rows for classes: C1 to C126 fit and C127 does not.
  for (int i = 1; i <= 127; ++i)
    codes.push_back(StageCode("CLS", "C" + std::to_string(i), "Class"));
  // Interest groups have their own pool, so this code must still find a place after the classes
  // overflow.
  codes.push_back(StageCode("ORG", "LAST", "Still placed"));
  StageWriteOldCodes(codes);
  ConvertCodes();

  Select(kAreaOrgs);
  EXPECT_EQ(RecCount(), 127);
  for (int n = 2; n <= 127; ++n) {
    StageGo(kAreaOrgs, n);
    // Record n holds class n - 1: record 2 has C1 and record 127 has C126, so the overflowing code
    // has overwritten nothing.
    EXPECT_EQ(OrgsBuf.GROUPNAME.str(), PadRight("C" + std::to_string(n - 1), 6) + " Class        ")
        << n;
  }
  const std::string screens = Screens();
  EXPECT_NE(screens.find("There are too many ORGANIZATION codes (over 127)"), std::string::npos);
  EXPECT_NE(screens.find("C127    Class"), std::string::npos);
  // The stage goes on after the box.
  StageGo(kAreaSigs, 2);
  EXPECT_EQ(SigsBuf.SIGNAME.str(), "LAST   Still placed ");
}

}  // namespace
}  // namespace dwx::test
