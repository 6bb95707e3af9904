// Helpers shared by the conversion stages: console progress, the row 24/25
// counters, and the problem log's view of a converted member. The dates
// every stage derives from today are in convert/values.h.
#pragma once

#include <string>

#include "convert/values.h"  // the dates of the current year
#include "toolkit/record.h"

namespace dwx {

// A progress line on the console. While the problem log is the alternate
// output, the output channel writes to the log only, so progress goes to the
// screen directly and the log keeps nothing but its own lines.
void PrintLine(const std::string& text);
// A counter text at column `col` of `row`, without a line end.
void ShowAt(int col, int row, const std::string& text);

// TITLE, FIRSTNAME and LASTNAME of the MEMBERS buffer, trailing blanks
// removed, joined by single blanks, leading blanks removed.
std::string MemberDisplayName();
// An amount as the log writes it: two decimals, right-aligned in 9.
std::string AmountText(const Real48& amount);

// True when `date` is blank or plainly a valid month/day/year, so that its
// conversion cannot write a date block. Anything else may (or may not): the
// caller then names the date's owner first.
bool DateCertainlyConverts(const DField& date);

// Makes the problem log name the family and member of new member `newkey`
// (from the MEMBERS and FAMILY rows), so that a date block written while a
// pledge or transaction of that member is converted names its owner. Moves
// MEMBERS and FAMILY; leaves the current area as it was.
void SetSubjectFromNewMember(int32_t newkey);

}  // namespace dwx
