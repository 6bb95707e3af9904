// The setup record to CONFIG, and the church status codes to CH_STAT.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/stages.h"
#include "convert/support/stage_fixture.h"
#include "toolkit/memo.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

// The tests each run a single conversion stage and then read the new rows back through the shared
// record buffers. Console lines are checked too, so both what was stored and what the user was
// told are covered.
class StageConfigTest : public StageTest {
 protected:
  // The text must equal a whole console row; a changed word or an extra blank counts as not
  // printed.
  bool Printed(const std::string& line) const {
    const auto rows = ConsoleRows();
    return std::find(rows.begin(), rows.end(), line) != rows.end();
  }
};

TEST_F(StageConfigTest, SetupRecordFillsConfig) {
  OldSetupRec setup = StageSetup();
  setup.SETLABELSIZE = "3";
  setup.SETPASSWORD = "SECRET  ";
  setup.SETPAUSE = "Y";
  setup.SETMONITOR = "M";
  setup.SETPRINTCODES = "027015000000000000027018000000000001";
  setup.SETMERGETYPE = "WP";
  setup.SETLASTSTW = "GIFTS92 ";
  setup.SETLASTPOST = StageDate("05/05/91");
  StageWriteOldSetup(setup);

  ConvertSystemConfig();

  Select(kAreaConfig);
  ASSERT_EQ(RecCount(), 1);
  GO(1);
  EXPECT_EQ(ConfigBuf.LABELSIZ.str(), "3");
  // str() gives the field at its full width, so the two trailing blanks belong to the expected
  // value.
  EXPECT_EQ(ConfigBuf.PASSWORD.str(), "SECRET  ");
  EXPECT_TRUE(ConfigBuf.PAUSE.get());
  EXPECT_EQ(ConfigBuf.MONITOR.str(), "M");
  EXPECT_EQ(ConfigBuf.PRINTCODE.str(), "027015000000000000027018000000000001");
  EXPECT_EQ(ConfigBuf.MERGETYPE.str(), "WP");
  EXPECT_EQ(ConfigBuf.LASTSTW.str(), "GIFTS92 ");
  EXPECT_EQ(ConfigBuf.VERSION.str(), "6.0  ");
  EXPECT_EQ(ConfigBuf.SETUP_DATE.str(), "01/01/26");
  // No member has been converted yet, so the last family key is 0 until ConvertMembership raises
  // it.
  EXPECT_EQ(int32_t{ConfigBuf.LASTFAMKEY}, 0);
  // A blank script still becomes its 120 blanks and a line end.
  EXPECT_EQ(ReadMemo(ConfigBuf.SCRIPTREC), std::string(120, ' ') + "\r\n");
  EXPECT_TRUE(Printed("Converted system configuration file"));
}

TEST_F(StageConfigTest, PauseIsTrueOnlyForCapitalY) {
  // A small y and a blank both give false: the case of the old flag matters.
  for (const char* pause : {"y", " "}) {
    OldSetupRec setup = StageSetup();
    setup.SETPAUSE = pause;
    StageWriteOldSetup(setup);
    ConvertSystemConfig();
    StageGo(kAreaConfig, 1);
    EXPECT_FALSE(ConfigBuf.PAUSE.get()) << "[" << pause << "]";
  }
}

TEST_F(StageConfigTest, StatusCodesFollowTheDefaultRows) {
  OldStatusRec gone = StageStatus("XX", "Y", "Deleted");
  // Marked deleted, so XX must leave no row: 3 default rows plus RM and VI make the 5 counted
  // below.
  gone.deleted = 1;
  StageWriteOldStatus(
      {StageStatus("RM", "Y", "Resident"), gone, StageStatus("VI", "N", "Visitor")});
  ConvertChurchStatus();

  Select(kAreaChStat);
  ASSERT_EQ(RecCount(), 5);
  const struct {
    const char* code;
    bool member;
    const char* desc;
  } expected[] = {{"RM", true, "Resident Member     "},
                  {"NM", true, "Non-Resident Member "},
                  {"PR", false, "Prospect            "},
                  {"RM", true, "Resident            "},
                  {"VI", false, "Visitor             "}};
  // Rows 1 to 3 are the defaults, rows 4 and 5 the old ones. RM appears in rows 1 and 4, because
  // an old code that repeats a default is added as a further row and not merged.
  for (int i = 0; i < 5; ++i) {
    StageGo(kAreaChStat, i + 1);
    EXPECT_EQ(ChStatBuf.CODE.str(), expected[i].code) << i;
    EXPECT_EQ(ChStatBuf.CH_MEMBER.get(), expected[i].member) << i;
    EXPECT_EQ(ChStatBuf.DESC.str(), expected[i].desc) << i;
  }
  EXPECT_TRUE(Printed("Converted Church Status database to new format"));
}

TEST_F(StageConfigTest, MissingStatusTableIsReportedAndSkipped) {
  ConvertChurchStatus();
  Select(kAreaChStat);
  // Without an old table the three default rows remain.
  EXPECT_EQ(RecCount(), 3);
  EXPECT_TRUE(Printed("There was no Church Status database to convert"));
}

}  // namespace
}  // namespace dwx::test
