#include "convert/stage_common.h"

#include "catalogue/tables.h"
#include "convert/problem_log.h"
#include "convert/values.h"
#include "index/index.h"
#include "toolkit/dates.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

void PrintLine(const std::string& text) {
  ConsoleWriteLn(text);
}

void ShowAt(int col, int row, const std::string& text) {
  GotoXY(col, row);
  ConsoleWrite(text);
}

std::string YearStartDate() {
  const std::string today = DateToday();
  return "01/01/" + today.substr(today.size() - 2);
}

std::string ClassStartDate() {
  return SundayOnOrAfter(YearStartDate());
}

std::string MemberDisplayName() {
  return LTrim(RTrim(MembersBuf.TITLE.str()) + " " + RTrim(MembersBuf.FIRSTNAME.str()) + " " +
               RTrim(MembersBuf.LASTNAME.str()));
}

std::string AmountText(const Real48& amount) {
  return RealStr(amount.get(), 9, 2);
}

void SetSubjectFromNewMember(int32_t newkey) {
  const int area = CurrentArea();
  ProblemSubject subject;
  Select(kAreaMembers);
  FIND(Str(newkey, 7));
  if (Found()) {
    subject.first_name = MembersBuf.FIRSTNAME.str();
    subject.last_name = MembersBuf.LASTNAME.str();
    subject.family_name = MembersBuf.SORTNAME.str();
    const int32_t family_key = MembersBuf.FAMILYKEY;
    Select(kAreaFamily);
    FIND(Str(family_key, 7));
    if (Found()) subject.family_name = FamilyBuf.SORTNAME.str();
  }
  SetProblemSubject(subject);
  Select(area);
}

}  // namespace dwx
