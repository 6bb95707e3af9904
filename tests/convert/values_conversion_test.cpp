// The value conversions shared by the stages, with what each writes to the
// problem log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/definitions.h"
#include "convert/problem_log.h"
#include "convert/values.h"
#include "test_support/temp_dir.h"
#include "toolkit/dates.h"
#include "toolkit/host.h"
#include "toolkit/output.h"

namespace dwx {
namespace {

// Collects what the conversions log, through the real alternate output.
class LogCapture {
 public:
  LogCapture() {
    SetProblemSubject({"MILLER, JOHN        ", "JOHN                ", "MILLER              "});
    ClearProblemsFound();
    SetAlternateTo("LOG.TXT");
    AlternateOn();
  }
  // The lines written so far (line ends removed); closes the log.
  std::vector<std::string> Lines() {
    AlternateOff();
    SetAlternateTo("");
    std::vector<std::string> lines;
    const std::string text = test::ReadFileBytes(dir_.file("LOG.TXT"));
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
  }

 private:
  test::TempDir dir_;
};

DField OldDate(const std::string& text, int century) {
  DField d;
  d.set(text, century);
  return d;
}

TEST(ConvertDate, TableOfOldDates) {
  SetClockDate(2026, 5, 1);
  struct Case {
    const char* old_text;
    const char* expected;
    int century;         // of the result; -1 when the window decides
    const char* logged;  // "" nothing, else "partial" or "INVALID"
  };
  const Case cases[] = {
      {"  /  /  ", "  /  /  ", -1, ""},
      {"03/  /  ", "  /  /  ", -1, "partial"},
      {"  /15/45", "  /  /  ", -1, "partial"},
      {"  /  /45", "  /  /  ", -1, "partial"},
      {"03/  /45", "03/01/45", 19, ""},
      {"03/15/  ", "03/15/00", -1, ""},
      {"13/01/45", "  /  /  ", -1, "INVALID"},
      {"03/32/45", "  /  /  ", -1, "INVALID"},
      {"02/31/45", "02/31/45", 19, ""},
      // The century rides with the old value: the window would make this 2035.
      {"03/14/35", "03/14/35", 19, ""},
      {"07/04/01", "07/04/01", 20, ""},
      // A minus sign in a stored date is no month, day or year.
      {"-3/15/45", "  /  /  ", -1, "INVALID"},
      {"03/-1/45", "  /  /  ", -1, "INVALID"},
      {"03/15/-4", "  /  /  ", -1, "INVALID"},
      // A year of one digit after a blank keeps the old century; a short
      // text is read blank-padded to its eight characters.
      {"03/15/ 4", "03/15/04", 19, ""},
      {"3/5/45", "  /  /  ", -1, "partial"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const DField result = ConvertDate("Birthday", OldDate(c.old_text, c.century == 20 ? 20 : 19));
    EXPECT_EQ(result.str(), c.expected) << c.old_text;
    if (c.century > 0) {
      EXPECT_EQ(result.century(), c.century) << c.old_text;
    }
    const std::vector<std::string> lines = log.Lines();
    if (std::string(c.logged).empty()) {
      EXPECT_TRUE(lines.empty()) << c.old_text;
      EXPECT_FALSE(ProblemsFound()) << c.old_text;
    } else {
      ASSERT_EQ(lines.size(), 5u) << c.old_text;
      EXPECT_EQ(lines[3], std::string("   Could not convert the ") + c.logged +
                              " Birthday date: " + c.old_text);
      EXPECT_TRUE(ProblemsFound());
    }
  }
}

// Every month and day of two digits around the valid ones, with a stored
// century and without: a valid date keeps its text and century, a month of 0
// leaves the date partial, a day of 0 is the first of the month, and a month
// past 12 or a day past 31 is invalid; the forms with and without a problem
// list agree.
TEST(ConvertDate, EveryMonthAndDay) {
  SetClockDate(2026, 5, 1);
  for (int century : {19, -1}) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) {
        char text[9];
        std::snprintf(text, sizeof text, "%02d/%02d/45", month, day);
        const DField old = OldDate(text, century);
        std::string expected = text;
        if (day == 0) expected.replace(3, 2, "01");
        const bool kept = month >= 1 && month <= 12 && day <= 31;
        ProblemLines problems;
        const DField listed = ConvertDate("Birthday", old, ProblemSubject{}, &problems);
        LogCapture log;
        const DField logged = ConvertDate("Birthday", old);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(logged.str(), kept ? expected : "  /  /  ") << text;
        EXPECT_EQ(logged.century(), kept ? century : -1) << text;
        EXPECT_EQ(std::memcmp(&logged, &listed, sizeof logged), 0) << text;
        EXPECT_EQ(lines.size(), kept ? 0u : 5u) << text;
        EXPECT_EQ(problems.empty(), kept) << text;
      }
    }
  }
}

TEST(ConvertDate, LogBlockNamesFamilyAndMember) {
  LogCapture log;
  ConvertDate("Initial Pledge", OldDate("03/  /  ", 19));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "",
                             "In the Family: MILLER, JOHN        ",
                             "   For the Member: JOHN                 MILLER              ",
                             "   Could not convert the partial Initial Pledge date: 03/  /  ",
                             "   This date was LEFT BLANK in the new database",
                         }));
}

