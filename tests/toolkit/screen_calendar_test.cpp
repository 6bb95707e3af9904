// The calendar: its drawing and its moves by day, month and year.
#include <gtest/gtest.h>

#include <cstdio>

#include "toolkit/error.h"
#include "toolkit/screen.h"
#include "toolkit/screen_test_support.h"

namespace dwx {
namespace {

using test::Blank;
using test::HeadlessScreen;
using test::Row;

// Drives the calendar with prepared keys and checks the month it draws, the date it returns and
// its colours. SetCalendar places the box, then Calendar takes a start date as month/day/year,
// moves it with the keys, and returns the chosen date on Enter or an empty string on Esc. Dumps
// hold characters only, so the highlighted day is checked through cell attributes while the
// calendar is still up.
TEST(Calendar, ShowsTheMonthWithTheDayHighlighted) {
  HeadlessScreen screen("<Enter>");
  SetCalendar(25, 15, 0, 7, 1, "");
  EXPECT_EQ(Calendar("01/01/1992"), "01/01/1992");
  const auto s = screen.Screens().at(0);
  EXPECT_EQ(s[14], Row(25, "┌──────────────────────┐"));
  EXPECT_EQ(s[15], Row(25, "│     January 1992     │"));
  EXPECT_EQ(s[16], Row(25, "│ Su Mo Tu We Th Fr Sa │"));
  EXPECT_EQ(s[17], Row(25, "│           1  2  3  4 │"));
  EXPECT_EQ(s[18], Row(25, "│  5  6  7  8  9 10 11 │"));
  EXPECT_EQ(s[21], Row(25, "│ 26 27 28 29 30 31    │"));
  EXPECT_EQ(s[22], Row(25, "│                      │"));
  EXPECT_EQ(s[23], Row(25, "└──────────────────────┘"));
  EXPECT_EQ(ScreenRowText(18), Blank());  // put back on return
}

TEST(Calendar, KeysMoveDayMonthAndYear) {
  struct Case {
    const char* start;
    const char* keys;
    const char* result;
  };
  // Left and Right move a day, Up and Down 7 days, PgUp and PgDn a month, Home and End a year. A
  // day the new month lacks becomes its last one: 02/29/1992 plus a year gives 02/28/1993. In the
  // last case x and F1 are ignored, and Esc drops the move already made.
  const Case cases[] = {
      {"01/01/1992", "<Right><Enter>", "01/02/1992"},
      {"01/01/1992", "<Left><Enter>", "12/31/1991"},
      {"01/01/1992", "<Down><Enter>", "01/08/1992"},
      {"01/01/1992", "<Up><Enter>", "12/25/1991"},
      {"01/01/1992", "<PgDn><Enter>", "02/01/1992"},
      {"01/01/1992", "<PgUp><Enter>", "12/01/1991"},
      {"01/01/1992", "<End><Enter>", "01/01/1993"},
      {"01/01/1992", "<Home><Home><Enter>", "01/01/1990"},
      {"01/31/1992", "<PgDn><Enter>", "02/29/1992"},  // the day shortened to the month
      {"02/29/1992", "<End><Enter>", "02/28/1993"},
      {"01/01/1992", "x<F1><Right><Esc>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.keys);
    HeadlessScreen screen(c.keys);
    SetCalendar(25, 15, 0, 7, 1, " Pick ");
    EXPECT_EQ(Calendar(c.start), c.result);
  }
}

TEST(Calendar, ColoursAndTitle) {
  HeadlessScreen screen("<Right><Enter>");
  SetCalendar(25, 15, 0, 7, 1, " Today ");
  Calendar("01/01/1992");
  // Dump 1 is the wait after Right; the move stays within January, so the text of the week row is
  // unchanged.
  auto s = screen.Screens().at(1);
  EXPECT_EQ(s[14], Row(25, "┌─────── Today ────────┐"));
  EXPECT_EQ(s[17], Row(25, "│           1  2  3  4 │"));
}

// The colours are looked at while the calendar waits: the keys run out there
// and an exit hook reports the attributes of the cells.
void ReportCalendarColours() {
  // Row 18 is the first week: day 1 fills columns 36 and 37, day 2 columns 39 and 40. Right has
  // moved the choice to day 2.
  std::fprintf(stderr, "plain %02x chosen %02x heading %02x frame %02x\n", CellAttr(36, 18),
               CellAttr(39, 18), CellAttr(27, 17), CellAttr(25, 15));
}

TEST(Calendar, ColoursOfTextHeadingsAndTheChosenDay) {
  // The block runs in a child process, so neither the hook nor the exit reaches the other tests.
  // The wait after Right finds no key and exits with code 3.
  EXPECT_EXIT(
      {
        HeadlessScreen screen("<Right>");
        SetCalendar(25, 15, 0, 7, 1, "");
        AddExitHook(ReportCalendarColours);
        Calendar("01/01/1992");
      },
      testing::ExitedWithCode(3), "plain 70 chosen 17 heading 71 frame 70");
}

}  // namespace
}  // namespace dwx
