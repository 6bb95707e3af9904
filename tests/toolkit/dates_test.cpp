/*
 * Checks the date functions against a clock set by hand, so the expected results do not depend on
 * the day of the run. Dates travel as month/day/year text, and two settings kept between calls
 * govern them: the clock, which places two-digit years within a hundred-year window, and the
 * century switch, which gives results two or four year digits. A test must change either before
 * the calls that depend on it.
 */
#include "toolkit/dates.h"

#include <gtest/gtest.h>

#include "toolkit/error.h"
#include "toolkit/host.h"

namespace dwx {
namespace {

class DatesTest : public ::testing::Test {
 protected:
  // Every test starts with the window running from 1947 to 2046.
  void SetUp() override {
    SetClockDate(2026, 12, 20);
    SetCentury(false);
  }
  void TearDown() override { SetCentury(false); }
};

TEST_F(DatesTest, TheClockCanBeSetForTheRun) {
  EXPECT_EQ(DateToday(), "12/20/26");
  SetCentury(true);
  EXPECT_EQ(DateToday(), "12/20/2026");
  SetClockTime(23, 59, 58);
  EXPECT_EQ(TimeNow().substr(0, 5), "23:59");
  SetClockDate(2024, 2, 29);
  EXPECT_EQ(DateToday(), "02/29/2024");
  EXPECT_EQ(ClockNow().year, 2024);
}

TEST_F(DatesTest, CenturyWindowEndsTwentyYearsAhead) {
  // The window ends at the clock's year plus 20: 2026 gives 2046, so 46 still lies ahead and 47
  // falls back to 1947.
  EXPECT_EQ(WindowYear(46), 2046);
  EXPECT_EQ(WindowYear(47), 1947);
  EXPECT_EQ(WindowYear(0), 2000);
  EXPECT_EQ(WindowYear(99), 1999);
  SetClockDate(2080, 1, 1);  // the window moves with the clock
  // With 2080 the window ends at 2100: 0 just fits, while 1 would be 2101 and drops to 2001.
  EXPECT_EQ(WindowYear(0), 2100);
  EXPECT_EQ(WindowYear(1), 2001);
  EXPECT_EQ(DateYear("01/01/47"), 2047);
}

TEST_F(DatesTest, ParseAndParts) {
  struct Case {
    const char* text;
    bool valid;
    int y, m, d;
  } cases[] = {
      {"02/29/24", true, 2024, 2, 29},    {"02/29/23", false, 2023, 2, 29},
      {"02/29/00", true, 2000, 2, 29},    {"02/29/1900", false, 1900, 2, 29},
      {"12/31/1899", true, 1899, 12, 31}, {"13/01/26", false, 2026, 13, 1},
      {"04/31/26", false, 2026, 4, 31},   {"  /  /  ", false, 0, 0, 0},
  };
  // A date that is refused still yields its parts: 13/01/26 is invalid, yet its month reads 13.
  for (const Case& c : cases) {
    int y = 0, m = 0, d = 0;
    EXPECT_EQ(ParseDate(c.text, &y, &m, &d), c.valid) << c.text;
    EXPECT_EQ(DateYear(c.text), c.y) << c.text;
    EXPECT_EQ(DateMonth(c.text), c.m) << c.text;
    EXPECT_EQ(DateDay(c.text), c.d) << c.text;
  }
}

TEST_F(DatesTest, ArithmeticAcrossLeapYearsAndCenturies) {
  EXPECT_EQ(DatePlus("02/28/24", 1), "02/29/24");
  EXPECT_EQ(DatePlus("02/28/23", 1), "03/01/23");
  EXPECT_EQ(DatePlus("12/31/99", 1), "01/01/00");  // 1999 -> 2000
  EXPECT_EQ(DatePlus("03/01/00", -1), "02/29/00");
  EXPECT_EQ(DatePlus("  /  /  ", 5), "  /  /  ");
  SetCentury(true);
  EXPECT_EQ(DatePlus("12/31/1999", 1), "01/01/2000");
  EXPECT_EQ(DatePlus("03/01/1900", -1), "02/28/1900");
  SetCentury(false);
  EXPECT_EQ(DateDiff("03/01/24", "02/28/24"), 2);
  EXPECT_EQ(DateDiff("01/01/00", "12/31/99"), 1);
  // Four-digit years count in full even with the century off. The years 1947 to 2046 hold 36525
  // days, so first to last is one less.
  EXPECT_EQ(DateDiff("01/01/1947", "12/31/2046"), -36524);
  EXPECT_EQ(DateFrom(2024, 2, 29), "02/29/24");
  EXPECT_EQ(DateFrom(2023, 2, 29), "  /  /  ");
  SetCentury(true);
  EXPECT_EQ(DateFrom(1935, 3, 14), "03/14/1935");
}

TEST_F(DatesTest, DateDiffOfAnInvalidDateFails) {
  SetErrorStop(false);
  ClearError();
  // Two equal dates also give 0, so the error code is what tells a failure apart.
  EXPECT_EQ(DateDiff("02/30/24", "01/01/24"), 0);
  EXPECT_EQ(ErrorCode(), kErrBadDate);
  EXPECT_EQ(ErrorMessage(), "Invalid date: \"02/30/24\" [DateDiff]");
  SetErrorStop(true);
  EXPECT_EXIT(DateDiff("  /  /  ", "01/01/24"), ::testing::ExitedWithCode(1), "Program halted.");
}

TEST_F(DatesTest, DayOfWeekSortKeyAndLongForm) {
  EXPECT_EQ(DayOfWeek("12/20/26"), 1);  // a Sunday
  EXPECT_EQ(DayOfWeek("12/26/26"), 7);
  EXPECT_EQ(DayOfWeek("02/29/00"), 3);
  EXPECT_EQ(DayOfWeek("02/30/00"), 0);
  // The key is cut by position: 3/4 padded with blanks gives month "3/" and a blank day and year,
  // its 4 standing where a separator belongs.
  EXPECT_EQ(DateSortKey("03/14/35"), "35.03.14");
  EXPECT_EQ(DateSortKey("  /  /  "), "  .  .  ");
  SetCentury(true);
  EXPECT_EQ(DateSortKey("03/14/1935"), "1935.03.14");
  EXPECT_EQ(DateSortKey("03/14/35"), "2035.03.14");
  EXPECT_EQ(DateSortKey("03/14/ab"), "  ab.03.14");  // no digits: no window
  SetCentury(false);
  // A text is read blank-padded to 8 characters; a 10-character one gives
  // the last two digits of its year.
  EXPECT_EQ(DateSortKey("3/4"), "  .3/.  ");
  EXPECT_EQ(DateSortKey("03/14/1935"), "35.03.14");
  EXPECT_EQ(DateSortKey("03/14/1935 and more"), "35.03.14");
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"12/20/26", "Sunday, December 20th, 2026"},  {"01/01/00", "Saturday, January 1st, 2000"},
      {"02/02/24", "Friday, February 2nd, 2024"},   {"03/03/24", "Sunday, March 3rd, 2024"},
      {"04/11/24", "Thursday, April 11th, 2024"},   {"05/12/24", "Sunday, May 12th, 2024"},
      {"06/13/24", "Thursday, June 13th, 2024"},    {"07/21/24", "Sunday, July 21st, 2024"},
      {"08/22/24", "Thursday, August 22nd, 2024"},  {"09/23/24", "Monday, September 23rd, 2024"},
      {"10/31/24", "Thursday, October 31st, 2024"}, {"02/30/24", ""},
  };
  // 11th to 13th keep "th" whatever their last digit, and an invalid date gives an empty text.
  for (const Case& c : cases) EXPECT_EQ(DateLong(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace dwx
