// Old stewardship files become new stewardship tables with their indexes.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/stages.h"
#include "convert/support/stage_fixture.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

// ConvertStewardship works per file: each old .DBG gives a .DBN with the same stem and three index
// files. Members and funds have to be converted first, because gifts carry old member keys and
// fund codes that are looked up in the new tables.
class StageStewardTest : public StageTest {
 protected:
  // John gets the new key 1 and Ann 2; the expected gifts below use these numbers.
  void SetUp() override {
    StageTest::SetUp();
    StageWriteOldCodes({StageCode("STW", "GEN", "General"), StageCode("STW", "BLD", "Building")});
    ConvertCodes();
    OldMemberRec john = StageMember("0001201", "Smith", "John", "Smith");
    OldMemberRec ann = StageMember("0001301", "Jones", "Ann", "Jones");
    ann.MBTITLE = "Dr.";
    StageWriteOldMembers({john, ann});
    ConvertMembership();
  }
  // Skips the two blank lines logged by the membership stage. This holds as long as the records in
  // SetUp cause no messages of their own.
  std::vector<std::string> StageLog() {
    std::vector<std::string> lines = LogLines();
    return std::vector<std::string>(lines.begin() + 2, lines.end());
  }
  // The rows of a converted table, read in a free area that is closed again.
  struct Gift {
    int32_t member;
    std::string fund;
    double amount;
    std::string date;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of gifts field by field, the
    // amount exactly.
    bool operator==(const Gift&) const = default;
  };
  std::vector<Gift> Rows(const std::string& file) {
    // A buffer of its own: area 16 keeps its record in the shared one.
    StewardRec buffer;
    // Area 0 asks for a free work area, so the tables already open keep theirs.
    Select(0);
    EXPECT_TRUE(USE(file, &buffer, sizeof(buffer)));
    std::vector<Gift> rows;
    for (long n = 1; n <= RecCount(); ++n) {
      GO(n);
      // The fund code is trimmed here, so expected values can be written without padding.
      rows.push_back(
          {buffer.MEMBERKEY, RTrim(buffer.FUNDCODE.str()), buffer.AMOUNT.get(), buffer.DATE.str()});
    }
    // Closes the table before the local buffer goes out of scope; left open, the area would keep
    // pointing at a dead record.
    USE("", nullptr, 0);
    return rows;
  }
};

TEST_F(StageStewardTest, EachOldFileGivesItsTableAndThreeIndexes) {
  OldStewardRec deleted = StageGift("0001201", "GEN", 5, "01/01/90");
  deleted.deleted = 1;
  // Three details are staged: blanks around BLD, a deleted gift, and a member code with extra
  // characters. Only the first seven characters of the code count, so 0001201XXXXXXXX is still
  // John.
  StageWriteOldSteward("1990.DBG", {StageGift("0001301", " BLD ", 25.5, "03/04/90"), deleted,
                                    StageGift("0001201XXXXXXXX", "GEN", 10, "02/03/90")});
  StageWriteOldSteward("1991.DBG", {StageGift("0001201", "GEN", 7.25, "12/30/91")});
  StageWriteOldSteward("EMPTY.DBG", {});
  ConvertStewardship();

  for (const char* stem : {"1990", "1991", "EMPTY"}) {
    // Three stems with four extensions make 12 files. The old file without records must yield its
    // table and indexes too.
    for (const char* ext : {".DBN", ".MEM", ".FUN", ".DTE"}) {
      EXPECT_TRUE(FileExists(std::string(stem) + ext)) << stem << ext;
    }
  }
  // Rows keep the order of the old file, and the deleted gift between them leaves no gap.
  EXPECT_EQ(Rows("1990.DBN"),
            (std::vector<Gift>{{2, "BLD", 25.5, "03/04/90"}, {1, "GEN", 10, "02/03/90"}}));
  EXPECT_EQ(Rows("1991.DBN"), (std::vector<Gift>{{1, "GEN", 7.25, "12/30/91"}}));
  EXPECT_EQ(Rows("EMPTY.DBN"), std::vector<Gift>{});

  // The indexes are complete and in key order.
  Select(0);
  // StageWalk takes an area number, so the free area that Select(0) picked has to be remembered.
  const int area = CurrentArea();
  USE("1990.DBN", &StewardBuf, sizeof(StewardBuf));
  Set_Index_To(StewardFunKey, "1990.FUN NOCACHE", 1);
  Set_Index_To(StewardMemKey, "1990.MEM NOCACHE", 2);
  Set_Index_To(StewardDteKey, "1990.DTE NOCACHE", 3);
  // Row 1 is Ann's BLD gift of 03/04/90, row 2 John's GEN gift of 02/03/90. By fund BLD comes
  // first, giving 1, 2; by member key and by date row 2 leads, giving 2, 1.
  EXPECT_EQ(StageWalk(area, 1, StewardFunKey), (std::vector<long>{1, 2}));
  EXPECT_EQ(StageWalk(area, 2, StewardMemKey), (std::vector<long>{2, 1}));
  EXPECT_EQ(StageWalk(area, 3, StewardDteKey), (std::vector<long>{2, 1}));

  const auto rows = ConsoleRows();
  auto printed = [&](const std::string& line) {
    return std::find(rows.begin(), rows.end(), line) != rows.end();
  };
  EXPECT_TRUE(printed("Converting data in the Steward file named 1991"));
  EXPECT_TRUE(printed("1991.DBG has a total of 1 records to convert."));
  EXPECT_TRUE(printed("EMPTY.DBG has a total of 0 records to convert."));
  EXPECT_TRUE(printed("Finished converting Steward database records"));
  EXPECT_EQ(StageLog(), std::vector<std::string>{});
}

