/*
 * Turns text fields of old records into the form the new tables take (dates, phone numbers, city
 * lines) and works out the Sundays of the current year. Each of the three conversions has a form
 * that adds problem lines to the caller's list, and a shorter one that runs it for the current
 * problem subject and logs the lines at once. Dates meet a quick check first, and the slower
 * parsing handles what that check turns down. The calendar is shared state: until
 * BuildSundayCalendar has run, CalendarSlot and SundayOrdinal report every slot as empty.
 */
#include "convert/values.h"

#include <array>
#include <cstring>

#include "catalogue/definitions.h"
#include "convert/problem_log.h"
#include "toolkit/dates.h"
#include "toolkit/strings.h"

namespace dwx {

namespace {

// Twelve months with room for five Sundays each; a month with four leaves its fifth slot empty.
constexpr int kCalendarSlots = 60;
constexpr std::size_t kCityLineWidth = 33;
const char kBlankDate[] = "  /  /  ";

// The attendance calendar of the current year, filled once per run.
std::array<std::string, kCalendarSlots> calendar;
// For each slot, n when it holds the n-th Sunday of the year, else 0.
std::array<int, kCalendarSlots> ordinals;

// Val of a date part of two characters; two digits are read at once.
int PartValue(std::string_view two) {
  // In unsigned arithmetic a character below '0' becomes a huge number, so one comparison with 9
  // rejects both sides of the digit range. Parts such as " 5" or "-1" go on to Val.
  const auto tens = static_cast<unsigned>(static_cast<unsigned char>(two[0]) - '0');
  const auto ones = static_cast<unsigned>(static_cast<unsigned char>(two[1]) - '0');
  if (tens <= 9 && ones <= 9) return static_cast<int>(tens * 10 + ones);
  return Val(two);
}

}  // namespace

bool ConvertPlainDate(const DField& old_date, DField* result) {
  if (old_date.len != 8) return false;
  const char* t = old_date.s;
  const auto digit = [t](int i) {
    return static_cast<unsigned>(static_cast<unsigned char>(t[i]) - '0');
  };
  const unsigned m1 = digit(0), m2 = digit(1), d1 = digit(3), d2 = digit(4);
  const bool digits = m1 <= 9 && m2 <= 9 && d1 <= 9 && d2 <= 9 && digit(6) <= 9 && digit(7) <= 9 &&
                      t[2] == '/' && t[5] == '/';
  if (!digits) return false;
  const unsigned month = m1 * 10 + m2;
  const unsigned day = d1 * 10 + d2;
  // A date like 05/00/98 stops here and is left to ConvertDate, which can still use it. The day
  // limit is 31 whatever the month.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // The same text; the century characters kept when they are digits (the
  // century it was stored with), else none.
  *result = old_date;
  if (digit(8) > 9 || digit(9) > 9) result->s[8] = result->s[9] = 0;
  return true;
}

DField ConvertDate(std::string_view label, const DField& old_date, const ProblemSubject& who,
                   ProblemLines* problems) {
  DField plain;
  if (ConvertPlainDate(old_date, &plain)) return plain;
  // The old text cut or blank-padded to its 8 characters.
  char padded[8];
  // With exactly eight characters, the fixed positions read below exist even for a short or empty
  // field.
  const std::string_view stored = old_date.view().substr(0, sizeof padded);
  std::memcpy(padded, stored.data(), stored.size());
  std::memset(padded + stored.size(), ' ', sizeof padded - stored.size());
  const std::string_view text(padded, sizeof padded);
  const int month = PartValue(text.substr(0, 2));
  const int day = PartValue(text.substr(3, 2));
  const int year = PartValue(text.substr(6, 2));
  DField result;
  result.set(kBlankDate);
  // A date with nothing in it, blanks or zeros, is not a problem and is not logged.
  if (month == 0 && day == 0 && year == 0) return result;

  // 05/00/98 is not partial, since its year is known; 00/15/98 and 05/00/00 are.
  const bool partial = month == 0 || (day == 0 && year == 0);
  // A stored minus sign reads as a negative part, which names no date either.
  const bool invalid = !partial && (month > 12 || day > 31 || month < 0 || day < 0 || year < 0);
  if (partial || invalid) {
    AddSubjectLines(who, SubjectLines::kFamilyAndMember, problems);
    problems->Add()
        .assign(partial ? "   Could not convert the partial " : "   Could not convert the INVALID ")
        .append(label)
        .append(" date: ")
        .append(old_date.view());
    problems->Add("   This date was LEFT BLANK in the new database");
    return result;
  }
  // A missing day is the first of the month; the year keeps the century the
  // old date was stored with (unknown for a blank year: the window decides).
  // Each part is 0..99 here: two digits.
  const int parts[3] = {month, day == 0 ? 1 : day, year};
  // For 5, 1 and 98 the digits land at 0, 3 and 6 onward and the slashes at 2 and 5: 05/01/98.
  char date[8];
  for (int i = 0; i < 3; ++i) {
    date[3 * i] = static_cast<char>('0' + parts[i] / 10);
    date[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
    if (i < 2) date[3 * i + 2] = '/';
  }
  // A blank year and "00" both read as 0, so only the text tells them apart.
  const bool blank_year = text[6] == ' ' && text[7] == ' ';
  result.set(std::string_view(date, sizeof date), blank_year ? -1 : old_date.century());
  return result;
}

DField ConvertDate(std::string_view label, const DField& old_date) {
  DField plain;
  if (ConvertPlainDate(old_date, &plain)) return plain;
  ProblemLines problems;
  const DField result = ConvertDate(label, old_date, CurrentProblemSubject(), &problems);
  LogProblems(problems);
  return result;
}

std::string DigitsOnly(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// Both layouts are 14 characters wide: 5551234 gives "(   ) 555-1234". Any other count of digits
// comes back unchanged.
std::string FormatPhone(const std::string& digits) {
  if (digits.size() == 7) return "(   ) " + digits.substr(0, 3) + "-" + digits.substr(3, 4);
  if (digits.size() == 10) {
    return "(" + digits.substr(0, 3) + ") " + digits.substr(3, 3) + "-" + digits.substr(6, 4);
  }
  return digits;
}

std::string ConvertPhone(const std::string& old_text, PhoneKind kind, const ProblemSubject& who,
                         ProblemLines* problems) {
  const std::string digits = DigitsOnly(old_text);
  if (digits.size() == 7 || digits.size() == 10) return FormatPhone(digits);
  // A leading 1 is the long-distance prefix: 1-555-123-4567 has 11 digits and becomes (555)
  // 123-4567.
  if ((digits.size() == 8 || digits.size() == 11) && digits[0] == '1') {
    return FormatPhone(digits.substr(1));
  }
  // Text without a digit gives an empty phone and no problem block.
  if (digits.empty()) return "";
  const bool home = kind == PhoneKind::kHome;
  AddSubjectLines(who, home ? SubjectLines::kFamily : SubjectLines::kFamilyAndMember, problems);
  problems->Add()
      .assign(home ? "Could not properly convert the home phone number: "
                   : "Could not properly convert the work phone number: ")
      .append(old_text);
  problems->Add("The old phone number will appear in the new data & should be corrected.");
  return old_text;
}

std::string ConvertPhone(const std::string& old_text, PhoneKind kind) {
  ProblemLines problems;
  std::string result = ConvertPhone(old_text, kind, CurrentProblemSubject(), &problems);
  LogProblems(problems);
  return result;
}

std::string JoinCityState(const std::string& city, const std::string& state, AddressKind kind,
                          const ProblemSubject& who, ProblemLines* problems) {
  std::string line = RTrim(city) + ", " + RTrim(state);
  // With city and state both blank only the comma is left, and the line becomes empty.
  if (RTrim(line) == ",") line.clear();
  // A city of 30 characters with a two-letter state makes 34, so one character is cut and logged.
  if (line.size() > kCityLineWidth) {
    const bool residence = kind == AddressKind::kResidence;
    AddSubjectLines(who, SubjectLines::kFamily, problems);
    problems->Add()
        .assign(residence ? "Truncated the Residence Address: " : "Truncated the Mailing Address: ")
        .append(line);
    // The indent puts "to:" under the heading's colon.
    problems->Add().assign(residence ? 29 : 27, ' ').append("to: ").append(line, 0, kCityLineWidth);
  }
  return PadRight(line, kCityLineWidth);
}

std::string JoinCityState(const std::string& city, const std::string& state, AddressKind kind) {
  ProblemLines problems;
  std::string result = JoinCityState(city, state, kind, CurrentProblemSubject(), &problems);
  LogProblems(problems);
  return result;
}

std::string ClassStartDate() {
  return FirstSundayFrom(ThisNewYear().date);
}

// Steps through the year a week at a time. If January's Sundays are 5, 12, 19 and 26, they fill
// indexes 0 to 3, index 4 stays empty and February 2 goes to index 5.
void BuildSundayCalendar() {
  for (std::string& slot : calendar) slot.clear();
  std::string d = ClassStartDate();
  int month = 1;
  int week = 1;
  for (;;) {
    const int index = (month - 1) * 5 + week - 1;
    if (index >= kCalendarSlots || week > 5) break;  // only a broken clock gets here
    calendar[index] = d;
    d = DatePlus(d, 7);
    const int m = Val(d.substr(0, 2));
    // Seven days never skip a whole month, so adding one to the month is enough.
    if (m > month) {
      ++month;
      week = 1;
    } else if (m < month) {
      break;  // the year has turned
    } else {
      ++week;
    }
  }
  int n = 0;
  // The count rises only at filled slots, so numbering runs on across a month's empty fifth slot.
  for (int i = 0; i < kCalendarSlots; ++i) ordinals[i] = calendar[i].empty() ? 0 : ++n;
}

std::string CalendarSlot(int slot) {
  // Slots are numbered from 1, the array from 0.
  if (slot < 1 || slot > kCalendarSlots) return "";
  return calendar[slot - 1];
}

int SundayOrdinal(int slot) {
  if (slot < 1 || slot > kCalendarSlots) return 0;
  return ordinals[slot - 1];
}

}  // namespace dwx
