// The computer date and time check run before anything else: a clock date
// of January 1, 1992 or earlier is taken to be wrong, and the user picks
// today's date from the calendar and types the time of day, which then set
// the programs' clock.
#pragma once

#include <cstdint>
#include <string>

namespace dwx {

// True when the date was plausible from the start, or when a new date and a
// new time have been set; false when the user gave up with Esc (a date
// already set stays set). The century display is on only while it runs.
bool CheckComputerDate();

// "HH:MM:SS" in the words of the confirmation box ("Midnight", "Noon",
// "09:15:00 in the Morning", "6:00:00 in the Evening"); blanks count as zeros.
std::string TimeInWords(const std::string& time);

// The validation of the time field: refuses an hour above 23 or minutes or
// seconds of 60 or more with a message box, keeping the cursor in the field.
void ValidateTimeEntry();

// Val of characters 1-2, 4-5 and 7-8 of a time text (blanks count as 0),
// as a byte.
uint8_t TimeHour(const std::string& time);
uint8_t TimeMinute(const std::string& time);
uint8_t TimeSecond(const std::string& time);

}  // namespace dwx
