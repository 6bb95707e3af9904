// The flat old membership file MEMBRSHP: one FAMILY row per family code,
// one MEMBERS row per person, the member's DATEDATA rows, classes, interest
// groups and attendance, and the pairing of old and new member keys in
// MEMKEYS for the pledge and stewardship stages.
//
// The old records are read in member-key order (the MEMBYNUM index), so the
// records of one family code come together: the first of them builds the
// family, the later ones only add members to it.
//
// MEMBYNUM is only an order here, and every member is in MEMBRSHP itself:
// before anything is written its tree is checked, and when it is damaged
// (or could not be opened for that) the problem log says so and a fresh
// index of MEMBRSHP, built in the new directory, gives the order instead,
// so that the result is the one an intact index gives.
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/member_convert.h"
#include "convert/old_data.h"
#include "convert/problem_log.h"
#include "convert/run_summary.h"
#include "convert/stage_common.h"
#include "convert/stages.h"
#include "index/index.h"
#include "toolkit/output.h"
#include "toolkit/screen.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

constexpr int kFamilyCodeLength = 5;
// The member-key order built from MEMBRSHP when MEMBYNUM is damaged; erased
// when the stage ends, and by the next conversion if a run stopped before.
constexpr const char kMemberOrderFile[] = "MEMBYNUM.$$$";
constexpr const char kMemberIndexFile[] = "MEMBYNUM.IND";
// Faults of a damaged MEMBYNUM the problem log lists one by one.
constexpr std::size_t kFaultsListed = 5;

struct IndexStep {
  const char* caption;
  KeyMaker key_maker;
  const char* file;
  int slot;
};

// Builds each index of the selected table with its progress box, then opens
// them all into their slots.
void BuildAndOpen(const IndexStep* steps, int count, int order) {
  for (int i = 0; i < count; ++i) {
    ShowIndexProgress(steps[i].caption);
    Index_On(steps[i].key_maker, steps[i].file);
  }
  EndProgress();
  for (int i = 0; i < count; ++i) {
    OpenOrBuildIndex(steps[i].key_maker, std::string(steps[i].file) + " NOCACHE", steps[i].slot);
  }
  SET_ORDER_TO(order);
  GoTop();
}

template <typename Rec>
void AppendRow(int area, Rec* buffer, const Rec& row) {
  Select(area);
  *buffer = row;
  Append();
}

// The problem blocks of one converted member, then its rows.
void WriteMemberRows(const MemberRows& rows) {
  LogProblems(rows.problems);
  if (rows.has_family) AppendRow(kAreaFamily, &FamilyBuf, rows.family);
  for (int i = 0; i < rows.date_count; ++i) AppendRow(kAreaDateData, &DateDataBuf, rows.dates[i]);
  if (rows.has_class) AppendRow(kAreaAttend, &AttendBuf, rows.class_attendance);
  AppendRow(kAreaMembers, &MembersBuf, rows.member);
  AppendRow(kAreaMemKeys, &MemKeysBuf, rows.key_pair);
  AppendRow(kAreaAttend, &AttendBuf, rows.church_body);
}

// The second pass's state from member to member: the family the last
// family code opened, and the rows, whose room is kept.
struct SecondPass {
  std::string last_family_code;
  int32_t family_key = 0;
  MemberRows rows;
};

// Converts the current old record and writes its rows. New keys count the
// rows written so far: 1, 2, 3, ... in the order families and members are
// met.
void ConvertMemberRecord(const OldMemberRec& old, SecondPass* pass) {
  MemberKeys keys;
  const std::string_view family_code = old.MBKEY.view().substr(0, kFamilyCodeLength);
  keys.opens_family = family_code != pass->last_family_code;
  if (keys.opens_family) {
    Select(kAreaFamily);
    pass->family_key = static_cast<int32_t>(RecCount() + 1);
    pass->last_family_code.assign(family_code);
  }
  keys.family_key = pass->family_key;
  Select(kAreaMembers);
  keys.member_key = static_cast<int32_t>(RecCount() + 1);
  ConvertMember(old, keys, &pass->rows);
  WriteMemberRows(pass->rows);
}

// The key field of the last record of a table; 0 when it has none.
// (Packed buffer fields are read by value, never bound to a reference.)
int32_t LastKey(int area, int32_t (*key_of_buffer)()) {
  Select(area);
  if (RecCount() == 0) return 0;
  GO(RecCount());
  return key_of_buffer();
}

// What is wrong with the open MEMBYNUM, or, when it could not be opened (the
// opening refuses a damaged index), with its file; empty when it is sound.
std::vector<IndexFinding> MemberIndexFaults() {
  if (SlotOpen(1)) return CheckIndexTree(1);
  std::vector<IndexFinding> faults =
      CheckIndexFile(MemberKeyOrder, OldDataPath() + kMemberIndexFile);
  if (faults.empty())
    faults.push_back({IndexFault::kUnreadable, 0, 0, "The index could not be opened."});
  return faults;
}

void LogDamagedMemberIndex(const std::vector<IndexFinding>& faults) {
  LogProblem("");
  LogProblem("The Membership index " + std::string(kMemberIndexFile) +
             " of the old data is damaged:");
  for (std::size_t i = 0; i < faults.size() && i < kFaultsListed; ++i)
    LogProblem("   " + faults[i].text);
  if (faults.size() > kFaultsListed)
    LogProblem("   ... and " + std::to_string(faults.size() - kFaultsListed) + " more faults");
  LogProblem("The Membership records were read in member-key order taken from");
  LogProblem("MEMBRSHP.DBF itself, the order an intact index gives.");
}