TEST(ConvertPhone, TableOfOldPhones) {
  struct Case {
    const char* old_text;
    const char* expected;
    bool logged;
  };
  const Case cases[] = {
      {"919-555-1234", "(919) 555-1234", false},
      {"(919) 555 1234", "(919) 555-1234", false},
      {"1-919-555-1234", "(919) 555-1234", false},
      {"555-1234", "(   ) 555-1234", false},
      {"1-555-1234", "(   ) 555-1234", false},
      {"555-12345", "555-12345", true},
      {"CALL OFFICE", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(ConvertPhone(c.old_text, PhoneKind::kHome), c.expected) << c.old_text;
    EXPECT_EQ(log.Lines().size(), c.logged ? 4u : 0u) << c.old_text;
  }
}

TEST(ConvertPhone, LogBlocksOfHomeAndWorkPhones) {
  {
    LogCapture log;
    ConvertPhone("555-12345", PhoneKind::kHome);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "", "In the Family: MILLER, JOHN        ",
                  "Could not properly convert the home phone number: 555-12345",
                  "The old phone number will appear in the new data & should be corrected."}));
  }
  {
    LogCapture log;
    ConvertPhone("12-34", PhoneKind::kWork);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "", "In the Family: MILLER, JOHN        ",
                  "   For the Member: JOHN                 MILLER              ",
                  "Could not properly convert the work phone number: 12-34",
                  "The old phone number will appear in the new data & should be corrected."}));
  }
}

TEST(PhoneHelpers, DigitsAndFormats) {
  EXPECT_EQ(DigitsOnly("(919) 555-1234 x"), "9195551234");
  EXPECT_EQ(DigitsOnly("none"), "");
  EXPECT_EQ(FormatPhone("5551234"), "(   ) 555-1234");
  EXPECT_EQ(FormatPhone("9195551234"), "(919) 555-1234");
}

TEST(JoinCityState, TableOfCityLines) {
  const std::string city30 = "CITY OF THIRTY CHARACTERS LONG";
  ASSERT_EQ(city30.size(), 30u);
  struct Case {
    std::string city, state, expected;
    std::size_t log_lines;
  };
  const Case cases[] = {
      {"SPRINGFIELD       ", "OH        ", "SPRINGFIELD, OH" + std::string(18, ' '), 0},
      {"                  ", "          ", std::string(33, ' '), 0},
      {city30, "OH", (city30 + ", O"), 4},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const std::string line = JoinCityState(c.city, c.state, AddressKind::kResidence);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.size(), 33u);
    EXPECT_EQ(log.Lines().size(), c.log_lines) << c.city;
  }
}

TEST(JoinCityState, TruncationLogLinesUnderTheColon) {
  const std::string city30 = "CITY OF THIRTY CHARACTERS LONG";
  {
    LogCapture log;
    JoinCityState(city30, "OH", AddressKind::kResidence);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"", "In the Family: MILLER, JOHN        ",
                                        "Truncated the Residence Address: " + city30 + ", OH",
                                        "                             to: " + city30 + ", O"}));
  }
  {
    LogCapture log;
    JoinCityState(city30, "OH", AddressKind::kMailing);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Truncated the Mailing Address: " + city30 + ", OH");
    EXPECT_EQ(lines[3], "                           to: " + city30 + ", O");
    EXPECT_EQ(lines[2].find(':'), lines[3].find(':'));
  }
}

// The calendar and the converted classes start from the catalogue's rule.
TEST(FirstSundayFrom, SundaysAndOtherDays) {
  SetCentury(false);
  EXPECT_EQ(FirstSundayFrom("01/01/23"), "01/01/23");  // a Sunday
  EXPECT_EQ(FirstSundayFrom("01/01/26"), "01/04/26");  // a Thursday
  EXPECT_EQ(FirstSundayFrom("12/28/26"), "01/03/27");  // across the year's end
}

TEST(SundayCalendar, YearBeginningOnASunday) {
  SetCentury(false);
  SetClockDate(2023, 6, 15);
  BuildSundayCalendar();
  EXPECT_EQ(CalendarSlot(1), "01/01/23");
  EXPECT_EQ(SundayOrdinal(1), 1);
  EXPECT_EQ(CalendarSlot(5), "01/29/23");  // January 2023 has five Sundays
  EXPECT_EQ(CalendarSlot(6), "02/05/23");
  EXPECT_EQ(SundayOrdinal(6), 6);
  EXPECT_EQ(CalendarSlot(10), "");  // February has four
  EXPECT_EQ(SundayOrdinal(10), 0);
  EXPECT_EQ(CalendarSlot(56), "12/03/23");
  EXPECT_EQ(CalendarSlot(60), "12/31/23");
  EXPECT_EQ(SundayOrdinal(60), 53);
}

TEST(SundayCalendar, YearBeginningOnAThursday) {
  SetCentury(false);
  SetClockDate(2026, 3, 10);
  BuildSundayCalendar();
  EXPECT_EQ(CalendarSlot(1), "01/04/26");
  EXPECT_EQ(CalendarSlot(4), "01/25/26");
  EXPECT_EQ(CalendarSlot(5), "");
  EXPECT_EQ(SundayOrdinal(5), 0);
  EXPECT_EQ(CalendarSlot(6), "02/01/26");
  EXPECT_EQ(SundayOrdinal(6), 5);
  int sundays = 0;
  for (int slot = 1; slot <= 60; ++slot) sundays += CalendarSlot(slot).empty() ? 0 : 1;
  EXPECT_EQ(sundays, 52);
  EXPECT_EQ(SundayOrdinal(0), 0);
  EXPECT_EQ(SundayOrdinal(61), 0);
}

}  // namespace
}  // namespace dwx
