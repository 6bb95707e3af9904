// Date texts: month/day/year (the US order; the only country convention the
// programs' data use), two-digit years unless the century display is on.
#include "toolkit/dates.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "toolkit/civil.h"
#include "toolkit/error.h"
#include "toolkit/host.h"

namespace dwx {
namespace {

// The century display, the one setting of the date texts: set by
// SetCentury, read through CenturyOn.
bool& CenturySetting() {
  // Read anew for each text made or sort key built, so texts made before a change keep their old
  // form.
  static bool on = false;
  return on;
}

// Years of the window: the 100 years ending 20 years after the clock's year.
constexpr int kWindowAhead = 20;

const char* const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number in text[pos, pos+n) when every character is a digit, else -1.
int Digits(std::string_view text, std::size_t pos, std::size_t n) {
  // A text too short for the part counts as not digits, so an empty text gives -1 for month, day
  // and year.
  if (pos + n > text.size()) return -1;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!IsDigit(text[i])) return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// The parts of a date text as they stand (-1 where not digits).
struct Parts {
  int month, day, year;  // year four-digit (windowed), -1 when unknown
};

// Goes by position alone: month at 0, day at 3, year at 6. Separators and ranges are left to
// ParseDate.
Parts Split(std::string_view text) {
  Parts p{Digits(text, 0, 2), Digits(text, 3, 2), -1};
  // Four digits are taken as the year whether or not the century display is on; "03/14/35"
  // followed by blanks falls through to the two-digit rule.
  if (text.size() >= 10 && Digits(text, 6, 4) >= 0) {
    p.year = Digits(text, 6, 4);
  } else {
    int yy = Digits(text, 6, 2);
    if (yy >= 0) p.year = WindowYear(yy);
  }
  return p;
}

long DayNumber(int y, int m, int d) {
  return civil::DaysFromCivil(y, m, d);
}

std::string Format(int y, int m, int d) {
  char b[16];
  if (CenturyOn()) {
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", m, d, y);
  } else {
    std::snprintf(b, sizeof b, "%02d/%02d/%02d", m, d, y % 100);
  }
  return b;
}

// As wide as Format's text in the same form, 10 or 8 characters. It holds no digits, so ParseDate
// refuses it.
std::string EmptyDate() {
  return CenturyOn() ? "  /  /    " : "  /  /  ";
}

const char* Ordinal(int d) {
  // 11, 12 and 13 take "th" and must be caught before their last digit is looked at.
  if (d % 100 >= 11 && d % 100 <= 13) return "th";
  switch (d % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

}  // namespace

void SetCentury(bool on) {
  CenturySetting() = on;
}
bool CenturyOn() {
  return CenturySetting();
}

std::string DateToday() {
  ClockReading c = ClockNow();
  return Format(c.year, c.month, c.day);
}

std::string TimeNow() {
  ClockReading c = ClockNow();
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return b;
}

int WindowYear(int two_digit_year) {
  int last = ClockNow().year + kWindowAhead;  // the window's last year
  int yy = ((two_digit_year % 100) + 100) % 100;
  // Steps back from the window's last year to the nearest year ending in yy. With the clock in
  // 2026 the last year is 2046: 46 steps back 0 to 2046, 47 steps back 99 to 1947.
  int year = last - ((last - yy) % 100 + 100) % 100;
  return year;
}

// The results are written only on success, so a caller must test the return value before using
// them.
bool ParseDate(std::string_view text, int* year, int* month, int* day) {
  Parts p = Split(text);
  if (p.month < 0 || p.day < 0 || p.year < 0) return false;
  if (text.size() > 2 && text[2] != '/' && text[2] != '-' && text[2] != '.') return false;
  if (!civil::ValidDate(p.year, p.month, p.day)) return false;
  *year = p.year;
  *month = p.month;
  *day = p.day;
  return true;
}

// An impossible date such as February 30 gives the empty text; it does not roll over into March.
std::string DateFrom(int year, int month, int day) {
  if (!civil::ValidDate(year, month, day)) return EmptyDate();
  return Format(year, month, day);
}

// This and the two functions below return the part as it stands without checking the whole date:
// "02/31/26" has day 31 here, though ParseDate refuses it.
int DateYear(std::string_view text) {
  Parts p = Split(text);
  return p.year < 0 ? 0 : p.year;
}
int DateMonth(std::string_view text) {
  Parts p = Split(text);
  return p.month < 0 ? 0 : p.month;
}
int DateDay(std::string_view text) {
  Parts p = Split(text);
  return p.day < 0 ? 0 : p.day;
}

// A text that does not parse, or a result outside years 1 to 9999, gives the text back unchanged.
// Otherwise the sum is made on day numbers, so 12/31 plus 1 becomes 01/01 of the next year.
std::string DatePlus(std::string_view text, long days) {
  int y, m, d;
  if (!ParseDate(text, &y, &m, &d)) return std::string(text);
  long n = DayNumber(y, m, d) + days;
  long ny;
  int nm, nd;
  civil::CivilFromDays(n, &ny, &nm, &nd);
  if (ny < 1 || ny > 9999) return std::string(text);
  return Format(static_cast<int>(ny), nm, nd);
}

long DateDiff(std::string_view a, std::string_view b) {
  int ya, ma, da, yb, mb, db;
  if (!ParseDate(a, &ya, &ma, &da)) {
    Fail(kErrBadDate, "Invalid date: \"" + std::string(a) + "\" [DateDiff]");
    return 0;
  }
  if (!ParseDate(b, &yb, &mb, &db)) {
    Fail(kErrBadDate, "Invalid date: \"" + std::string(b) + "\" [DateDiff]");
    return 0;
  }
  return DayNumber(ya, ma, da) - DayNumber(yb, mb, db);
}

int DayOfWeek(std::string_view text) {
  int y, m, d;
  if (!ParseDate(text, &y, &m, &d)) return 0;
  long n = DayNumber(y, m, d);  // 1970-01-01 was a Thursday
  // Day 0 gives 4 + 1 = 5, Thursday. The second remainder keeps days before 1970 in range: -5
  // gives -1, then 6, then 7, Saturday.
  return static_cast<int>(((n + 4) % 7 + 7) % 7) + 1;
}

// Year first, then month and day, so comparing keys as text orders the dates within one form. The
// parts are copied without a validity check.
std::string DateSortKey(std::string_view text) {
  // The text blank-padded to 8 characters; nothing past the 10th is read.
  char t[10];
  const std::size_t size = text.size() < 8 ? 8 : text.size();
  const std::size_t kept = std::min(text.size(), sizeof t);
  std::memcpy(t, text.data(), kept);
  std::memset(t + kept, ' ', sizeof t - kept);
  char key[24];
  std::size_t n = 0;
  auto put = [&](std::size_t from, std::size_t count) {
    std::memcpy(key + n, t + from, count);
    n += count;
  };
  if (size >= 10) {
    // With the century off a ten-character text loses its century: "03/14/1935" becomes
    // "35.03.14".
    CenturyOn() ? put(6, 4) : put(8, 2);
  } else if (CenturyOn()) {
    const int yy = Digits(std::string_view(t, 8), 6, 2);
    if (yy >= 0) {
      const auto r = std::to_chars(key, key + 11, WindowYear(yy));
      n = static_cast<std::size_t>(r.ptr - key);
    } else {
      // A year that is not digits keeps its two characters behind two blanks, so the year part is
      // still four wide and an empty date sorts before dated ones.
      key[n++] = ' ';
      key[n++] = ' ';
      put(6, 2);
    }
  } else {
    put(6, 2);
  }
  key[n++] = '.';
  put(0, 2);
  key[n++] = '.';
  put(3, 2);
  return std::string(key, n);
}

std::string DateLong(std::string_view text) {
  int y, m, d;
  if (!ParseDate(text, &y, &m, &d)) return "";
  // ParseDate has accepted this same text, so DayOfWeek returns 1 to 7 and the index stays within
  // the table.
  return std::string(kDayNames[DayOfWeek(text) - 1]) + ", " + kMonthNames[m - 1] + " " +
         std::to_string(d) + Ordinal(d) + ", " + std::to_string(y);
}

}  // namespace dwx
