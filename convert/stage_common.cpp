/*
 * Small helpers the conversion stages share: screen text, names and amounts as text, a cautious
 * date check, and the lookup that tells the problem log which member is being converted.
 */
#include "convert/stage_common.h"

#include "catalogue/tables.h"
#include "convert/problem_log.h"
#include "index/index.h"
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

std::string MemberDisplayName() {
  // LTrim removes the blank an empty title leaves in front. An empty first name still leaves two
  // blanks between title and last name.
  return LTrim(RTrim(MembersBuf.TITLE.str()) + " " + RTrim(MembersBuf.FIRSTNAME.str()) + " " +
               RTrim(MembersBuf.LASTNAME.str()));
}

std::string AmountText(const Real48& amount) {
  return RealStr(amount.get(), 9, 2);
}

// Checks the text form only: "12/05/87" gives month 12 and day 5 and passes, while "1/05/87" has
// seven characters and fails.
bool DateCertainlyConverts(const DField& date) {
  if (date.empty()) return true;
  const std::string text = date.str();
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return false;
  for (int i : {0, 1, 3, 4, 6, 7}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int month = (text[0] - '0') * 10 + (text[1] - '0');
  const int day = (text[3] - '0') * 10 + (text[4] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

void SetSubjectFromNewMember(int32_t newkey) {
  const int area = CurrentArea();
  // Starts empty and is set even when the member is not found, so the log does not keep naming the
  // previous member.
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
    // The member's own SORTNAME stands in as family name when no FAMILY row is found.
    if (Found()) subject.family_name = FamilyBuf.SORTNAME.str();
  }
  SetProblemSubject(subject);
  Select(area);
}

}  // namespace dwx