// Puts MEMBRSHP (selected) in member-key order: MEMBYNUM when it is sound,
// else a fresh index of the table in the new directory; true for the latter.
bool OrderMembers() {
  EraseIfPresent(kMemberOrderFile);
  const std::vector<IndexFinding> faults = MemberIndexFaults();
  if (faults.empty()) return false;
  LogDamagedMemberIndex(faults);
  SelectAlias("MEMBRSHP");
  Set_Index_To(MemberKeyOrder, "", 1);
  Index_On(MemberKeyOrder, kMemberOrderFile);
  Set_Index_To(MemberKeyOrder, std::string(kMemberOrderFile) + " NOCACHE", 1);
  return true;
}

// Names in the problem log each live record the second pass never reached;
// none should be, whatever the index holds, but no member is lost unnoticed.
void LogMembersNotReached(const std::vector<bool>& reached) {
  SelectAlias("MEMBRSHP");
  bool index_closed = false;
  for (long r = 1; r < static_cast<long>(reached.size()); ++r) {
    if (reached[r]) continue;
    if (!index_closed) {
      // Read by record number, without the index that missed them.
      Set_Index_To(MemberKeyOrder, "", 1);
      index_closed = true;
    }
    GO(r);
    if (Deleted()) continue;
    const OldMemberRec& old = OldMemberBuf;
    SetProblemSubject(old.MBFAMNAME.view(), old.MBFIRST.view(), old.MBLAST.view());
    ProblemLines lines;
    AddSubjectLines(CurrentProblemSubject(), SubjectLines::kFamilyAndMember, &lines);
    lines.Add("   Membership record # " + std::to_string(r) + " (Member number " + old.MBKEY.str() +
              ") was not reached in member-key order");
    lines.Add("   and was NOT converted");
    LogProblems(lines);
    CountOldRecord(false);
    CountLeftBehind();
  }
}

// The first pass: each live record's class gets its ORGS row.
void PlaceClasses() {
  SelectAlias("MEMBRSHP");
  GoTop();
  while (!Eof()) {
    ShowAt(1, 25, "(First pass) Working on Member record # " + std::to_string(RecNo()));
    if (!Deleted()) EnsureClassRow(OldMemberBuf);
    SelectAlias("MEMBRSHP");
    SKIP(1);
  }
}

// The second pass: converts each live record once, in member-key order.
// Returns which record numbers it reached (index 0 unused).
std::vector<bool> ConvertMembers() {
  SelectAlias("MEMBRSHP");
  GoTop();
  SecondPass pass;
  std::vector<bool> reached(static_cast<std::size_t>(RecCount()) + 1, false);
  std::string line;  // the counters' texts, their room kept from member to member
  while (!Eof()) {
    line.assign("Working on Member number ").append(OldMemberBuf.MBKEY.view());
    ShowAt(1, 24, line);
    line.assign("(Second pass) Working on Member record # ").append(std::to_string(RecNo()));
    ShowAt(1, 25, line);
    const long r = RecNo();
    const bool again = r < 1 || r >= static_cast<long>(reached.size()) || reached[r];
    if (!again) {
      reached[r] = true;
      CountOldRecord(Deleted());
    }
    if (!again && !Deleted()) ConvertMemberRecord(OldMemberBuf, &pass);
    SelectAlias("MEMBRSHP");
    if (!Eof()) SKIP(1);
  }
  return reached;
}

// CONFIG's last member and family keys: those of the last rows written.
void StoreLastKeys() {
  const int32_t last_member = LastKey(kAreaMembers, [] { return int32_t{MembersBuf.MEMBERKEY}; });
  const int32_t last_family = LastKey(kAreaFamily, [] { return int32_t{FamilyBuf.FAMILYKEY}; });
  Select(kAreaConfig);
  GO(1);
  ConfigBuf.LASTMEMKEY = last_member;
  ConfigBuf.LASTFAMKEY = last_family;
  REPLACE();
}

}  // namespace

void ShowIndexProgress(const std::string& caption) {
  EndProgress();
  SetProgressBox(10, 5, 70, 9, 1, caption);
  StartProgress();
}

void BuildFamilyMemberIndexes() {
  for (const TableSheet* table : {&kFamilyTable, &kMembersTable}) {
    std::vector<std::string> captions;
    for (const IndexSheet& ix : table->indexes)
      captions.push_back(" Indexing on " + std::string(ix.caption) + " ");
    std::vector<IndexStep> steps;
    for (std::size_t i = 0; i < table->indexes.size(); ++i) {
      const IndexSheet& ix = table->indexes[i];
      steps.push_back({captions[i].c_str(), ix.key, ix.file, ix.slot});
    }
    Select(table->area);
    BuildAndOpen(steps.data(), static_cast<int>(steps.size()), table->order);
  }
}

void ConvertMembership() {
  SelectAlias("MEMBRSHP");
  PrintLine("Begin converting Membership database information");
  PrintLine("There are a total of " + std::to_string(RecCount()) + " Membership records");
  const bool order_built = OrderMembers();
  PlaceClasses();
  // Straight into the problem log, without marking a problem.
  WriteLn("");
  WriteLn("");
  LogMembersNotReached(ConvertMembers());
  if (order_built) {
    SelectAlias("MEMBRSHP");
    Set_Index_To(MemberKeyOrder, "", 1);
    EraseIfPresent(kMemberOrderFile);
  }

  PrintLine("");
  PrintLine("Building the Membership and Family database indexes");
  BuildFamilyMemberIndexes();

  Select(kAreaMemKeys);
  Index_On_Open(MemKeysKey, "MEMKEYS.IND NOCACHE");
  StoreLastKeys();
  PrintLine("Finished converting Membership database records");
}

}  // namespace dwx
