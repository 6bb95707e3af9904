// Converting one old membership record: the old record and the new keys in,
// the new rows and the problem blocks out, which the membership stage then
// writes. The conversion reads no work-area buffer of the old or new member
// and appends no row; the code tables it looks codes up in are the only
// tables it reads or changes (below).
#pragma once

#include <cstdint>

#include "catalogue/tables.h"
#include "convert/old_tables.h"
#include "convert/problem_log.h"
#include "toolkit/record.h"

namespace dwx {

// The keys the stage gives the record's rows.
struct MemberKeys {
  int32_t family_key = 0;  // FAMILYKEY of the member's family
  int32_t member_key = 0;  // MEMBERKEY of the member
  // The first record of its family code: the FAMILY row is built from it.
  // Later records of the code only join that family.
  bool opens_family = false;
};

// The rows one old record becomes, in the order the stage appends them.
// One value serves the whole stage: each conversion overwrites every row
// and clears `problems`, whose lines keep their room.
struct MemberRows {
  bool has_family = false;  // FAMILY row, when the record opens its family
  FamilyRec family{};
  int date_count = 0;  // DATEDATA rows: birthday, anniversary, membership date, each not blank
  DateDataRec dates[3]{};
  bool has_class = false;  // ATTEND row of the member's class
  AttendRec class_attendance{};
  MembersRec member{};
  MemKeysRec key_pair{};    // MEMKEYS: the old member key and the new one
  AttendRec church_body{};  // ATTEND row of the church body, group "  1"
  // The blocks for the problem log, in the order they were found, each
  // naming `subject`: the family and member names of the old record.
  ProblemLines problems;
  ProblemSubject subject;
};

// Converts `old`, a live record of the old membership table, into `rows`.
// Looks the church status up in CH_STAT, and finds the member's class and
// interest groups in the ORGS and SIGS pools, taking a free row for one
// that is missing (a full pool shows its message box and the member is left
// out of that group). Leaves one of those areas selected.
void ConvertMember(const OldMemberRec& old, const MemberKeys& keys, MemberRows* rows);

// The class, interest-group and attendance work of ConvertMember, on a
// member whose MEMBERS row is filled: adds the class and group bits to
// rows->member.ORGS and SIGS, fills the class's ATTEND row (joined on
// `class_join`, the converted class join date, or at the start of the year
// when that is blank) and the church body's, and adds the blocks of texts
// that name no pool row.
void ConvertClassAndGroups(const OldMemberRec& old, const DField& class_join, MemberRows* rows);

// The first pass over the old records, before any member is converted:
// gives the class `old` names an ORGS row when no class name begins with it.
void EnsureClassRow(const OldMemberRec& old);

}  // namespace dwx
