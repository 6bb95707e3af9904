// Value conversions shared by the conversion stages, and the dates of the
// current year they derive from today. A conversion never fails: what it
// cannot convert gets its replacement and a problem block naming `who`,
// added to `problems`. The forms without those two write the block to the
// log at once, naming CurrentProblemSubject().
#pragma once

#include <string>
#include <string_view>

#include "convert/problem_log.h"
#include "toolkit/record.h"

namespace dwx {

// Old "MM/DD/YY" text to the new date; a partial or invalid date becomes
// "  /  /  " with a block. The result keeps the old date's century.
DField ConvertDate(std::string_view label, const DField& old_date, const ProblemSubject& who,
                   ProblemLines* problems);
DField ConvertDate(std::string_view label, const DField& old_date);
// The common case of both: an old date "MM/DD/YY" of digits, month 1 to 12
// and day 1 to 31, which converts to the same text and century with no
// problem (and so certainly converts). False, `result` untouched, for any
// other text.
bool ConvertPlainDate(const DField& old_date, DField* result);

enum class PhoneKind { kHome, kWork };
// A home phone's block names the family only, a work phone's the member too.
std::string ConvertPhone(const std::string& old_text, PhoneKind kind, const ProblemSubject& who,
                         ProblemLines* problems);
std::string ConvertPhone(const std::string& old_text, PhoneKind kind);
std::string DigitsOnly(const std::string& text);
std::string FormatPhone(const std::string& digits);

enum class AddressKind { kResidence, kMailing };
// "CITY, ST" padded or cut to exactly 33 characters (a cut has a block
// naming the family).
std::string JoinCityState(const std::string& city, const std::string& state, AddressKind kind,
                          const ProblemSubject& who, ProblemLines* problems);
std::string JoinCityState(const std::string& city, const std::string& state, AddressKind kind);

// The first Sunday of the current year (FirstSundayFrom of the year's start,
// catalogue/definitions.h): the first slot of the attendance calendar and the
// start date of converted classes.
std::string ClassStartDate();

// The attendance calendar of the current year: 60 slots, slot
// (month - 1) * 5 + week holding the week-th Sunday of that month.
void BuildSundayCalendar();
std::string CalendarSlot(int slot);  // "" when empty
int SundayOrdinal(int slot);         // 0 for an empty slot, else n for the n-th Sunday

}  // namespace dwx
