#include "catalogue/init.h"

#include <string>
#include <vector>

#include "catalogue/definitions.h"
#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "index/index.h"
#include "toolkit/dates.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/output.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"
#include "workstation/colours.h"

namespace dwx {

namespace {

constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kFrameStyle = 193;
constexpr int kNoticeKind = 4;
constexpr int kErrorKind = 2;
// Days of one attendance year, leap day included; beyond this it is over.
constexpr long kAttendanceYearDays = 366;
constexpr char kNoCache[] = " NOCACHE";

struct IndexRef {
  const char* file;  // without the option words
  std::string (*key)();
  int slot;  // unused in a build order
};

struct TableSpec {
  const char* file;   // tested for existence
  const char* title;  // in the progress lines
  int area;
  const char* use_name;
  void* buffer;
  int size;
  void (*create)();
  void (*default_rows)();  // after creating; null for none
  std::vector<IndexRef> build;
  std::vector<IndexRef> open;
  int order;          // SET_ORDER_TO after opening; 0 none
  bool go_top;        // CONFIG stays on the row it stands on
  bool opening_line;  // SIGS, when just created, is opened without one
  void (*after)(bool created);
};

void ChStatRows() {
  ClearRecord();
  struct Row {
    const char* code;
    bool member;
    const char* desc;
  };
  for (const Row& r : {Row{"RM", true, "Resident Member"}, Row{"NM", true, "Non-Resident Member"},
                       Row{"PR", false, "Prospect"}}) {
    ChStatBuf.CODE = r.code;
    ChStatBuf.CH_MEMBER = r.member;
    ChStatBuf.DESC = r.desc;
    Append();
  }
}

void ConfigRow() {
  ClearRecord();
  ConfigBuf.LABELSIZ = "5";
  ConfigBuf.PAUSE = false;
  ConfigBuf.MONITOR = "C";
  ConfigBuf.PRINTCODE = "027015000000000000027018000000000000";
  ConfigBuf.MERGETYPE = "WS";
  ConfigBuf.LASTSTW = "STEWARD";
  const int year = DateYear(DateToday());
  const int yy = year % 100;
  ConfigBuf.SETUP_DATE.set(std::string("01/01/") + char('0' + yy / 10) + char('0' + yy % 10),
                           year / 100);
  ConfigBuf.LASTFAMKEY = 0;
  ConfigBuf.LASTMEMKEY = 0;
  ConfigBuf.NUMBERMEM = 0;
  ConfigBuf.NUMBERFAM = 0;
  Append();
}

void DatesRows() {
  ClearRecord();
  for (auto [code, name] : {std::pair{"  1", "Birthday"}, std::pair{"  2", "Wedding Anniversary"},
                            std::pair{"  3", "Church Membership"}}) {
    DatesBuf.DATECODE = code;
    DatesBuf.DATENAME = name;
    Append();
  }
}

void FundsRow() {
  ClearRecord();
  FundsBuf.CODE = "GENERALFND";
  FundsBuf.DESC = "General Fund";
  Append();
}

// The buffer as opening the empty table leaves it: every field cleared.
void PledgesRow() {
  Append();
}

void ConfigReminder(bool created) {
  if (created) return;
  if (DateDiff(DateToday(), ConfigBuf.SETUP_DATE.str()) > kAttendanceYearDays) {
    SetMessageKind(kNoticeKind);
    MessageBox(
        ";!! NOTE !! NOTE !! NOTE !!;;It is time to Clear the attendance records!;;"
        "(Press any key) CENTERTEXT",
        "");
  }
}

void CountFamilies(bool) {
  ConfigBuf.NUMBERFAM = static_cast<int32_t>(RecCount());
  Select(kAreaConfig);
  REPLACE();
}

void CountMembers(bool) {
  ConfigBuf.NUMBERMEM = static_cast<int32_t>(RecCount());
  Select(kAreaConfig);
  REPLACE();
}

bool IsFree(const std::string& name) {
  return !name.empty() && name[0] == kFreeSlotMark;
}

// Stands the pool on its first named row (name order puts the free rows
// last) and ends forward skipping at the first free row.
template <typename Name>
void FirstNamedRow(int area, Name name) {
  Select(area);
  while (!Eof() && IsFree(name())) SKIP(1);
  Set_While_To([name] { return !IsFree(name()); });
}

void OrgsFirstNamed(bool) {
  FirstNamedRow(kAreaOrgs, [] { return OrgsBuf.GROUPNAME.str(); });
}

void SigsFirstNamed(bool) {
  FirstNamedRow(kAreaSigs, [] { return SigsBuf.SIGNAME.str(); });
}

const std::vector<TableSpec>& Catalogue() {
  static const std::vector<TableSpec> tables = {
      {"ATTEND.DBF",
       "ATTENDANCE",
       kAreaAttend,
       "ATTEND",
       &AttendBuf,
       sizeof AttendBuf,
       CreateAttend,
       nullptr,
       {{"ATTEND_G.IND", AttendGKey, 0}, {"ATTEND_M.IND", AttendMKey, 0}},
       {{"ATTEND_G.IND", AttendGKey, 1}, {"ATTEND_M.IND", AttendMKey, 2}},
       2,
       true,
       true,
       nullptr},
      {"CH_STAT.DBF",
       "CHURCH STATUS",
       kAreaChStat,
       "CH_STAT",
       &ChStatBuf,
       sizeof ChStatBuf,
       CreateChStat,
       ChStatRows,
       {{"CH_STAT.IND", ChStatKey, 0}},
       {{"CH_STAT.IND", ChStatKey, 1}},
       0,
       true,
       true,
       nullptr},
      {"CONFIG.DBF",
       "CONFIG",
       kAreaConfig,
       "CONFIG",
       &ConfigBuf,
       sizeof ConfigBuf,
       CreateConfig,
       ConfigRow,
       {},
       {},
       0,
       false,
       true,
       ConfigReminder},
      {"DATEDATA.DBF",
       "DATEDATA",
       kAreaDateData,
       "DATEDATA",
       &DateDataBuf,
       sizeof DateDataBuf,
       CreateDateData,
       nullptr,
       {{"DATE_M.IND", DateMKey, 0}, {"DATE_C.IND", DateCKey, 0}},
       {{"DATE_C.IND", DateCKey, 1}, {"DATE_M.IND", DateMKey, 2}},
       1,
       true,
       true,
       nullptr},
      {"DATES.DBF",
       "DATES",
       kAreaDates,
       "DATES",
       &DatesBuf,
       sizeof DatesBuf,
       CreateDates,
       DatesRows,
       {{"DATES.IND", DatesKey, 0}, {"DATECODE.IND", DateCodeKey, 0}},
       {{"DATES.IND", DatesKey, 1}, {"DATECODE.IND", DateCodeKey, 2}},
       0,
       true,
       true,
       nullptr},
      {"FAMILY.DBF",
       "FAMILY",
       kAreaFamily,
       "FAMILY",
       &FamilyBuf,
       sizeof FamilyBuf,
       CreateFamily,
       nullptr,
       {{"FAMILY_C.IND", FamilyCKey, 0},
        {"FAMILY_A.IND", FamilyAKey, 0},
        {"FAMILY_S.IND", FamilySKey, 0},
        {"FAMILY_Z.IND", FamilyZKey, 0}},
       {{"FAMILY_C.IND", FamilyCKey, 2},
        {"FAMILY_A.IND", FamilyAKey, 3},
        {"FAMILY_S.IND", FamilySKey, 1},
        {"FAMILY_Z.IND", FamilyZKey, 4}},
       3,
       true,
       true,
       CountFamilies},
      {"FUNDS.DBF",
       "FUNDS",
       kAreaFunds,
       "FUNDS",
       &FundsBuf,
       sizeof FundsBuf,
       CreateFunds,
       FundsRow,
       {{"FUNDS.IND", FundsKey, 0}},
       {{"FUNDS.IND", FundsKey, 1}},
       1,
       true,
       true,
       nullptr},
      {"MEMBERS.DBF",
       "MEMBERS",
       kAreaMembers,
       "MEMBERS",
       &MembersBuf,
       sizeof MembersBuf,
       CreateMembers,
       nullptr,
       {{"MEM_C.IND", MemCKey, 0},
        {"MEM_F.IND", MemFKey, 0},
        {"MEM_A.IND", MemAKey, 0},
        {"MEM_S.IND", MemSKey, 0},
        {"MEM_E.IND", MemEKey, 0}},
       {{"MEM_C.IND", MemCKey, 1},
        {"MEM_F.IND", MemFKey, 2},
        {"MEM_A.IND", MemAKey, 3},
        {"MEM_S.IND", MemSKey, 4},
        {"MEM_E.IND", MemEKey, 5}},
       1,
       true,
       true,
       CountMembers},
      {"ORGS.DBF",
       "ORGS",
       kAreaOrgs,
       "ORGS",
       &OrgsBuf,
       sizeof OrgsBuf,
       CreateOrgs,
       nullptr,
       {{"ORGS.IND", OrgsKey, 0}},
       {{"ORGS.IND", OrgsKey, 1}},
       1,
       true,
       true,
       OrgsFirstNamed},
      {"PLEDGES.DBF",
       "PLEDGES",
       kAreaPledges,
       "PLEDGES",
       &PledgesBuf,
       sizeof PledgesBuf,
       CreatePledges,
       PledgesRow,
       {{"PLEDGE_C.IND", PledgeCKey, 0},
        {"PLEDGE_M.IND", PledgeMKey, 0},
        {"PLEDGE_D.IND", PledgeDKey, 0}},
       {{"PLEDGE_C.IND", PledgeCKey, 1},
        {"PLEDGE_M.IND", PledgeMKey, 2},
        {"PLEDGE_D.IND", PledgeDKey, 3}},
       1,
       true,
       true,
       nullptr},
      // SHEP_A.IND is left to the first open to build.
      {"SHEPHERD.DBF",
       "SHEPHERD",
       kAreaShepherd,
       "SHEPHERD",
       &ShepherdBuf,
       sizeof ShepherdBuf,
       CreateShepherd,
       nullptr,
       {{"SHEP_C.IND", ShepCKey, 0}, {"SHEP_M.IND", ShepMKey, 0}},
       {{"SHEP_C.IND", ShepCKey, 1}, {"SHEP_M.IND", ShepMKey, 2}, {"SHEP_A.IND", ShepAKey, 3}},
       1,
       true,
       true,
       nullptr},
      {"SIGS.DBF",
       "SIGS",
       kAreaSigs,
       "SIGS",
       &SigsBuf,
       sizeof SigsBuf,
       CreateSigs,
       nullptr,
       {{"SIGS.IND", SigsKey, 0}},
       {{"SIGS.IND", SigsKey, 1}},
       1,
       true,
       false,
       SigsFirstNamed},
  };
  return tables;
}

void OpenIndexes(const std::vector<IndexRef>& indexes) {
  for (const IndexRef& ix : indexes)
    OpenOrBuildIndex(ix.key, std::string(ix.file) + kNoCache, ix.slot);
}

void BuildIndexes(const std::vector<IndexRef>& indexes) {
  for (const IndexRef& ix : indexes) Index_On(ix.key, ix.file);
}

void OpenTable(const TableSpec& t) {
  const bool created = !FileExists(t.file);
  if (created) {
    WriteLn(std::string("Creating ") + t.title + "...");
    t.create();
  }
  if (!created || t.opening_line) WriteLn(std::string("Opening ") + t.title + "...");
  Select(t.area);
  USE(t.use_name, t.buffer, t.size);
  if (created) {
    if (t.default_rows) t.default_rows();
    BuildIndexes(t.build);
  }
  OpenIndexes(t.open);
  if (t.order) SET_ORDER_TO(t.order);
  if (t.go_top) GoTop();
  if (t.after) t.after(created);
}

void OpenStewardship() {
  std::string stem = RTrim(ConfigBuf.LASTSTW.str());
  if (stem.empty()) stem = "STEWARD";
  const std::string table = stem + ".DBN";
  const std::string mem = stem + ".MEM", fun = stem + ".FUN", dte = stem + ".DTE";

  const bool created = !FileExists(table);
  if (created) {
    WriteLn("Creating STEWARDSHIP [" + stem + "]...");
    CreateStewardTable(table);
    WriteLn("Opening STEWARDSHIP [" + stem + "]...");
  } else {
    WriteLn("Opening Stewardship [" + stem + "]...");
  }
  Select(kAreaSteward);
  USE(table, &StewardBuf, sizeof StewardBuf);
  Set_Alias_To("steward");
  if (created) {
    Index_On(StewardMemKey, mem);
    Index_On(StewardFunKey, fun);
    Index_On(StewardDteKey, dte);
  }
  OpenOrBuildIndex(StewardMemKey, mem + kNoCache, 2);
  OpenOrBuildIndex(StewardFunKey, fun + kNoCache, 1);
  OpenOrBuildIndex(StewardDteKey, dte + kNoCache, 3);
  SET_ORDER_TO(1);
  GoTop();
}

void OpenStwWork() {
  const bool created = !FileExists("STW_WORK.DBF");
  if (created) {
    WriteLn("Creating STEWARD WORK file...");
    CreateStwWork();
  }
  WriteLn("Opening STEWARD WORK file...");
  Select(kAreaStwWork);
  USE("stw_work", &StwWorkBuf, sizeof StwWorkBuf);
  const std::vector<IndexRef> indexes = {{"STW_WORK.IND", StwWorkKey, 1},
                                         {"STW_WRK2.IND", StwWrk2Key, 2},
                                         {"STW_WRK3.IND", StwWrk3Key, 3}};
  if (created) BuildIndexes(indexes);
  OpenIndexes(indexes);
  SET_ORDER_TO(1);
  GoTop();
}

void OpenReports() {
  if (!FileExists("REPORTS.DWX")) {
    SetMessageKind(kErrorKind);
    MessageBox("Fatal Error: Cannot find Reports Definition Table, REPORTS.DWX", "");
    ProgramExit(0);
  }
  Select(kAreaReports);
  USE("reports.dwx", &ReportsBuf, sizeof ReportsBuf);
  OpenOrBuildIndex(ReportsKey, std::string("REPORTS.IND") + kNoCache, 1);
  GoTop();
}

}  // namespace

void InitDataFiles() {
  const int rows = ScreenRows();
  PushWindow(1, 1, 80, rows);
  PushColors();
  SetColors(kBlack, kLightGrey, kBlack, kLightGrey);
  TextColor(kBlack);
  TextBackground(kLightGrey);
  DrawBox(4, 4, 41, 21, kFrameStyle, "Initializing Data Files");
  TextWindow(5, 5, 40, 20);
  ClrScr();

  for (const TableSpec& t : Catalogue()) OpenTable(t);
  OpenStewardship();
  OpenStwWork();
  OpenReports();

  TextWindow(1, 1, 80, rows);
  PopWindow();
  PopColors();
}

}  // namespace dwx
