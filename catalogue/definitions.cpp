#include "catalogue/definitions.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "catalogue/tables.h"
#include "toolkit/dates.h"
#include "toolkit/error.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

constexpr int kBadDefinition = 201;

// Widths the dBASE III format stores whatever the definition asks for.
constexpr int kDateWidth = 8;
constexpr int kLogicalWidth = 1;
constexpr int kMemoWidth = 10;

// Format limits of a field.
constexpr int kMaxNumberWidth = 19;
constexpr int kMaxDecimals = 15;
constexpr int kMaxCharWidth = 254;

PendingDefinition g_pending;

// While DefinedFields runs a creator: the fields it defined, and no file written.
bool g_describe_only = false;
std::vector<FieldDef> g_described;

int StoredWidth(const FieldDescriptor& f) {
  switch (f.type) {
    case 'D':
      return kDateWidth;
    case 'L':
      return kLogicalWidth;
    case 'M':
      return kMemoWidth;
    default:
      return f.width;
  }
}

// The pool number n as its code: right-justified in three characters.
std::string PoolCode(int n) {
  return Str(n, 3);
}

// The free-slot mark as a pool name (the engine pads it with blanks).
const std::string kFreeName(1, kFreeSlotMark);

// Runs `fill` on `file` opened in the first free work area, with the commit
// after every write switched off, and returns to the area that was current.
template <typename Fill>
void FillPool(const char* use_name, void* buffer, int size, Fill fill) {
  if (g_describe_only) return;
  const int previous = CurrentArea();
  SetFlush(false);
  Select(0);
  USE(use_name, buffer, size);
  fill();
  USE("", nullptr, 0);
  SetFlush(true);
  Select(previous);
}

}  // namespace

const PendingDefinition& Pending() {
  return g_pending;
}

void ClearDefinition() {
  std::memset(&g_pending, 0, sizeof g_pending);
}

void AddField(std::string_view name, char type, int width, int decimals) {
  type = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
  bool ok = g_pending.count < kMaxFields && width >= 0 && width <= 255 && decimals >= 0 &&
            decimals <= 255;
  switch (type) {
    case 'N':
      ok = ok && width <= kMaxNumberWidth && decimals <= kMaxDecimals &&
           (decimals == 0 || width >= decimals + 2);
      break;
    case 'C':
      ok = ok && width <= kMaxCharWidth;
      break;
    case 'D':
    case 'L':
    case 'M':
      break;
    default:
      ok = false;
  }
  if (!ok) RunError(kBadDefinition);

  FieldDescriptor& f = g_pending.fields[g_pending.count++];
  const std::string upper = Upper(name.substr(0, 10));
  std::memset(f.name, 0, sizeof f.name);
  std::memcpy(f.name, upper.data(), upper.size() < 10 ? upper.size() : 10);
  f.type = type;
  f.width = static_cast<uint8_t>(width);
  f.decimals = static_cast<uint8_t>(decimals);
}

void CreatePending(const std::string& file) {
  std::vector<FieldDef> defs;
  defs.reserve(g_pending.count);
  for (int i = 0; i < g_pending.count; ++i) {
    const FieldDescriptor& f = g_pending.fields[i];
    defs.push_back({f.name, f.type, StoredWidth(f), f.type == 'N' ? f.decimals : 0});
  }
  if (g_describe_only) {
    g_described = std::move(defs);
    return;
  }
  CreateDbf(file, defs);
}

std::vector<FieldDef> DefinedFields(void (*creator)()) {
  g_describe_only = true;
  g_described.clear();
  creator();
  g_describe_only = false;
  return std::move(g_described);
}

void CreateAttend() {
  ClearDefinition();
  AddField("MEMBERKEY", 'N', 7, 0);
  AddField("SORTCODE", 'C', 20, 0);
  AddField("GROUPCODE", 'C', 3, 0);
  AddField("JOINDATE", 'D', 8, 0);
  AddField("ATTENDANCE", 'C', 32, 0);
  CreatePending("ATTEND.DBF");
}

void CreateChStat() {
  ClearDefinition();
  AddField("CODE", 'C', 2, 0);
  AddField("CH_MEMBER", 'L', 1, 0);
  AddField("DESC", 'C', 20, 0);
  CreatePending("CH_STAT.DBF");
}

