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

// The initialisation's own steps after a table stands on its first record.
struct ExtraStep {
  const TableSheet* table;
  void (*step)(bool created);
};
constexpr ExtraStep kExtraSteps[] = {
    {&kConfigTable, ConfigReminder}, {&kFamilyTable, CountFamilies}, {&kMembersTable, CountMembers},
    {&kOrgsTable, OrgsFirstNamed},   {&kSigsTable, SigsFirstNamed},
};

// SIGS, when just created, is opened without its progress line.
constexpr const TableSheet* kOpenedSilentlyWhenNew = &kSigsTable;

// The table's names in the progress lines, while it is created and opened.
struct Titles {
  std::string creating, opening;
};

Titles TitlesOf(const TableEntry& e, bool created) {
  const std::string title = e.sheet->title;
  if (e.sheet->kind != TableKind::kStewardship) return {title, title};
  // The existing stewardship table is named in mixed case.
  const std::string stem = " [" + e.file.substr(0, e.file.rfind('.')) + "]";
  return {title + stem, (created ? title : std::string("Stewardship")) + stem};
}

const IndexEntry& IndexInSlot(const TableEntry& e, int slot) {
  for (const IndexEntry& ix : e.indexes)
    if (ix.slot == slot) return ix;
  RunError(kErrBadDefinition);  // a build order naming a slot the sheet has no index in
}

// The indexes built with a table just created, in their build order.
std::vector<IndexEntry> BuiltWithTable(const TableEntry& e) {
  std::vector<IndexEntry> built;
  for (int slot : e.sheet->build_order) built.push_back(IndexInSlot(e, slot));
  if (e.sheet->build_order.empty())
    for (const IndexEntry& ix : e.indexes)
      if (ix.use == IndexUse::kWithTable) built.push_back(ix);
  return built;
}

void OpenIndexes(const std::vector<IndexEntry>& indexes) {
  for (const IndexEntry& ix : indexes) OpenOrBuildIndex(ix.key, ix.file + kNoCache, ix.slot);
}

// Opens the table in its work area, creating it first when it is missing
// (with its default rows and indexes), then its indexes, its order and its
// first record, and takes the table's extra step.
void OpenTable(const TableEntry& e) {
  const TableSheet& t = *e.sheet;
  const bool created = !FileExists(e.file);
  const Titles titles = TitlesOf(e, created);
  if (created) {
    WriteLn("Creating " + titles.creating + "...");
    CreateTable(t, e.file);
  }
  if (!created || &t != kOpenedSilentlyWhenNew) WriteLn("Opening " + titles.opening + "...");
  Select(e.area);
  USE(e.use_name, e.buffer, e.size);
  if (t.alias != nullptr) Set_Alias_To(t.alias);
  if (created) {
    if (t.first_rows != nullptr) t.first_rows();
    for (const IndexEntry& ix : BuiltWithTable(e)) Index_On(ix.key, ix.file);
  }
  OpenIndexes(e.indexes);
  if (t.order != 0) SET_ORDER_TO(t.order);
  // CONFIG, which has no index, stays on the row it was opened on or has just appended.
  if (!e.indexes.empty()) GoTop();
  for (const ExtraStep& x : kExtraSteps)
    if (x.table == &t) x.step(created);
}

// The stewardship table is the one CONFIG.LASTSTW names; the sheet's own
// (STEWARD) when it names none.
std::string CurrentStewardshipStem() {
  return RTrim(ConfigBuf.LASTSTW.str());
}

// REPORTS.DWX is the main program's: without it the system cannot run.
void OpenReports(const TableEntry& e) {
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

void OpenEveryTable() {
  for (const TableSheet* t : kTableSheets) {
    switch (t->kind) {
      case TableKind::kCore:
      case TableKind::kPostingWork:
        OpenTable(EntryOf(*t));
        break;
      case TableKind::kStewardship:
        OpenTable(EntryOf(*t, CurrentStewardshipStem()));
        break;
      case TableKind::kMainProgram:
        OpenReports(EntryOf(*t));
        break;
      case TableKind::kConversionWork:
        break;  // the conversion makes it when it needs it
    }
  }
}

}  // namespace

void InitDataFiles() {
  // From here on the message boxes take their colours from CONFIG.MONITOR as
  // it stands in the buffer this initialisation reads CONFIG into.
  SetMonitorField(&ConfigBuf.MONITOR);

  const int rows = ScreenRows();
  PushWindow(1, 1, 80, rows);
  PushColors();
  SetColors(kBlack, kLightGrey, kBlack, kLightGrey);
  TextColor(kBlack);
  TextBackground(kLightGrey);
  DrawBox(4, 4, 41, 21, kFrameStyle, "Initializing Data Files");
  TextWindow(5, 5, 40, 20);
  ClrScr();

  OpenEveryTable();

  TextWindow(1, 1, 80, rows);
  PopWindow();
  PopColors();
}

}  // namespace dwx
