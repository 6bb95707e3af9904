// The computer date and time check, headless with the programs' clock set.
#include <gtest/gtest.h>

#include "toolkit/dates.h"
#include "workstation/date_check.h"
#include "workstation/support/session.h"

namespace dwx {
namespace {

using test::Outcome;
using test::RunSession;
using test::TempDir;

const char* kDateBoxTitle = " Your Computer's Date is Wrong!! ";
// Monochrome palette: the text of a question (kind 0) and of an error (kind 2).
constexpr uint8_t kQuestionText = 0x0F;
constexpr uint8_t kErrorText = 0x70;
// Keys that pick January 2, 1992 in the calendar (it opens on the limit date)
// and confirm it.
const std::string kPickJan2 = "<Right><Enter>Y";

// Runs the check with the clock at `clock`; the result is "1" or "0", then
// the clock's date and time and the century switch after the check.
Outcome Check(const TempDir& dir, const std::string& clock, const std::string& keys) {
  return RunSession(dir, keys, {{"DWX_CLOCK", clock}}, [] {
    bool ok = CheckComputerDate();
    return std::string(ok ? "1 " : "0 ") + DateToday() + " " + TimeNow() +
           (CenturyOn() ? " century" : "");
  });
}

TEST(TimeInWords, Examples) {
  struct Case {
    const char* time;
    const char* words;
  } cases[] = {
      {"00:00:00", "Midnight"},
      {"12:00:00", "Noon"},
      {"09:15:00", "09:15:00 in the Morning"},
      {"12:30:00", "12:30:00 in the Afternoon"},
      {"13:00:00", "1:00:00 in the Afternoon"},
      {"18:00:00", "6:00:00 in the Evening"},
      {"18:30:00", "6:30:00 in the Evening"},
      {"17:59:59", "5:59:59 in the Afternoon"},
      {" 9:15:  ", "09:15:00 in the Morning"},
      {" 9:15:", "09:15:00 in the Morning"},
      {"  :  :  ", "Midnight"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeInWords(c.time), c.words) << c.time;
}

TEST(TimeParts, ValOfEachPairBlanksZero) {
  EXPECT_EQ(TimeHour("23:59:58"), 23);
  EXPECT_EQ(TimeMinute("23:59:58"), 59);
  EXPECT_EQ(TimeSecond("23:59:58"), 58);
  EXPECT_EQ(TimeHour(" 9:  : 7"), 9);
  EXPECT_EQ(TimeMinute(" 9:  : 7"), 0);
  EXPECT_EQ(TimeSecond(" 9:  : 7"), 7);
  EXPECT_EQ(TimeSecond("12:00"), 0);
}

TEST(CheckComputerDate, OnlyDatesAfterTheLimitPassSilently) {
  struct Case {
    const char* clock;
    bool triggers;
  } cases[] = {
      {"1992-01-02 08:00:00", false},
      {"2026-12-20 08:00:00", false},
      {"1992-01-01 23:59:00", true},
      {"1991-07-04 08:00:00", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Outcome out = Check(dir, c.clock, c.triggers ? "<Esc>" : "");
    ASSERT_TRUE(out.returned) << c.clock << out.errors;
    if (c.triggers) {
      EXPECT_EQ(out.result.substr(0, 2), "0 ") << c.clock;
      ASSERT_EQ(out.screens.size(), 1u);
      EXPECT_TRUE(out.Showed(kDateBoxTitle));
      EXPECT_TRUE(out.Showed("Select today's date from the Calendar."));
    } else {
      EXPECT_EQ(out.result.substr(0, 2), "1 ") << c.clock;
      EXPECT_TRUE(out.screens.empty());
    }
    EXPECT_EQ(out.result.find("century"), std::string::npos);
  }
}

TEST(CheckComputerDate, SetsTheProgramsClockToWhatWasEntered) {
  TempDir dir;
  Outcome out = Check(dir, "1991-05-05 12:00:00", kPickJan2 + "103000<Enter>Y");
  ASSERT_TRUE(out.returned) << out.errors;
  // The clock runs on from the moment it was set.
  EXPECT_EQ(out.result.substr(0, 18), "1 01/02/92 10:30:0") << out.result;
  EXPECT_EQ(out.result.find("century"), std::string::npos);

  int confirm = out.ScreenWith("About to set the date on your computer to:");
  ASSERT_GE(confirm, 0);
  EXPECT_GE(out.ScreenWith("Thursday, January 2nd, 1992", confirm), confirm);
  int time_box = out.ScreenWith("Please enter the correct time (in 24 hour format):");
  ASSERT_GT(time_box, confirm);
  EXPECT_GT(out.ScreenWith("10:30:00 in the Morning"), time_box);
}

TEST(CheckComputerDate, TheLimitDateItselfIsRefused) {
  TempDir dir;
  // Enter on the calendar picks 01/01/1992; any key; the calendar again, Esc.
  Outcome out = Check(dir, "1991-05-05 12:00:00", "<Enter>x<Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  EXPECT_EQ(out.result.substr(0, 2), "0 ");
  int refused = out.ScreenWith("is not correct!  Please re-select today's date.");
  ASSERT_EQ(refused, 1);
  EXPECT_TRUE(out.Showed("Wednesday, January 1st, 1992"));
  EXPECT_EQ(out.ScreenWith(kDateBoxTitle, refused + 1), refused + 1);
}

// Which colours the date box is drawn in: the program ends (out of keys)
// while the calendar waits under the box, and the box's text row is read.
TEST(CheckComputerDate, DateBoxTakesTheColoursOfTheLastSelection) {
  struct Case {
    const char* keys;
    uint8_t text_attr;
  } cases[] = {
      {"", kErrorText},                    // first showing: the error colours
      {"<Right><Enter>N", kQuestionText},  // after N at the confirmation
      {"<Enter>x", kErrorText},            // after the "is not correct!" box
  };
  for (const Case& c : cases) {
    TempDir dir;
    Outcome out = Check(dir, "1991-05-05 12:00:00", c.keys);
    EXPECT_EQ(out.exit_code, 3) << c.keys;
    ASSERT_FALSE(out.final_attrs.empty()) << c.keys;
    // The box's top edge is row 5; its first text line ("DWX requires...")
    // stands on row 7.
    EXPECT_EQ(out.screens.back()[6].find("DWX requires that the computer date be correct!") !=
                  std::string::npos,
              true)
        << c.keys;
    EXPECT_EQ(out.AttrAt(40, 7), c.text_attr) << c.keys;
  }
}

// 1-based screen column of `text` in a dumped row (UTF-8, one code point a
// cell), 0 when it is not there.
int ColumnOf(const std::string& row, const std::string& text) {
  std::size_t at = row.find(text);
  if (at == std::string::npos) return 0;
  int col = 1;
  for (std::size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++col;
  return col;
}

// The calendar's frame starts at column 25, row 15; the time field stands at
// column 37 five rows below the time box's top edge.
TEST(CheckComputerDate, CalendarAndTimeFieldPositions) {
  TempDir dir;
  Outcome out = Check(dir, "1991-05-05 12:00:00", kPickJan2 + "<Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  ASSERT_FALSE(out.screens.empty());
  EXPECT_EQ(ColumnOf(out.screens[0][14], "\u250C"), 25);
  EXPECT_NE(out.screens[0][15].find("January 1992"), std::string::npos);

  int time_box = out.ScreenWith("Please enter the correct time (in 24 hour format):");
  ASSERT_GE(time_box, 0);
  const test::ScreenRows& s = out.screens[static_cast<std::size_t>(time_box)];
  // The box's text begins with an empty line: its top edge is two rows above
  // the instructions.
  int top = 0;
  for (int row = 1; row <= 25; ++row)
    if (s[static_cast<std::size_t>(row) - 1].find("Please enter the correct time") !=
        std::string::npos)
      top = row - 2;
  ASSERT_GT(top, 0);
  EXPECT_EQ(ColumnOf(s[static_cast<std::size_t>(top + 5) - 1], "12:00:00"), 37);
}

TEST(CheckComputerDate, EscAfterTheDateIsSetKeepsTheNewDate) {
  struct Case {
    const char* what;
    std::string keys;
  } cases[] = {
      {"Esc at the calendar", "<Esc>"},
      {"Esc at the date confirmation", "<Right><Enter><Esc>"},
      {"Esc in the time field", kPickJan2 + "<Esc>"},
      {"Esc at the time confirmation", kPickJan2 + "103000<Enter><Esc>"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Outcome out = Check(dir, "1991-05-05 12:00:00", c.keys);
    ASSERT_TRUE(out.returned) << c.what << out.errors;
    EXPECT_EQ(out.result.substr(0, 2), "0 ") << c.what;
    bool date_set = c.keys.size() > std::string("<Right><Enter><Esc>").size();
    EXPECT_EQ(out.result.substr(2, 8), date_set ? "01/02/92" : "05/05/91") << c.what;
    // The time was never set: the clock still runs from noon.
    EXPECT_EQ(out.result.substr(11, 3), "12:") << c.what;
  }
}

TEST(CheckComputerDate, TimeEntriesOutOfRangeAreRefused) {
  struct Case {
    const char* typed;
    bool refused;
  } cases[] = {
      {"240000", true},
      {"126000", true},
      {"120060", true},
      {"235959", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // A refusal takes any key and leaves the cursor in the field, where Esc gives up.
    Outcome out = Check(dir, "1991-05-05 12:00:00",
                        kPickJan2 + c.typed + "<Enter>" + (c.refused ? "x<Esc>" : "<Esc>"));
    ASSERT_TRUE(out.returned) << c.typed << out.errors;
    EXPECT_EQ(out.result.substr(0, 2), "0 ");
    std::string shown = std::string(c.typed).substr(0, 2) + ":" +
                        std::string(c.typed).substr(2, 2) + ":" + std::string(c.typed).substr(4);
    int sorry = out.ScreenWith(shown + " is not a valid time.");
    if (c.refused) {
      ASSERT_GE(sorry, 0) << c.typed;
      EXPECT_GE(out.ScreenWith("Please re-enter a valid time between 00:00:00 and 23:59:59"), 0);
      // The time box stays up under the refusal and afterwards.
      EXPECT_GE(out.ScreenWith("Please enter the correct time", sorry + 1), sorry + 1);
      EXPECT_FALSE(out.Showed("About to set the time"));
    } else {
      EXPECT_EQ(sorry, -1);
      EXPECT_TRUE(out.Showed("11:59:59 in the Evening"));
    }
  }
}

TEST(CheckComputerDate, NAtTheTimeConfirmationAsksAgain) {
  TempDir dir;
  Outcome out = Check(dir, "1991-05-05 12:00:00", kPickJan2 + "090000<Enter>N" + "180000<Enter>Y");
  ASSERT_TRUE(out.returned) << out.errors;
  EXPECT_EQ(out.result.substr(0, 18), "1 01/02/92 18:00:0");
  EXPECT_TRUE(out.Showed("09:00:00 in the Morning"));
  EXPECT_TRUE(out.Showed("6:00:00 in the Evening"));
}

}  // namespace
}  // namespace dwx