void CreateConfig() {
  ClearDefinition();
  AddField("LABELSIZ", 'C', 1, 0);
  AddField("PASSWORD", 'C', 8, 0);
  AddField("PAUSE", 'L', 1, 0);
  AddField("MONITOR", 'C', 1, 0);
  AddField("PRINTCODE", 'C', 36, 0);
  AddField("MERGETYPE", 'C', 2, 0);
  AddField("SCRIPTREC", 'M', 10, 0);
  AddField("LASTSTW", 'C', 8, 0);
  AddField("VERSION", 'C', 5, 0);
  AddField("SETUP_DATE", 'D', 8, 0);
  AddField("FEDTAXID", 'C', 20, 0);
  AddField("DEALER", 'C', 20, 0);
  AddField("LASTFAMKEY", 'N', 7, 0);
  AddField("LASTMEMKEY", 'N', 7, 0);
  AddField("LASTSHEP", 'C', 3, 0);
  AddField("NUMBERMEM", 'N', 6, 0);
  AddField("NUMBERFAM", 'N', 6, 0);
  CreatePending("CONFIG.DBF");
}

void CreateDateData() {
  ClearDefinition();
  AddField("DATECODE", 'C', 3, 0);
  AddField("MEMBERKEY", 'N', 7, 0);
  AddField("DATE", 'D', 8, 0);
  CreatePending("DATEDATA.DBF");
}

void CreateDates() {
  ClearDefinition();
  AddField("DATECODE", 'C', 3, 0);
  AddField("DATENAME", 'C', 20, 0);
  CreatePending("DATES.DBF");
}

void CreateFamily() {
  ClearDefinition();
  AddField("FAMILYKEY", 'N', 7, 0);
  AddField("SORTNAME", 'C', 20, 0);
  AddField("ADDRNAME", 'C', 33, 0);
  for (const char* group : {"RES", "MAIL", "ALT"}) {
    const std::string g = group;
    for (int line = 1; line <= 3; ++line) AddField(g + "ADDR" + Str(line), 'C', 33, 0);
    AddField(g + "_ZIP", 'C', 10, 0);
    AddField(g + "PHONE", 'C', 14, 0);
  }
  AddField("MAILGOESTO", 'C', 1, 0);
  AddField("SHEPCODE", 'C', 3, 0);
  CreatePending("FAMILY.DBF");
}

void CreateFunds() {
  ClearDefinition();
  AddField("CODE", 'C', 10, 0);
  AddField("DESC", 'C', 20, 0);
  CreatePending("FUNDS.DBF");
}

void CreateMembers() {
  ClearDefinition();
  AddField("FAMILYKEY", 'N', 7, 0);
  AddField("MEMBERKEY", 'N', 7, 0);
  AddField("FAMREL", 'C', 10, 0);
  AddField("SORTNAME", 'C', 20, 0);
  AddField("LASTNAME", 'C', 20, 0);
  AddField("FIRSTNAME", 'C', 20, 0);
  AddField("TITLE", 'C', 10, 0);
  AddField("SUBTITLE", 'C', 6, 0);
  AddField("NICKNAME", 'C', 20, 0);
  AddField("SSN", 'C', 11, 0);
  AddField("ENVELOPE", 'N', 6, 0);
  AddField("EMPLOYER", 'C', 40, 0);
  AddField("OCCUP", 'C', 40, 0);
  AddField("WORKPHONE", 'C', 14, 0);
  AddField("MARSTATUS", 'C', 1, 0);
  AddField("SEX", 'C', 1, 0);
  AddField("CHSTATUS", 'C', 2, 0);
  AddField("HOWJOIN", 'C', 10, 0);
  AddField("SHUTIN", 'L', 1, 0);
  AddField("NEEDVISIT", 'L', 1, 0);
  AddField("WHOVISIT", 'C', 10, 0);
  AddField("VISITPUR", 'C', 25, 0);
  AddField("VSTDATE", 'D', 8, 0);
  AddField("ORGS", 'C', 32, 0);
  AddField("SIGS", 'C', 32, 0);
  CreatePending("MEMBERS.DBF");
}

void CreateMemKeys() {
  ClearDefinition();
  AddField("OLDKEY", 'C', 7, 0);
  AddField("NEWKEY", 'N', 7, 0);
  CreatePending("MEMKEYS.DBF");
}

