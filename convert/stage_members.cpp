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
#include <vector>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/problem_log.h"
#include "convert/run_summary.h"
#include "convert/stage_common.h"
#include "convert/stages.h"
#include "convert/values.h"
#include "index/index.h"
#include "toolkit/output.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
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

// The family and member lines that open every membership block.
void LogMemberBlock(const std::string& line1, const std::string& line2 = "") {
  const ProblemSubject& who = CurrentProblemSubject();
  LogProblem("");
  LogProblem("In the Family: " + who.family_name);
  LogProblem("   For the Member: " + who.first_name + " " + who.last_name);
  LogProblem(line1);
  if (!line2.empty()) LogProblem(line2);
}

bool IsBlank(const std::string& code) {
  return RTrim(code).empty();
}

void AppendFamily(const OldMemberRec& old) {
  Select(kAreaFamily);
  const int32_t key = static_cast<int32_t>(RecCount() + 1);
  ClearRecord();
  FamilyBuf.FAMILYKEY = key;
  FamilyBuf.SORTNAME = old.MBFAMNAME.view();
  FamilyBuf.ADDRNAME = old.MBADDRNAME.view();
  FamilyBuf.RESADDR1 = old.MBRESADDR.view();
  FamilyBuf.RESADDR2 = "";
  FamilyBuf.RESADDR3 =
      JoinCityState(old.MBRESCITY.str(), old.MBRESSTATE.str(), AddressKind::kResidence);
  FamilyBuf.RES_ZIP = old.MBRESZIP.view();
  FamilyBuf.RESPHONE = ConvertPhone(old.MBHOMEPHONE.str(), PhoneKind::kHome);
  FamilyBuf.MAILGOESTO = IsBlank(old.MBMAILADDR.str()) ? "R" : "M";
  FamilyBuf.MAILADDR1 = old.MBMAILADDR.view();
  FamilyBuf.MAILADDR2 = "";
  FamilyBuf.MAILADDR3 =
      JoinCityState(old.MBMAILCITY.str(), old.MBMAILSTATE.str(), AddressKind::kMailing);
  FamilyBuf.MAIL_ZIP = old.MBMAILZIP.view();
  Append();
}

std::string MaritalStatus(const std::string& code) {
  std::string status = code;
  if (status == "Y") status = "M";
  if (status == "N") status = "S";
  if (status == "M" || status == "S" || status == "D" || status == "W" || status == "?" ||
      IsBlank(status)) {
    return status;
  }
  LogMemberBlock("   Do not recognize the Marital Status code : " + code,
                 "   The Marital Status code was changed to a  ?  for this person");
  return "?";
}

std::string Sex(const std::string& code) {
  if (code == "M" || code == "F" || code == "?" || IsBlank(code)) return code;
  LogMemberBlock("   Do not recognize the \"Sex\" code : " + code,
                 "   The Sex code was changed to a  ?  for this person.");
  return "?";
}

void CheckChurchStatus(const std::string& code) {
  Select(kAreaChStat);
  FIND(code);
  if (!Found() && !IsBlank(code)) LogMemberBlock("   Unknown Church Status Code : " + code);
}

void FillMember(const OldMemberRec& old, int32_t key) {
  Select(kAreaMembers);
  ClearRecord();
  MembersBuf.FAMILYKEY = FamilyBuf.FAMILYKEY;
  MembersBuf.MEMBERKEY = key;
  MembersBuf.FAMREL = old.MBRELATION.view();
  MembersBuf.SORTNAME = old.MBFAMNAME.view();
  MembersBuf.FIRSTNAME = old.MBFIRST.view();
  MembersBuf.LASTNAME = old.MBLAST.view();
  MembersBuf.TITLE = old.MBTITLE.view();
  MembersBuf.SUBTITLE = old.MBSUBTITLE.view();
  MembersBuf.EMPLOYER = old.MBEMPLOYER.view();
  MembersBuf.OCCUP = old.MBOCCUP.view();
  MembersBuf.WORKPHONE = ConvertPhone(old.MBWORKPHONE.str(), PhoneKind::kWork);
  MembersBuf.MARSTATUS = MaritalStatus(old.MBMARITAL.str());
  MembersBuf.SEX = Sex(old.MBSEX.str());
  MembersBuf.CHSTATUS = old.MBSTATUS.view();
  CheckChurchStatus(old.MBSTATUS.str());
  MembersBuf.HOWJOIN = old.MBHOWJOIN.view();
  MembersBuf.SHUTIN = old.MBSHUTIN.str() == "Y";
  MembersBuf.NEEDVISIT = old.MBNEEDVISIT.str() == "Y";
  MembersBuf.WHOVISIT = old.MBVISITB.view();
  MembersBuf.VISITPUR = old.MBVISITA.view();
  MembersBuf.VSTDATE = old.MBVISITDATE;
  ClearSet(MembersBuf.ORGS);
  AddToSet(MembersBuf.ORGS, 1);
  AddToSet(MembersBuf.ORGS, 1 + kPoolRows);
  ClearSet(MembersBuf.SIGS);
  MembersBuf.ENVELOPE = LongVal(old.MBENVELOPE.str());
}

