// Pledges move when their member and fund exist; the rest is logged in full.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/stages.h"
#include "convert/support/stage_fixture.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

// Pledges refer to members by old key and to funds by code, so both must be converted before
// ConvertPledges can resolve them. SetUp runs those stages, and each test then stages old pledges,
// converts them and checks rows and log.
class StagePledgesTest : public StageTest {
 protected:
  // Two families, three members, funds GEN and BLD; the log is then cut
  // after the membership stage's own lines.
  void SetUp() override {
    // The base set-up comes first, since the later steps write and convert tables in the database
    // it prepares. Afterwards John, Mary and Ann have the new keys 1, 2 and 3; the deleted Gus has
    // none.
    StageTest::SetUp();
    StageWriteOldCodes({StageCode("STW", "GEN", "General"), StageCode("STW", "BLD", "Building")});
    ConvertCodes();
    OldMemberRec john = StageMember("0001201", "Smith", "John", "Smith");
    john.MBTITLE = "Mr.";
    OldMemberRec mary = StageMember("0001202", "Smith", "Mary", "Smith-Lee");
    OldMemberRec ann = StageMember("0001301", "Jones", "Ann", "Jones");
    OldMemberRec gone = StageMember("0001401", "Gone", "Gus", "Gone");
    gone.deleted = 1;
    StageWriteOldMembers({john, mary, ann, gone});
    ConvertMembership();
  }
  // Drops the two blank lines that ConvertMembership logs when it has nothing to report. The log
  // must hold at least two lines, or begin() + 2 would run past the end; a message from SetUp's
  // own records would shift the cut.
  std::vector<std::string> StageLog() {
    std::vector<std::string> lines = LogLines();
    return std::vector<std::string>(lines.begin() + 2, lines.end());
  }
};

