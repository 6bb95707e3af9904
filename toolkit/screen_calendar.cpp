// The calendar: a month at a time in a small framed box, the chosen day
// highlighted. Arrows move the day (Up/Down a week), PgUp/PgDn the month,
// Home/End the year; a day beyond the end of the new month becomes its last.
//
//   ┌──────────────────────┐   row      title in the top edge (optional)
//   │     January 1992     │   row + 1  month and year
//   │ Su Mo Tu We Th Fr Sa │   row + 2
//   │           1  2  3  4 │   row + 3 .. row + 8: six weeks
//   └──────────────────────┘   row + 9
#include <algorithm>
#include <cstdio>
#include <string>

#include "toolkit/dates.h"
#include "toolkit/screen.h"
#include "toolkit/screen_internal.h"

namespace dwx {
namespace screen_detail {
namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 10;
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

struct CalendarState {
  int col = 28, row = 8;
  // All three are colour numbers: c1 writes the plain days, c2 lies behind everything but the
  // chosen day, and c3 colours the headings and the chosen day's background.
  int c1 = 0, c2 = 7, c3 = 1;  // text, background, highlight
  std::string title;
};

// Allocated once at first use and never freed, so the reference stays valid for the whole run.
CalendarState& C() {
  static CalendarState* c = new CalendarState;
  return *c;
}

bool Leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1..12, as it indexes the table directly.
int DaysIn(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 and back (proleptic Gregorian calendar).
long DayNumber(int y, int m, int d) {
  // Counts years from March, so that a leap day falls at the end of its year: January 1970 belongs
  // to 1969.
  y -= m <= 2;
  // Division truncates toward zero; the -399 makes it round down for negative years, which keeps
  // yoe in 0..399.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  // Months from March run in a 153-day pattern per five months. For 1970-01-01 this gives 1532 / 5
  // = 306 days since 1 March.
  long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverts DayNumber, so a day step may cross months and years freely. For z = 0: era 4, doe
// 135080, yoe 369, doy 306, mp 10, hence 1 January 1970.
void FromDayNumber(long z, int* y, int* m, int* d) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

int Weekday(int y, int m, int d) {  // 0 Sunday
  // Day 0 was a Thursday, hence + 4. The remainder is negative for earlier dates and is lifted
  // back into 0..6 below.
  long w = (DayNumber(y, m, d) + 4) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

void Draw(int y, int m, int d) {
  const CalendarState& c = C();
  uint8_t plain = Attr(c.c1, c.c2), head = Attr(c.c3, c.c2), mark = Attr(c.c2, c.c3);
  int l = c.col, t = c.row;
  // Filling the inside wipes the month drawn before, whose days may have stood in other cells.
  DrawFrame(l, t, l + kWidth - 1, t + kHeight - 1, 1, plain, plain, c.title, true);
  std::string caption = std::string(kMonthNames[m - 1]) + " " + std::to_string(y);
  // Centres the caption in the 22 inner columns: "January 1992" has 12 characters, so it starts 5
  // columns in.
  PutText(l + 1 + (kWidth - 2 - static_cast<int>(caption.size())) / 2, t + 1, caption, head);
  PutText(l + 2, t + 2, "Su Mo Tu We Th Fr Sa", head);
  int first = Weekday(y, m, 1);
  for (int day = 1; day <= DaysIn(y, m); ++day) {
    // Cells count from the Sunday of the first week. 1 January 1992 is a Wednesday (3), so the 4th
    // is cell 6, the last of the first row. The highest cell is 6 + 30 = 36, which still fits the
    // sixth row.
    int cell = first + day - 1;
    std::string num = (day < 10 ? " " : "") + std::to_string(day);
    PutText(l + 2 + 3 * (cell % 7), t + 3 + cell / 7, num, day == d ? mark : plain);
  }
  // Puts the cursor on the units digit of the chosen day.
  SetCursorAt(l + 2 + 3 * ((first + d - 1) % 7) + 1, t + 3 + (first + d - 1) / 7);
}

void MoveMonths(int* y, int* m, int* d, int months) {
  // Counts months from year 0: January 1992 is 23904, so one month on is 23905, which splits into
  // 1992 and February.
  int index = *y * 12 + (*m - 1) + months;
  *y = index / 12;
  *m = index % 12 + 1;
  // Must follow the new year and month: 31 January 1992 moved on by one month becomes 29 February.
  if (*d > DaysIn(*y, *m)) *d = DaysIn(*y, *m);
}

}  // namespace

void ResetCalendar() {
  C() = CalendarState{};
}

}  // namespace screen_detail

using namespace screen_detail;

void SetCalendar(int col, int row, int c1, int c2, int c3, const std::string& title) {
  CalendarState& c = C();
  // Keeps the whole box on the screen: col ends up in 1..57 and row in 1..16.
  c.col = std::max(1, std::min(col, kCols - kWidth + 1));
  c.row = std::max(1, std::min(row, kRows - kHeight + 1));
  c.c1 = c1 & 15;
  // Both c2 and c3 serve as backgrounds, which have only eight colours; c1 is always a foreground
  // and may use sixteen.
  c.c2 = c2 & 7;
  c.c3 = c3 & 7;
  c.title = title;
}

std::string Calendar(const std::string& start_date) {
  int y, m, d;
  // Falls back to today when the start date can't be parsed, and to 1 January 2000 if that fails
  // too.
  if (!ParseDate(start_date, &y, &m, &d) && !ParseDate(DateToday(), &y, &m, &d)) {
    y = 2000, m = 1, d = 1;
  }
  const CalendarState& c = C();
  // Taken before the first Draw, so that leaving can put back what the box covered.
  SavedArea under = SaveArea(c.col, c.row, c.col + kWidth - 1, c.row + kHeight - 1);
  std::string result;
  for (;;) {
    Draw(y, m, d);
    int key = ReadKey();
    long n = DayNumber(y, m, d);
    switch (key) {
      case kLeft:
        FromDayNumber(n - 1, &y, &m, &d);
        break;
      case kRight:
        FromDayNumber(n + 1, &y, &m, &d);
        break;
      case kUp:
        FromDayNumber(n - 7, &y, &m, &d);
        break;
      case kDown:
        FromDayNumber(n + 7, &y, &m, &d);
        break;
      case kPgUp:
        MoveMonths(&y, &m, &d, -1);
        break;
      case kPgDn:
        MoveMonths(&y, &m, &d, 1);
        break;
      case kHome:
        MoveMonths(&y, &m, &d, -12);
        break;
      case kEnd:
        MoveMonths(&y, &m, &d, 12);
        break;
      default:
        break;
    }
    // One key moves at most a year, so one year's correction brings the date back into 1..9999.
    // PgUp in January of year 1 therefore lands in December of year 1.
    if (y < 1 || y > 9999) MoveMonths(&y, &m, &d, y < 1 ? 12 : -12);
    // Esc leaves result empty, which tells the caller that no day was chosen.
    if (key == kEsc) break;
    if (key == kEnter) {
      char text[32];
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", m % 100, d % 100, y % 10000);
      result = text;
      break;
    }
  }
  RestoreArea(under);
  Present(false);
  return result;
}

}  // namespace dwx