void AppendMemberDates(const OldMemberRec& old, int32_t key) {
  const struct {
    const char* code;
    const DField& date;
  } dates[] = {{"  1", old.MBBIRTH}, {"  2", old.MBANNIV}, {"  3", old.MBJOINED}};
  for (const auto& d : dates) {
    if (d.date.empty()) continue;
    Select(kAreaDateData);
    ClearRecord();
    DateDataBuf.DATECODE = d.code;
    DateDataBuf.MEMBERKEY = key;
    DateDataBuf.DATE = d.date;
    Append();
  }
}

void ConvertMemberRecord(std::string* last_family_code) {
  OldMemberRec& old = OldMemberBuf;
  SetProblemSubject(old.MBFAMNAME.view(), old.MBFIRST.view(), old.MBLAST.view());
  old.MBBIRTH = ConvertDate("Birthday", old.MBBIRTH);
  old.MBANNIV = ConvertDate("Anniversary", old.MBANNIV);
  old.MBJOINED = ConvertDate("Membership", old.MBJOINED);
  old.MBVISITDATE = ConvertDate("Home Visit", old.MBVISITDATE);
  old.MBCLASSJOIN = ConvertDate("Bible Class Join", old.MBCLASSJOIN);

  const std::string family_code = old.MBKEY.str().substr(0, kFamilyCodeLength);
  if (family_code != *last_family_code) {
    AppendFamily(old);
    *last_family_code = family_code;
  }

  Select(kAreaMembers);
  const int32_t key = static_cast<int32_t>(RecCount() + 1);
  FillMember(old, key);
  AppendMemberDates(old, key);
  ConvertClassAndGroups();
  Select(kAreaMembers);
  Append();
  Select(kAreaMemKeys);
  ClearRecord();
  MemKeysBuf.OLDKEY = old.MBKEY.str();
  MemKeysBuf.NEWKEY = key;
  Append();
  AddChurchBodyAttendance();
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
    SetProblemSubject({old.MBFAMNAME.str(), old.MBFIRST.str(), old.MBLAST.str()});
    LogMemberBlock("   Membership record # " + std::to_string(r) + " (Member number " +
                       old.MBKEY.str() + ") was not reached in member-key order",
                   "   and was NOT converted");
    CountOldRecord(false);
    CountLeftBehind();
  }
}

}  // namespace

void ShowIndexProgress(const std::string& caption) {
  EndProgress();
  SetProgressBox(10, 5, 70, 9, 1, caption);
  StartProgress();
}

void BuildFamilyMemberIndexes() {
  Select(kAreaFamily);
  const IndexStep family[] = {
      {" Indexing on Family Code ", FamilyCKey, "FAMILY_C.IND", 2},
      {" Indexing on Family Name ", FamilyAKey, "FAMILY_A.IND", 3},
      {" Indexing on Family Shephard ", FamilySKey, "FAMILY_S.IND", 1},
      {" Indexing on Family Postal Sort Key ", FamilyZKey, "FAMILY_Z.IND", 4},
  };
  BuildAndOpen(family, 4, 3);

  Select(kAreaMembers);
  const IndexStep members[] = {
      {" Indexing on Member Code ", MemCKey, "MEM_C.IND", 1},
      {" Indexing on Member's Family Name ", MemFKey, "MEM_F.IND", 2},
      {" Indexing on Member Name ", MemAKey, "MEM_A.IND", 3},
      {" Indexing on Member's Church Status ", MemSKey, "MEM_S.IND", 4},
      {" Indexing on Member's Envelope Number ", MemEKey, "MEM_E.IND", 5},
  };
  BuildAndOpen(members, 5, 1);
}

void ConvertMembership() {
  SelectAlias("MEMBRSHP");
  PrintLine("Begin converting Membership database information");
  PrintLine("There are a total of " + std::to_string(RecCount()) + " Membership records");
  const bool order_built = OrderMembers();

  SelectAlias("MEMBRSHP");
  GoTop();
  while (!Eof()) {
    ShowAt(1, 25, "(First pass) Working on Member record # " + std::to_string(RecNo()));
    if (!Deleted()) EnsureClassRow();
    SelectAlias("MEMBRSHP");
    SKIP(1);
  }

  // Straight into the problem log, without marking a problem.
  WriteLn("");
  WriteLn("");

  SelectAlias("MEMBRSHP");
  GoTop();
  std::string last_family_code;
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
    if (!again && !Deleted()) ConvertMemberRecord(&last_family_code);
    SelectAlias("MEMBRSHP");
    if (!Eof()) SKIP(1);
  }
  LogMembersNotReached(reached);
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

  const int32_t last_member = LastKey(kAreaMembers, [] { return int32_t{MembersBuf.MEMBERKEY}; });
  const int32_t last_family = LastKey(kAreaFamily, [] { return int32_t{FamilyBuf.FAMILYKEY}; });
  Select(kAreaConfig);
  GO(1);
  ConfigBuf.LASTMEMKEY = last_member;
  ConfigBuf.LASTFAMKEY = last_family;
  REPLACE();
  PrintLine("Finished converting Membership database records");
}

}  // namespace dwx
