/*
 * Creates empty table files from their sheets by way of one global pending definition. CreateTable
 * clears it, AddField checks and appends each field, CreatePending writes the file, and a pool's
 * rows follow last. Both CreatePending and StoredFields convert fields through Stored, so the
 * layout written and the layout reported agree. The date helpers at the end serve the default
 * rows.
 */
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

// Format limits of a field.
constexpr int kMaxNumberWidth = 19;
constexpr int kMaxDecimals = 15;
constexpr int kMaxCharWidth = 254;

PendingDefinition g_pending;

// Decimals are kept only for N, so a count given with another type never reaches the file.
FieldDef Stored(const FieldSheet& f) {
  return {f.name, f.type, StoredWidth(f), f.type == 'N' ? f.decimals : 0};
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
  // The count is tested before the append, so the 128th field still fits, at index 127.
  bool ok = g_pending.count < kMaxFields && width >= 0 && width <= 255 && decimals >= 0 &&
            decimals <= 255;
  switch (type) {
    case 'N':
      // The two extra places hold the point and one digit before it: 3 decimals need a width of at
      // least 5.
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
  // The cut to 10 characters and the zero fill leave the eleventh byte NUL, which lets
  // CreatePending read the name as a C string.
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
    const FieldDescriptor& d = g_pending.fields[i];
    const FieldSheet f{d.name, d.type, d.width, d.decimals, FieldRole::kValue};
    defs.push_back(Stored(f));
  }
  CreateDbf(file, defs);
}

void CreateTable(const TableSheet& table, const std::string& file) {
  // The definition is shared by all creators, so fields left from the previous table would
  // otherwise come first in this one.
  ClearDefinition();
  for (const FieldSheet& f : table.fields) AddField(f.name, f.type, f.width, f.decimals);
  CreatePending(file.empty() ? table.file : file);
  // The pool writers open the table by the sheet's use_name, not by `file`, and need it already on
  // disk.
  if (table.pool_rows != nullptr) table.pool_rows();
}

std::vector<FieldDef> StoredFields(const TableSheet& table) {
  std::vector<FieldDef> fields;
  fields.reserve(table.fields.size());
  for (const FieldSheet& f : table.fields) fields.push_back(Stored(f));
  return fields;
}

void CreateAttend() {
  CreateTable(kAttendTable);
}
void CreateChStat() {
  CreateTable(kChStatTable);
}
void CreateConfig() {
  CreateTable(kConfigTable);
}
void CreateDateData() {
  CreateTable(kDateDataTable);
}
void CreateDates() {
  CreateTable(kDatesTable);
}
void CreateFamily() {
  CreateTable(kFamilyTable);
}
void CreateFunds() {
  CreateTable(kFundsTable);
}
void CreateMembers() {
  CreateTable(kMembersTable);
}
void CreateMemKeys() {
  CreateTable(kMemKeysTable);
}
void CreateOrgs() {
  CreateTable(kOrgsTable);
}
void CreatePledges() {
  CreateTable(kPledgesTable);
}
void CreateShepherd() {
  CreateTable(kShepherdTable);
}
void CreateSigs() {
  CreateTable(kSigsTable);
}
void CreateStewardTable(const std::string& file) {
  CreateTable(kStewardTable, file);
}
void CreateStwWork() {
  CreateTable(kStwWorkTable);
}

// Kept here rather than shared with the conversion, which the catalogue does
// not depend on: Sunday is day 1, so any other day moves on 8 - day days.
NewYear ThisNewYear() {
  const int year = DateYear(DateToday());
  // For 2005, yy is 5 and the result is "01/01/05" with century 20; the two digits are written
  // separately to keep the leading zero.
  const int yy = year % 100;
  return {std::string("01/01/") + char('0' + yy / 10) + char('0' + yy % 10), year / 100};
}

std::string FirstSundayFrom(const std::string& date) {
  // Monday, day 2, moves on 6 days and Saturday, day 7, moves on 1. Sunday is returned as it is,
  // since 8 - 1 would skip a whole week.
  const int day = DayOfWeek(date);
  return day == 1 ? date : DatePlus(date, 8 - day);
}

}  // namespace dwx
