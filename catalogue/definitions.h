// Table definitions of the new database: the pending definition that
// AddField fills, and the creators that write a table's empty file from its
// sheet (catalogue/tables.h) and, for the ORGS and SIGS pools, their 127 rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/sheet.h"
#include "toolkit/table.h"

namespace dwx {

constexpr int kMaxFields = 128;

struct FieldDescriptor {
  char name[11];  // upper case, NUL-terminated, at most 10 characters
  char type;      // C D L M N
  uint8_t width;  // as asked; D, L and M get their fixed stored widths on creation
  uint8_t decimals;
};

struct PendingDefinition {
  int count;
  FieldDescriptor fields[kMaxFields];
};

// The definition being assembled by the current creator.
const PendingDefinition& Pending();
// Count 0, every descriptor zero.
void ClearDefinition();
// Appends one field. The type is upper-cased first. A definition outside the
// table format's limits (type not C D L M N; N wider than 19, more than 15
// decimals, or decimals without two more digits of width; C wider than 254;
// more than 128 fields) is a programming error: run-time error 201.
// Names longer than 10 characters are cut to 10.
void AddField(std::string_view name, char type, int width, int decimals);
// Writes the pending definition as an empty table named `file`.
void CreatePending(const std::string& file);

// Defines the sheet's fields with AddField, one by one, writes the empty
// table as `file` (the sheet's own file name when empty) and then the rows
// the sheet has its creator write (the pools). Replaces an existing file.
void CreateTable(const TableSheet& table, const std::string& file = "");

// The fields of a sheet as the file stores them (D 8, L 1, M 10 wide;
// decimals only for N).
std::vector<FieldDef> StoredFields(const TableSheet& table);

// One creator per table, CreateTable of its sheet.
void CreateAttend();
void CreateChStat();
void CreateConfig();  // with its CONFIG.DBT
void CreateDateData();
void CreateDates();
void CreateFamily();
void CreateFunds();
void CreateMembers();
void CreateMemKeys();
void CreateOrgs();  // and its pool: 127 rows, row 1 "Church Body"
void CreatePledges();
void CreateShepherd();
void CreateSigs();  // and its pool: 127 rows, row 1 "Scouting"
void CreateStewardTable(const std::string& file);
void CreateStwWork();

// 1 January of the current year, "01/01/yy", and its century: the setup
// date of a new database, the join date of the attendance rows a conversion
// makes, and where the year's first Sunday is looked for.
struct NewYear {
  std::string date;
  int century;
};
NewYear ThisNewYear();

// The first Sunday on or after `date` ("MM/DD/YY"), in the date form in force.
std::string FirstSundayFrom(const std::string& date);

}  // namespace dwx
