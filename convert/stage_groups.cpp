// Classes, interest groups and attendance of one old member record. The old
// record names its class and up to sixteen interest-group codes as text; the
// new version keeps them as ORGS and SIGS pool rows, the member's bit sets
// and one ATTEND row per member and group.
#include <string>
#include <string_view>

#include "catalogue/definitions.h"
#include "catalogue/tables.h"
#include "convert/member_convert.h"
#include "convert/pool_rows.h"
#include "convert/problem_log.h"
#include "convert/values.h"
#include "index/index.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

constexpr int kAttendMarks = 60;
constexpr int kSigCodes = 16;
constexpr int kSigCodeWidth = 6;
// MEMBERS.ORGS holds row n and, as n + 127, the row's second mark.
constexpr int kSecondMarkOffset = kPoolRows;

std::string PoolCode(long recno) {
  return Str(recno, 3);
}

// Every row whose name begins with the free-slot mark counts as free, so an
// old text beginning with it would find a free row (and a later class would
// take that row from under the member), and a row named after it would still
// read as free. Such a text names no row; the member is left out of it.
bool NamesNoRow(const std::string& text) {
  return !text.empty() && text[0] == kFreeSlotMark;
}

void AddNotPlaced(const char* label, const std::string& text, const char* what, MemberRows* rows) {
  AddSubjectLines(rows->subject, SubjectLines::kFamilyAndMember, &rows->problems);
  rows->problems.Add().assign("   The ").append(label).append(" ").append(text).append(
      " begins with the free-row mark (character 254)");
  rows->problems.Add().assign("   This person was NOT placed in that ").append(what);
}

// Finds the member's class in ORGS, creating it from a free row when no
// class name begins with it. False when the pool is full.
bool PlaceClass(const OldMemberRec& old) {
  Select(kAreaOrgs);
  SeekVisible(old.MBCLASS.str());
  if (Found()) return true;
  if (!TakeFreeRow()) {
    TooManyBox(
        ";There are too many ORGANIZATION codes (over 127);Could not create a CLASS code for:;;",
        old.MBCLASS.str(), "Classes");
    return false;
  }
  const long recno = RecNo();
  ClearRecord();
  OrgsBuf.GROUPCODE = PoolCode(recno);
  MakeClassRow(old.MBCLASS.str());
  return true;
}

// The member's ATTEND row of `group_code`, present on no Sunday yet; its
// JOINDATE is the caller's.
void FillAttendance(const MembersRec& member, std::string_view group_code, AttendRec* row) {
  *row = AttendRec{};
  row->MEMBERKEY = member.MEMBERKEY;
  row->SORTCODE = member.SORTNAME.view();
  row->GROUPCODE = group_code;
  ClearSet(row->ATTENDANCE);
}

// The class's row, on the ORGS row now current.
void FillClassAttendance(const OldMemberRec& old, const DField& class_join, MemberRows* rows) {
  AttendRec& row = rows->class_attendance;
  FillAttendance(rows->member, OrgsBuf.GROUPCODE.view(), &row);
  if (class_join.empty()) {
    row.JOINDATE = ThisNewYear().date;
  } else {
    row.JOINDATE = class_join;
  }
  const std::string_view marks = old.MBATTEND.view();
  for (int i = 1; i <= kAttendMarks && i <= static_cast<int>(marks.size()); ++i) {
    if (marks[i - 1] == 'P') AddToSet(row.ATTENDANCE, SundayOrdinal(i));
  }
}

// Finds the interest group of `code` in SIGS, creating it from a free row
// when no group name begins with it. False when the pool is full.
bool PlaceInterestGroup(const std::string& code) {
  Select(kAreaSigs);
  SeekVisible(code);
  if (Found()) return true;
  if (!TakeFreeRow()) {
    TooManyBox(";There are too many SIGS codes (over 127);Could not create a code for:;;", code,
               "SIGS");
    return false;
  }
  const long recno = RecNo();
  ClearRecord();
  SigsBuf.SIGCODE = PoolCode(recno);
  SigsBuf.SIGNAME = (code + " (Unknown Sig?)").substr(0, 20);
  REPLACE();
  return true;
}

}  // namespace

void EnsureClassRow(const OldMemberRec& old) {
  if (RTrim(old.MBCLASS.str()).empty() || NamesNoRow(old.MBCLASS.str())) return;
  Select(kAreaOrgs);
  SeekVisible(old.MBCLASS.str());
  if (Found()) return;
  if (!TakeFreeRow()) {
    TooManyBox(
        ";There are too many ORGANIZATION codes (over 127);Could not create an ORGANIZATION code "
        "for:;;",
        old.MBGROUPID.str(), "Organizations");
    return;
  }
  // GROUPCODE and the other fields keep what the free row held.
  MakeClassRow(old.MBCLASS.str());
}

// A full pool adds nothing for that class or group: the position a failed
// search leaves (past the end) is no pool row, and a bit or ATTEND row for
// it would refer to a group that does not exist.
void ConvertClassAndGroups(const OldMemberRec& old, const DField& class_join, MemberRows* rows) {
  MembersRec& member = rows->member;
  rows->has_class = false;
  if (NamesNoRow(old.MBCLASS.str())) {
    AddNotPlaced("Class", old.MBCLASS.str(), "Class", rows);
  } else if (!RTrim(old.MBCLASS.str()).empty() && PlaceClass(old)) {
    const int slot = static_cast<int>(RecNo());
    AddToSet(member.ORGS, slot);
    if (old.MBCLASSFLAG.view() == "Y") AddToSet(member.ORGS, slot + kSecondMarkOffset);
    FillClassAttendance(old, class_join, rows);
    rows->has_class = true;
  }

  const std::string_view sigs = old.MBSIGS.view();
  for (int i = 1; i <= kSigCodes; ++i) {
    if (static_cast<std::size_t>((i - 1) * kSigCodeWidth) >= sigs.size()) break;
    const std::string code(sigs.substr((i - 1) * kSigCodeWidth, kSigCodeWidth));
    if (RTrim(code).empty()) continue;
    if (NamesNoRow(code)) {
      AddNotPlaced("Interest Group code", code, "Interest Group", rows);
      continue;
    }
    if (!PlaceInterestGroup(code)) continue;
    AddToSet(member.SIGS, static_cast<int>(RecNo()));
  }

  // Every member is in the church body, whether or not it has a class.
  FillAttendance(member, "  1", &rows->church_body);
  rows->church_body.JOINDATE = ThisNewYear().date;
}

}  // namespace dwx
