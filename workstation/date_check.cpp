// The computer date and time check.
#include "workstation/date_check.h"

#include "toolkit/dates.h"
#include "toolkit/host.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "workstation/colours.h"

namespace dwx {
namespace {

// A clock date on or before this day is taken to be wrong: the machine has
// lost its battery-backed date.
constexpr const char* kLimitDate = "01/01/1992";
const std::string kLeaveUp(1, '\0');
const std::string kYesNo = "YN\r\033";

constexpr int kCalendarColumn = 25;
constexpr int kCalendarRow = 15;
constexpr int kDateBoxRow = 5;
constexpr int kDateBoxStyle = 133;
// The time field sits on the box's second empty line after the instructions.
constexpr int kTimeFieldColumn = 37;
constexpr int kTimeFieldRowsBelowTop = 5;

// The century display is on for the whole check and off on every way out.
class CenturyForCheck {
 public:
  CenturyForCheck() { SetCentury(true); }
  ~CenturyForCheck() { SetCentury(false); }
  CenturyForCheck(const CenturyForCheck&) = delete;
  CenturyForCheck& operator=(const CenturyForCheck&) = delete;
};

bool IsYes(int key) {
  return key == 'Y' || key == kEnter;
}

// Asks for today's date until one later than the limit is confirmed.
// False when the user gives up.
bool AskDate() {
  const std::string limit_key = DateSortKey(kLimitDate);
  for (;;) {
    SetMessageBox(kDateBoxRow, kDateBoxStyle, " Your Computer's Date is Wrong!! ");
    MessageBox(
        ";DWX requires that the computer date be correct!;;Select today's date from the "
        "Calendar.;(Page-Up & Page-Dn change Months, Home & End change Years);(Press ENTER "
        "when today's date is highlighted); CENTERTEXT",
        kLeaveUp);
    std::string picked = Calendar(kLimitDate);
    CloseMessageBox();
    if (picked.empty()) return false;

    if (DateSortKey(picked) > limit_key) {
      SetMessageKind(0);
      int key = MessageBox(";About to set the date on your computer to:;;" + DateLong(picked) +
                               ";;Is this the correct date? (Y/n)" + "; CENTERTEXT",
                           kYesNo);
      if (key == kEsc) return false;
      if (IsYes(key)) {
        SetClockDate(DateYear(picked), DateMonth(picked), DateDay(picked));
        return true;
      }
    } else {
      SetMessageKind(2);
      MessageBox(";The date you entered:;;" + DateLong(picked) +
                     ";;is not correct!  Please re-select today's date." + "; CENTERTEXT",
                 "");
    }
  }
}

// Asks for the time of day until one is confirmed. False when the user gives up.
bool AskTime() {
  for (;;) {
    std::string entry = TimeNow();
    SetMessageKind(1);
    MessageBox(
        ";Please enter the correct time (in 24 hour format):;(so, 6:00 is 6am, and 18:00 is "
        "6pm);;; CENTERTEXT",
        kLeaveUp);
    SayGet(kTimeFieldColumn, MessageBoxTop() + kTimeFieldRowsBelowTop, "", &entry, kGetTime, 8, 0);
    SetValid(ValidateTimeEntry);
    // A refused entry's message must not take the time box away, and Esc
    // must end the entry. Both switches stay on afterwards, as the
    // conversion run keeps them throughout.
    SetStackBoxes(true);
    SetEscEndsGet(true);
    int status = ReadGets();
    CloseMessageBox();
    if (status > 0) return false;

    SetMessageKind(0);
    int key = MessageBox(";About to set the time on your computer to:;;" + TimeInWords(entry) +
                             ";;Is this the correct time? (Y/n)" + "; CENTERTEXT",
                         kYesNo);
    if (key == kEsc) return false;
    if (IsYes(key)) {
      SetClockTime(TimeHour(entry), TimeMinute(entry), TimeSecond(entry));
      return true;
    }
  }
}

uint8_t TimePart(const std::string& time, std::size_t at) {
  if (time.size() <= at) return 0;
  return static_cast<uint8_t>(Val(std::string_view(time).substr(at, 2)));
}

}  // namespace

uint8_t TimeHour(const std::string& time) {
  return TimePart(time, 0);
}
uint8_t TimeMinute(const std::string& time) {
  return TimePart(time, 3);
}
uint8_t TimeSecond(const std::string& time) {
  return TimePart(time, 6);
}

std::string TimeInWords(const std::string& time) {
  std::string t = PadRight(RTrim(time), 8);
  for (char& c : t) {
    if (c == ' ') c = '0';
  }
  if (t == "00:00:00") return "Midnight";
  if (t == "12:00:00") return "Noon";
  if (t < "12:00:00") return t + " in the Morning";
  std::string clock = t < "13:00:00" ? t : Str(TimeHour(t) - 12) + t.substr(2);
  return clock + (t < "18:00:00" ? " in the Afternoon" : " in the Evening");
}

void ValidateTimeEntry() {
  const std::string entry = CurrentGetText();
  bool valid = TimeHour(entry) <= 23 && TimeMinute(entry) < 60 && TimeSecond(entry) < 60;
  SetValidFlag(valid);
  if (valid) return;
  SetMessageKind(2);
  MessageBox(";... Sorry ...;;" + entry + " is not a valid time." +
                 ";Please re-enter a valid time between 00:00:00 and 23:59:59" + "; CENTERTEXT",
             "");
}

bool CheckComputerDate() {
  CenturyForCheck century;
  SetCalendar(kCalendarColumn, kCalendarRow, 0, 7, 1, "");
  if (DateSortKey(DateToday()) > DateSortKey(kLimitDate)) return true;
  SetMessageKind(2);
  return AskDate() && AskTime();
}

}  // namespace dwx
