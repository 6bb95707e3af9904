#include "attnfix/repair.h"

#include <cstdio>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "index/index.h"
#include "toolkit/record.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"
#include "workstation/colours.h"

namespace dwx {
namespace {

constexpr char kCautionText[] =
    ";!! CAUTION !! CAUTION !! CAUTION !!;;Once this program is activated, You must ;NOT Stop it "
    "for Any Reason !!!;This Program was designed to correct Problems;in the Class Attendance "
    "Records;Are you sure you want to Continue ? [y/N]; CENTERTEXT";
constexpr char kWarningText[] =
    ";!! WARNING !! WARNING !! WARNING !!;;Remember, If You continue now, You must NOT;Terminate "
    "the program for any Reason !!!;Do You still want to Continue ? [y/N]; CENTERTEXT";
constexpr char kWorkingText[] = "Fixing All Attendance Records - Please Wait...";
constexpr char kDoneText[] = ";All Done !!!; Press any Key.....;CENTERTEXT";
constexpr char kYesNoKeys[] = "YN\r\033";
constexpr char kProgressTitle[] = " Processing Records...Please Wait...WITHSCALE";

// What the run did, for the summary printed once the screen is closed.
struct RepairTally {
  long members = 0;    // live members checked
  long rewritten = 0;  // members that lost a membership
  long removed = 0;    // memberships removed
  bool complete = false;
};

RepairTally& Tally() {
  static RepairTally tally;
  return tally;
}

// ORGS pool rows that a membership can name; 0 and 128..255 are other marks.
constexpr int kFirstRow = 1;
constexpr int kLastRow = kPoolRows;

void OpenTables() {
  // Both attendance indexes are rebuilt on every run, so they cannot be stale.
  Select(kAttendTable.area);
  USE("Attend", kAttendTable.buffer, kAttendTable.size);
  for (const IndexSheet& ix : kAttendTable.indexes) Index_On(ix.key, ix.file);
  for (const IndexSheet& ix : kAttendTable.indexes) Set_Index_To(ix.key, ix.file, ix.slot);
  SET_ORDER_TO(kAttendTable.order);
  GoTop();

  // MEM_C.IND, MEMBERS' controlling index, is opened as found: a missing or
  // stale one stops the program with the toolkit's message before any member
  // is touched.
  const IndexSheet& by_key = *ControllingIndex(kMembersTable);
  Select(kMembersTable.area);
  USE(kMembersTable.use_name, kMembersTable.buffer, kMembersTable.size);
  Set_Index_To(by_key.key, by_key.file, by_key.slot);
  SET_ORDER_TO(by_key.slot);
  GoTop();

  // ORGS in group code order, by this program's own index, written afresh.
  Select(kOrgsTable.area);
  USE(kOrgsTable.use_name, kOrgsTable.buffer, kOrgsTable.size);
  for (const IndexSheet& ix : kOrgsTable.indexes) {
    if (ix.use != IndexUse::kAttnfix) continue;
    Index_On(ix.key, ix.file);
    Set_Index_To(ix.key, ix.file, ix.slot);
    SET_ORDER_TO(ix.slot);
  }
  GoTop();
}

// Removes from the current member every membership without an ATTEND row.
// Each removal is its own REPLACE, as the main program would write it.
void RepairCurrentMember() {
  RepairTally& tally = Tally();
  ++tally.members;
  bool rewritten = false;
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    if (!InSet(MembersBuf.ORGS, row)) continue;
    const std::string key = AttendSearchKey(MembersBuf.MEMBERKEY, row);
    // FIND places the table by itself, wherever the last one left it.
    SelectAlias("ATTEND");
    FIND(key);
    if (Found()) continue;
    SelectAlias("MEMBERS");
    RemoveFromSet(MembersBuf.ORGS, row);
    REPLACE();
    ++tally.removed;
    rewritten = true;
  }
  if (rewritten) ++tally.rewritten;
}

}  // namespace

std::string AttendSearchKey(long member_key, int row) {
  return Str(member_key, 7) + Str(row, 3);
}

int AttnFixMain() {
  ClrScr();
  SetMessageKind(4);
  if (MessageBox(kCautionText, kYesNoKeys) != 'Y') return 0;
  if (MessageBox(kWarningText, kYesNoKeys) != 'Y') return 0;

  SetMessageKind(1);
  MessageBox(kWorkingText, std::string(1, '\x01'));
  SetDeleted(true);
  SetActivityIndicator(true);

  OpenTables();

  SelectAlias("MEMBERS");
  GoTop();
  SetProgressBox(5, 18, 75, 22, 5, kProgressTitle);
  StartProgress();
  while (!Eof()) {
    RepairCurrentMember();
    SelectAlias("MEMBERS");
    SKIP(1);
  }

  // The repaired tables and indexes are on the disk before the run says so.
  CloseDatabases();
  CommitToDisk();
  Tally().complete = true;
  MessageBox(kDoneText, "");
  ClrScr();
  return 0;
}

void PrintRepairSummary() {
  const RepairTally& t = Tally();
  if (!t.complete) return;
  std::printf("\nAttendance repair summary\n\n");
  std::printf("  members checked       %10ld\n", t.members);
  std::printf("  members rewritten     %10ld\n", t.rewritten);
  std::printf("  memberships removed   %10ld\n", t.removed);
  std::fflush(stdout);
}

}  // namespace dwx
