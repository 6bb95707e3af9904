// Value conversions shared by the conversion stages. Each logs what it cannot
// convert (naming CurrentProblemSubject()) and never fails.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/record.h"

namespace dwx {

// Old "MM/DD/YY" text to the new date; a partial or invalid date becomes
// "  /  /  " with a log block. The result keeps the old date's century.
DField ConvertDate(std::string_view label, const DField& old_date);

enum class PhoneKind { kHome, kWork };
std::string ConvertPhone(const std::string& old_text, PhoneKind kind);
std::string DigitsOnly(const std::string& text);
std::string FormatPhone(const std::string& digits);

enum class AddressKind { kResidence, kMailing };
// "CITY, ST" padded or cut to exactly 33 characters (a cut is logged).
std::string JoinCityState(const std::string& city, const std::string& state, AddressKind kind);

// The attendance calendar of the current year: 60 slots, slot
// (month - 1) * 5 + week holding the week-th Sunday of that month.
std::string SundayOnOrAfter(const std::string& date);
void BuildSundayCalendar();
std::string CalendarSlot(int slot);  // "" when empty
int SundayOrdinal(int slot);         // 0 for an empty slot, else n for the n-th Sunday

}  // namespace dwx
