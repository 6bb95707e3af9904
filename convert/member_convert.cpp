/*
 * Turns one old member row into new rows held in a MemberRows: the family, the person, the dated
 * events and the pair of old and new keys. ConvertMember first clears the problem list and sets
 * the subject, because the helpers report under that name, then converts the dates and hands them
 * to the helpers that fill the rows. CH_STAT has to be open in its work area, since the status
 * check searches it.
 */
#include "convert/member_convert.h"

#include <string>
#include <string_view>

#include "convert/values.h"
#include "index/index.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

bool IsBlank(std::string_view code) {
  return code.find_first_not_of(' ') == std::string_view::npos;
}

void AddMemberBlock(const MemberRows& rows, ProblemLines* problems) {
  AddSubjectLines(rows.subject, SubjectLines::kFamilyAndMember, problems);
}

void FillFamily(const OldMemberRec& old, int32_t key, MemberRows* rows) {
  FamilyRec& f = rows->family;
  // Resetting the row keeps values of an earlier family, such as ALT fields that are not set
  // below, out of this one.
  f = FamilyRec{};
  f.FAMILYKEY = key;
  f.SORTNAME = old.MBFAMNAME.view();
  f.ADDRNAME = old.MBADDRNAME.view();
  f.RESADDR1 = old.MBRESADDR.view();
  f.RESADDR2 = "";
  f.RESADDR3 = JoinCityState(old.MBRESCITY.str(), old.MBRESSTATE.str(), AddressKind::kResidence,
                             rows->subject, &rows->problems);
  f.RES_ZIP = old.MBRESZIP.view();
  f.RESPHONE =
      ConvertPhone(old.MBHOMEPHONE.str(), PhoneKind::kHome, rows->subject, &rows->problems);
  // Only the street line decides: a mailing city without a street still gives "R".
  f.MAILGOESTO = IsBlank(old.MBMAILADDR.view()) ? "R" : "M";
  f.MAILADDR1 = old.MBMAILADDR.view();
  f.MAILADDR2 = "";
  f.MAILADDR3 = JoinCityState(old.MBMAILCITY.str(), old.MBMAILSTATE.str(), AddressKind::kMailing,
                              rows->subject, &rows->problems);
  f.MAIL_ZIP = old.MBMAILZIP.view();
}

// "Y" and "N" of the old version are "M" and "S"; an unknown code is "?".
std::string_view MaritalStatus(std::string_view code, MemberRows* rows) {
  std::string_view status = code;
  if (status == "Y") status = "M";
  if (status == "N") status = "S";
  if (status == "M" || status == "S" || status == "D" || status == "W" || status == "?" ||
      IsBlank(status)) {
    // A blank code is kept and not reported. The view may point into the old row, so the caller
    // copies it into the field at once.
    return status;
  }
  AddMemberBlock(*rows, &rows->problems);
  rows->problems.Add().assign("   Do not recognize the Marital Status code : ").append(code);
  rows->problems.Add("   The Marital Status code was changed to a  ?  for this person");
  return "?";
}

std::string_view Sex(std::string_view code, MemberRows* rows) {
  if (code == "M" || code == "F" || code == "?" || IsBlank(code)) return code;
  AddMemberBlock(*rows, &rows->problems);
  rows->problems.Add().assign("   Do not recognize the \"Sex\" code : ").append(code);
  rows->problems.Add("   The Sex code was changed to a  ?  for this person.");
  return "?";
}

// A status code CH_STAT lacks stays in the member's row, with a block.
void CheckChurchStatus(const std::string& code, MemberRows* rows) {
  // FIND and Found work on the selected area, so this must come first. CH_STAT is still selected
  // on return.
  Select(kAreaChStat);
  FIND(code);
  if (Found() || IsBlank(code)) return;
  AddMemberBlock(*rows, &rows->problems);
  rows->problems.Add().assign("   Unknown Church Status Code : ").append(code);
}

