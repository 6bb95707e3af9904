// Dates of the toolkit: month/day/year texts ("03/14/35", "  /  /  " empty),
// four-digit years while the century display is on ("03/14/1935").
//
// A two-digit year whose century is not known takes the century that puts it
// in the 100-year window ending 20 years after the current year of the
// programs' clock (in 2026: 47-99 are 19xx, 00-46 are 20xx). Functions that
// return a date text return it in the form in force.
#pragma once

#include <string>
#include <string_view>

namespace dwx {

void SetCentury(bool on);
bool CenturyOn();

std::string DateToday();  // from the programs' clock (host clock or DWX_CLOCK)
std::string TimeNow();    // "HH:MM:SS"

// Four-digit year of a two-digit one by the window rule.
int WindowYear(int two_digit_year);

// Parse a date text; false for blanks or an impossible date.
bool ParseDate(std::string_view text, int* year, int* month, int* day);
std::string DateFrom(int year, int month, int day);  // text in the form in force
int DateYear(std::string_view text);   // four-digit year, 0 for an empty date
int DateMonth(std::string_view text);
int DateDay(std::string_view text);
std::string DatePlus(std::string_view text, long days);
long DateDiff(std::string_view a, std::string_view b);  // a - b in days
int DayOfWeek(std::string_view text);                   // 1 Sunday .. 7 Saturday, 0 invalid
// "YY.MM.DD" (or "YYYY.MM.DD" with the century on); "  .  .  " for an empty date.
std::string DateSortKey(std::string_view text);
// "Sunday, December 20th, 2026"
std::string DateLong(std::string_view text);

}  // namespace dwx