TEST_F(StagePledgesTest, MovesPledgesOfKnownMembersAndFunds) {
  // The blanks around the code are ignored in the fund lookup: "  BLD " finds BLD and is stored as
  // "BLD" padded to 10 columns.
  OldPledgeRec open = StagePledge("0001202", "  BLD ", 1234.5, 100);
  open.PLOPENDATE = StageDate("01/15/91");
  open.PLLASTDATE = StageDate("06/30/91");
  open.PLCLOSEDATE = StageDate("12/31/91");
  OldPledgeRec closed = StagePledge("0001301", "GEN", 50, 50);
  closed.PLSTATUS = "C";
  // Member and fund are both unknown, but a deleted pledge is skipped before that matters: the log
  // stays empty and no row is used.
  OldPledgeRec deleted = StagePledge("9999999", "XXX", 1, 1);
  deleted.deleted = 1;
  StageWriteOldPledges({open, deleted, closed});
  ConvertPledges();

  Select(kAreaPledges);
  ASSERT_EQ(RecCount(), 3);  // the blank row of a new database, then the two
  StageGo(kAreaPledges, 2);
  EXPECT_EQ(int32_t{PledgesBuf.MEMBERKEY}, 2);
  EXPECT_EQ(PledgesBuf.FUNDCODE.str(), "BLD       ");
  EXPECT_TRUE(PledgesBuf.OPEN.get());
  EXPECT_EQ(PledgesBuf.DATEPLEDGE.str(), "01/15/91");
  EXPECT_EQ(PledgesBuf.DATEPLEDGE.century(), 19);
  EXPECT_EQ(PledgesBuf.LASTGIVEN.str(), "06/30/91");
  EXPECT_EQ(PledgesBuf.VOIDAFTER.str(), "12/31/91");
  EXPECT_DOUBLE_EQ(PledgesBuf.PLGAMOUNT.get(), 1234.5);
  EXPECT_DOUBLE_EQ(PledgesBuf.PLGPAID.get(), 100);
  StageGo(kAreaPledges, 3);
  EXPECT_EQ(int32_t{PledgesBuf.MEMBERKEY}, 3);
  // Status C in the old record is what turns OPEN off.
  EXPECT_FALSE(PledgesBuf.OPEN.get());
  EXPECT_EQ(PledgesBuf.DATEPLEDGE.str(), "  /  /  ");

  // Member 2 comes before member 3 and BLD before GEN, so rows 2 and 3 keep their order in both
  // indexes, behind the blank row 1.
  EXPECT_EQ(StageWalk(kAreaPledges, 1, PledgeCKey), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(StageWalk(kAreaPledges, 2, PledgeMKey), (std::vector<long>{1, 2, 3}));
  StageWalk(kAreaPledges, 3, PledgeDKey);
  Select(kAreaPledges);
  EXPECT_EQ(CurrentOrder(), 1);
  Select(kAreaFamily);
  // The pledge stage leaves the family table in order 2, whereas ConvertMembership leaves it in
  // order 3.
  EXPECT_EQ(CurrentOrder(), 2);
  EXPECT_EQ(StageLog(), std::vector<std::string>{});

  // The last counter stays on its row; the closing line starts a row of its own.
  const std::vector<std::string> rows = ConsoleRows();
  const auto finished =
      std::find(rows.begin(), rows.end(), "Finished converting Pledge database records.");
  // Stops the test here if the line is absent, because the next check steps back from this
  // iterator.
  ASSERT_NE(finished, rows.end());
  // The counter reaches 3 although two pledges were moved: the deleted record is counted as well.
  EXPECT_EQ(*(finished - 1), "Converting record number 3");
}

TEST_F(StagePledgesTest, MissingMemberOrFundIsLoggedInFullAndNotMoved) {
  // 0001401 is the deleted Gus. His old record exists, but without a new key the pledge has no
  // member to belong to.
  OldPledgeRec no_member = StagePledge("0001401", "GEN", 1234.5, 10.25);
  no_member.PLOPENDATE = StageDate("01/02/90");
  no_member.PLLASTDATE = StageDate("03/04/90");
  no_member.PLCLOSEDATE = StageDate("05/06/90");
  OldPledgeRec no_fund = StagePledge("0001201", "MISS", 99, 0);
  no_fund.PLOPENDATE = StageDate("07/08/90");
  // An empty fund code is treated as one that cannot be found and is printed as six blanks.
  OldPledgeRec blank_fund = StagePledge("0001301", "", 5, 0);
  StageWriteOldPledges({no_member, no_fund, blank_fund});
  ConvertPledges();

  Select(kAreaPledges);
  EXPECT_EQ(RecCount(), 1);
  // The texts must match to the letter: the member block ends with "This pledge", the fund block
  // with "This Pledge". Only the fund block can name the person, since there the member was found.
  // John's title gives "Mr. John Smith", while Ann has none and is printed without a leading
  // blank.
  EXPECT_EQ(StageLog(),
            (std::vector<std::string>{
                "",
                "In the Pledge database:",
                "  >>>>>>> Found a BAD MEMBER CODE: 0001401     <<<<<<<<<<<<",
                "      (Could not find this Member in the Membership database)",
                "                The Fund Code was: GEN   ",
                "             The Pledge Total was:   1234.50",
                "      The Current Amount Paid was:     10.25",
                "   The Last Contribution Date was: 03/04/90",
                "             The Opening Date was: 01/02/90",
                "             The Closing Date was: 05/06/90",
                "      This pledge was NOT moved to the new database.",
                "",
                "In the Pledge database:",
                "    >>>>>>> Found a BAD FUND CODE: MISS       <<<<<<<<<<<<",
                "      (Could not find this Code in the Fund Codes database)",
                "          The Member Key Code was: 0001201",
                "             The Pledge Total was:     99.00",
                "             The Member's Name is: Mr. John Smith",
                "      The Current Amount Paid was:      0.00",
                "   The Last Contribution Date was:   /  /  ",
                "             The Opening Date was: 07/08/90",
                "             The Closing Date was:   /  /  ",
                "      This Pledge was NOT moved to the new database.",
                "",
                "In the Pledge database:",
                "    >>>>>>> Found a BAD FUND CODE: " + std::string(6, ' ') + "     <<<<<<<<<<<<",
                "      (Could not find this Code in the Fund Codes database)",
                "          The Member Key Code was: 0001301",
                "             The Pledge Total was:      5.00",
                "             The Member's Name is: Ann Jones",
                "      The Current Amount Paid was:      0.00",
                "   The Last Contribution Date was:   /  /  ",
                "             The Opening Date was:   /  /  ",
                "             The Closing Date was:   /  /  ",
                "      This Pledge was NOT moved to the new database.",
            }));
}

// The date block names the pledge's own member, from the new tables.
TEST_F(StagePledgesTest, DateBlockNamesThePledgesMember) {
  // Mary is neither the first nor the last member converted, so a name left over from the
  // membership stage would show up as Ann. Her last name also differs from the family name, which
  // tells the two heading lines apart.
  OldPledgeRec partial = StagePledge("0001202", "GEN", 10, 0);
  partial.PLOPENDATE = StageDate("03/  /  ");
  StageWriteOldPledges({partial});
  ConvertPledges();

  StageGo(kAreaPledges, 2);
  // A date that cannot be converted does not hold back the pledge: row 2 exists, with the date
  // blank.
  EXPECT_EQ(PledgesBuf.DATEPLEDGE.str(), "  /  /  ");
  EXPECT_EQ(StageLog(),
            (std::vector<std::string>{
                "",
                "In the Family: " + PadRight("Smith", 20),
                "   For the Member: " + PadRight("Mary", 20) + " " + PadRight("Smith-Lee", 20),
                "   Could not convert the partial Initial Pledge date: 03/  /  ",
                "   This date was LEFT BLANK in the new database",
            }));
}

TEST_F(StagePledgesTest, EmptyTableConvertsNothing) {
  StageWriteOldPledges({});
  ConvertPledges();
  Select(kAreaPledges);
  // The one row is the blank row of the new database.
  EXPECT_EQ(RecCount(), 1);
  bool counted = false;
  for (const std::string& row : ConsoleRows()) {
    // Collects over all rows, so the position of the line on the console does not matter.
    counted |= row == "The Pledge database has a total of 0 records.";
  }
  EXPECT_TRUE(counted);
}

}  // namespace
}  // namespace dwx::test