void FillMember(const OldMemberRec& old, const MemberKeys& keys, const DField& visit_date,
                MemberRows* rows) {
  MembersRec& m = rows->member;
  m = MembersRec{};
  m.FAMILYKEY = keys.family_key;
  m.MEMBERKEY = keys.member_key;
  m.FAMREL = old.MBRELATION.view();
  m.SORTNAME = old.MBFAMNAME.view();
  m.FIRSTNAME = old.MBFIRST.view();
  m.LASTNAME = old.MBLAST.view();
  m.TITLE = old.MBTITLE.view();
  m.SUBTITLE = old.MBSUBTITLE.view();
  m.EMPLOYER = old.MBEMPLOYER.view();
  m.OCCUP = old.MBOCCUP.view();
  m.WORKPHONE =
      ConvertPhone(old.MBWORKPHONE.str(), PhoneKind::kWork, rows->subject, &rows->problems);
  m.MARSTATUS = MaritalStatus(old.MBMARITAL.view(), rows);
  m.SEX = Sex(old.MBSEX.view(), rows);
  m.CHSTATUS = old.MBSTATUS.view();
  CheckChurchStatus(old.MBSTATUS.str(), rows);
  m.HOWJOIN = old.MBHOWJOIN.view();
  // Only a capital "Y" gives true; a blank or another letter gives false without a problem line.
  m.SHUTIN = old.MBSHUTIN.view() == "Y";
  m.NEEDVISIT = old.MBNEEDVISIT.view() == "Y";
  m.WHOVISIT = old.MBVISITB.view();
  m.VISITPUR = old.MBVISITA.view();
  m.VSTDATE = visit_date;
  // Every member belongs to the church body (row 1) with its second mark.
  ClearSet(m.ORGS);
  AddToSet(m.ORGS, 1);
  AddToSet(m.ORGS, 1 + kPoolRows);
  ClearSet(m.SIGS);
  m.ENVELOPE = LongVal(old.MBENVELOPE.str());
}

void AddDateRow(const char* code, const DField& date, int32_t member_key, MemberRows* rows) {
  // A missing date makes no row and leaves the count alone, so the filled rows stay contiguous
  // from index 0.
  if (date.empty()) return;
  // ConvertMember makes three calls after setting the count to 0, so dates needs room for at least
  // three rows.
  DateDataRec& row = rows->dates[rows->date_count++];
  row = DateDataRec{};
  row.DATECODE = code;
  row.MEMBERKEY = member_key;
  row.DATE = date;
}

}  // namespace

void ConvertMember(const OldMemberRec& old, const MemberKeys& keys, MemberRows* rows) {
  rows->problems.clear();
  rows->subject.family_name.assign(old.MBFAMNAME.view());
  rows->subject.first_name.assign(old.MBFIRST.view());
  rows->subject.last_name.assign(old.MBLAST.view());
  const ProblemSubject& who = rows->subject;
  ProblemLines* problems = &rows->problems;
  const DField birth = ConvertDate("Birthday", old.MBBIRTH, who, problems);
  const DField anniversary = ConvertDate("Anniversary", old.MBANNIV, who, problems);
  const DField joined = ConvertDate("Membership", old.MBJOINED, who, problems);
  const DField visit = ConvertDate("Home Visit", old.MBVISITDATE, who, problems);
  const DField class_join = ConvertDate("Bible Class Join", old.MBCLASSJOIN, who, problems);

  rows->has_family = keys.opens_family;
  // Without a new family rows->family keeps its former contents, so has_family must be tested
  // before that row is used.
  if (keys.opens_family) FillFamily(old, keys.family_key, rows);
  FillMember(old, keys, visit, rows);
  rows->date_count = 0;
  AddDateRow("  1", birth, keys.member_key, rows);
  AddDateRow("  2", anniversary, keys.member_key, rows);
  AddDateRow("  3", joined, keys.member_key, rows);
  // Has to follow FillMember, which clears the ORGS and SIGS sets; marks added to them earlier
  // would be lost.
  ConvertClassAndGroups(old, class_join, rows);

  rows->key_pair = MemKeysRec{};
  rows->key_pair.OLDKEY = old.MBKEY.view();
  rows->key_pair.NEWKEY = keys.member_key;
}

}  // namespace dwx