void CreateOrgs() {
  ClearDefinition();
  AddField("GROUPCODE", 'C', 3, 0);
  AddField("GROUPNAME", 'C', 20, 0);
  AddField("CLASS", 'L', 1, 0);
  for (int slot = 1; slot <= 5; ++slot) {
    AddField("TITLE" + Str(slot), 'C', 20, 0);
    AddField("NAME" + Str(slot), 'C', 33, 0);
    AddField("MEMBER" + Str(slot), 'N', 7, 0);
  }
  AddField("ATTENDTYPE", 'C', 1, 0);
  AddField("STARTDATE", 'D', 8, 0);
  CreatePending("ORGS.DBF");

  FillPool("ORGS", &OrgsBuf, sizeof OrgsBuf, [] {
    ClearRecord();
    for (int n = 1; n <= kPoolRows; ++n) {
      OrgsBuf.GROUPCODE = PoolCode(n);
      OrgsBuf.GROUPNAME = kFreeName;
      Append();
    }
    GO(1);
    OrgsBuf.GROUPNAME = "Church Body";
    OrgsBuf.ATTENDTYPE = "S";
    OrgsBuf.CLASS = true;
    const int year = DateYear(DateToday());
    const int yy = year % 100;
    const std::string first_day = std::string("01/01/") + char('0' + yy / 10) + char('0' + yy % 10);
    OrgsBuf.STARTDATE.set(FirstSundayFrom(first_day), year / 100);
    REPLACE();
  });
}

void CreatePledges() {
  ClearDefinition();
  AddField("MEMBERKEY", 'N', 7, 0);
  AddField("FUNDCODE", 'C', 10, 0);
  AddField("OPEN", 'L', 1, 0);
  AddField("DATEPLEDGE", 'D', 8, 0);
  AddField("LASTGIVEN", 'D', 8, 0);
  AddField("VOIDAFTER", 'D', 8, 0);
  AddField("PLGAMOUNT", 'N', 9, 2);
  AddField("PLGPAID", 'N', 9, 2);
  CreatePending("PLEDGES.DBF");
}

void CreateShepherd() {
  ClearDefinition();
  AddField("SHEPCODE", 'C', 3, 0);
  AddField("MEMBERKEY", 'N', 7, 0);
  AddField("SHEPNAME", 'C', 33, 0);
  AddField("SHEPPHONE", 'C', 14, 0);
  CreatePending("SHEPHERD.DBF");
}

void CreateSigs() {
  ClearDefinition();
  AddField("SIGCODE", 'C', 3, 0);
  AddField("SIGNAME", 'C', 20, 0);
  CreatePending("SIGS.DBF");

  FillPool("SIGS", &SigsBuf, sizeof SigsBuf, [] {
    SigsBuf.SIGCODE = PoolCode(1);
    SigsBuf.SIGNAME = "Scouting";
    Append();
    for (int n = 2; n <= kPoolRows; ++n) {
      SigsBuf.SIGCODE = PoolCode(n);
      SigsBuf.SIGNAME = kFreeName;
      Append();
    }
  });
}

void CreateStewardTable(const std::string& file) {
  ClearDefinition();
  AddField("MEMBERKEY", 'N', 7, 0);
  AddField("FUNDCODE", 'C', 10, 0);
  AddField("AMOUNT", 'N', 9, 2);
  AddField("DATE", 'D', 8, 0);
  CreatePending(file);
}

void CreateStwWork() {
  ClearDefinition();
  AddField("MEMBERKEY", 'N', 7, 0);
  AddField("MEMBERNAME", 'C', 33, 0);
  AddField("FUNDCODE", 'C', 10, 0);
  AddField("FUNDNAME", 'C', 20, 0);
  AddField("AMOUNT", 'N', 9, 2);
  AddField("DATE", 'D', 10, 0);  // the format stores every date in 8
  CreatePending("STW_WORK.DBF");
}

// Kept here rather than shared with the conversion, which the catalogue does
// not depend on: Sunday is day 1, so any other day moves on 8 - day days.
std::string FirstSundayFrom(const std::string& date) {
  const int day = DayOfWeek(date);
  return day == 1 ? date : DatePlus(date, 8 - day);
}

}  // namespace dwx