TEST_F(StageStewardTest, MissingMemberOrFundIsLoggedInFullAndNotMoved) {
  // Four gifts, each with one fault: an unknown member, an empty member code, an unknown fund, and
  // a date with month 13.
  StageWriteOldSteward(
      "1990.DBG", {StageGift("0009901", "GEN", 12, "01/07/90"), StageGift("", "GEN", 3, "01/07/90"),
                   StageGift("0001301", "NOPE", 1234.5, "02/11/90"),
                   StageGift("0001201", "GEN", 8, "13/11/90")});
  ConvertStewardship();

  // A bad date does not stop a gift. John's is moved with the date left blank, while the other
  // three are left out.
  EXPECT_EQ(Rows("1990.DBN"), (std::vector<Gift>{{1, "GEN", 8, "  /  /  "}}));
  // The old code is shown split into its first five and next two characters: 0009901 is printed as
  // 00099 and 01, and an empty code as blanks in both places. The heading names the new .DBN
  // table, not the .DBG file the gift came from.
  EXPECT_EQ(StageLog(),
            (std::vector<std::string>{
                "",
                "In the Stewardship database named: 1990.DBN",
                "   >>>>>> Found a BAD MEMBER CODE: Family Code is 00099     <<<<<<<<<<<<",
                "                                 : Member Code is 01        <<<<<<<<<<<<",
                "      (Could not find this Member in the Membership database)",
                "                The Fund Code was: GEN   ",
                "                   The Amount was:     12.00",
                "                     The Date was: 01/07/90",
                "      This transaction was NOT moved to the new database.",
                "",
                "In the Stewardship database named: 1990.DBN",
                "   >>>>>> Found a BAD MEMBER CODE: Family Code is           <<<<<<<<<<<<",
                "                                 : Member Code is           <<<<<<<<<<<<",
                "      (Could not find this Member in the Membership database)",
                "                The Fund Code was: GEN   ",
                "                   The Amount was:      3.00",
                "                     The Date was: 01/07/90",
                "      This transaction was NOT moved to the new database.",
                "",
                "In the Stewardship database named: 1990.DBN",
                "   >>>>>>>> Found a BAD FUND CODE: NOPE       <<<<<<<<<<<<",
                "      (Could not find this Code in the Fund Codes database)",
                "              The Member Key Code: Family Code is 00013",
                "                                 : Member Code is 01",
                "             The Member's Name is: Dr. Ann Jones",
                "                   The Amount was:   1234.50",
                "                     The Date was: 02/11/90",
                "      This transaction was NOT moved to the new database.",
                "",
                "In the Family: " + PadRight("Smith", 20),
                "   For the Member: " + PadRight("John", 20) + " " + PadRight("Smith", 20),
                "   Could not convert the INVALID Stewardship Transaction date: 13/11/90",
                "   This date was LEFT BLANK in the new database",
            }));
}

// In a fresh database the current stewardship table is STEWARD.DBN; an old
// STEWARD.DBG replaces it, and area 16 is open on the result afterwards.
TEST_F(StageStewardTest, FileOfTheCurrentTableReplacesIt) {
  StageWriteOldSteward("STEWARD.DBG", {StageGift("0001301", "GEN", 4, "04/05/92"),
                                       StageGift("0001201", "BLD", 6, "04/05/92")});
  // A second file makes sure that area 16 ends on STEWARD.DBN and not on another table converted
  // in the same run.
  StageWriteOldSteward("OTHER.DBG", {StageGift("0001201", "GEN", 1, "01/01/92")});
  ConvertStewardship();

  EXPECT_EQ(Rows("STEWARD.DBN"),
            (std::vector<Gift>{{2, "GEN", 4, "04/05/92"}, {1, "BLD", 6, "04/05/92"}}));
  EXPECT_EQ(Rows("OTHER.DBN"), (std::vector<Gift>{{1, "GEN", 1, "01/01/92"}}));
  ASSERT_TRUE(SelectAlias("steward"));
  EXPECT_EQ(CurrentArea(), kAreaSteward);
  EXPECT_EQ(RecCount(), 2);
  // Row 2 is John's BLD gift. It leads by fund, as BLD sorts before GEN, and by member, as key 1
  // comes before 2. Both gifts have the same date, so no order is expected of the third index.
  EXPECT_EQ(StageWalk(kAreaSteward, 1, StewardFunKey), (std::vector<long>{2, 1}));
  EXPECT_EQ(StageWalk(kAreaSteward, 2, StewardMemKey), (std::vector<long>{2, 1}));
  StageWalk(kAreaSteward, 3, StewardDteKey);
  Select(kAreaSteward);
  EXPECT_EQ(CurrentOrder(), 1);
}

TEST_F(StageStewardTest, NoOldFilePrintsFirstAndLastLineOnly) {
  ConvertStewardship();
  const auto rows = ConsoleRows();
  const auto first = std::find(rows.begin(), rows.end(), "Converting Steward databases...");
  ASSERT_NE(first, rows.end());
  // Guards the read in the next line: without a following row, first + 1 would be the end
  // iterator.
  ASSERT_NE(first + 1, rows.end());
  // The two lines must be neighbours, which shows that nothing was printed for a file in between.
  EXPECT_EQ(*(first + 1), "Finished converting Steward database records");
}

}  // namespace
}  // namespace dwx::test
