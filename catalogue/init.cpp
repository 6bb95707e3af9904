#include "catalogue/init.h"

#include <string>
#include <vector>

#include "catalogue/database.h"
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

// What the initialisation does with one table of DatabaseTables() beyond
// opening it and its indexes.
struct TableSpec {
  const char* file;        // the table (DatabaseTables()), tested for existence
  const char* title;       // in the progress lines
  void (*default_rows)();  // after creating; null for none
  std::vector<int> build;  // slots of the indexes built after creating, in build order
  int order;               // SET_ORDER_TO after opening; 0 none
  bool go_top;             // CONFIG stays on the row it stands on
  bool opening_line;       // SIGS, when just created, is opened without one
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

// In the order of DatabaseTables(). SHEP_A.IND is left to the first open
// to build.
const std::vector<TableSpec>& Catalogue() {
  static const std::vector<TableSpec> tables = {
      {"ATTEND.DBF", "ATTENDANCE", nullptr, {1, 2}, 2, true, true, nullptr},
      {"CH_STAT.DBF", "CHURCH STATUS", ChStatRows, {1}, 0, true, true, nullptr},
      {"CONFIG.DBF", "CONFIG", ConfigRow, {}, 0, false, true, ConfigReminder},
      {"DATEDATA.DBF", "DATEDATA", nullptr, {2, 1}, 1, true, true, nullptr},
      {"DATES.DBF", "DATES", DatesRows, {1, 2}, 0, true, true, nullptr},
      {"FAMILY.DBF", "FAMILY", nullptr, {2, 3, 1, 4}, 3, true, true, CountFamilies},
      {"FUNDS.DBF", "FUNDS", FundsRow, {1}, 1, true, true, nullptr},
      {"MEMBERS.DBF", "MEMBERS", nullptr, {1, 2, 3, 4, 5}, 1, true, true, CountMembers},
      {"ORGS.DBF", "ORGS", nullptr, {1}, 1, true, true, OrgsFirstNamed},
      {"PLEDGES.DBF", "PLEDGES", PledgesRow, {1, 2, 3}, 1, true, true, nullptr},
      {"SHEPHERD.DBF", "SHEPHERD", nullptr, {1, 2}, 1, true, true, nullptr},
      {"SIGS.DBF", "SIGS", nullptr, {1}, 1, true, false, SigsFirstNamed},
  };
  return tables;
}

const TableEntry& EntryOf(const TableSpec& t) {
  for (const TableEntry& e : DatabaseTables())
    if (e.file == t.file) return e;
  RunError(kErrBadDefinition);  // a table the catalogue does not list
}

const IndexEntry& IndexInSlot(const TableEntry& e, int slot) {
  for (const IndexEntry& ix : e.indexes)
    if (ix.slot == slot) return ix;
  RunError(kErrBadDefinition);
}

void OpenIndexes(const std::vector<IndexEntry>& indexes) {
  for (const IndexEntry& ix : indexes) OpenOrBuildIndex(ix.key, ix.file + kNoCache, ix.slot);
}

void BuildIndexes(const std::vector<IndexEntry>& indexes) {
  for (const IndexEntry& ix : indexes) Index_On(ix.key, ix.file);
}

void OpenTable(const TableSpec& t) {
  const TableEntry& e = EntryOf(t);
  const bool created = !FileExists(e.file);
  if (created) {
    WriteLn(std::string("Creating ") + t.title + "...");
    e.create();
  }
  if (!created || t.opening_line) WriteLn(std::string("Opening ") + t.title + "...");
  Select(e.area);
  USE(e.use_name, e.buffer, e.size);
  if (created) {
    if (t.default_rows) t.default_rows();
    for (int slot : t.build) {
      const IndexEntry& ix = IndexInSlot(e, slot);
      Index_On(ix.key, ix.file);
    }
  }
  OpenIndexes(e.indexes);
  if (t.order) SET_ORDER_TO(t.order);
  if (t.go_top) GoTop();
  if (t.after) t.after(created);
}

void OpenStewardship() {
  std::string stem = RTrim(ConfigBuf.LASTSTW.str());
  if (stem.empty()) stem = "STEWARD";
  const TableEntry e = StewardshipTable(stem);

  const bool created = !FileExists(e.file);
  if (created) {
    WriteLn("Creating STEWARDSHIP [" + stem + "]...");
    CreateStewardTable(e.file);
    WriteLn("Opening STEWARDSHIP [" + stem + "]...");
  } else {
    WriteLn("Opening Stewardship [" + stem + "]...");
  }
  Select(e.area);
  USE(e.use_name, e.buffer, e.size);
  Set_Alias_To("steward");
  if (created) BuildIndexes(e.indexes);
  OpenIndexes(e.indexes);
  SET_ORDER_TO(1);
  GoTop();
}

void OpenStwWork() {
  const TableEntry e = StwWorkTable();
  const bool created = !FileExists(e.file);
  if (created) {
    WriteLn("Creating STEWARD WORK file...");
    e.create();
  }
  WriteLn("Opening STEWARD WORK file...");
  Select(e.area);
  USE(e.use_name, e.buffer, e.size);
  if (created) BuildIndexes(e.indexes);
  OpenIndexes(e.indexes);
  SET_ORDER_TO(1);
  GoTop();
}

void OpenReports() {
  const TableEntry e = ReportsTable();
  if (!FileExists(e.file)) {
    SetMessageKind(kErrorKind);
    MessageBox("Fatal Error: Cannot find Reports Definition Table, REPORTS.DWX", "");
    ProgramExit(0);
  }
  Select(e.area);
  USE(e.use_name, e.buffer, e.size);
  OpenIndexes(e.indexes);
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
