// The set fields decoded into tables of their own. A set field is a C 32
// holding the numbers 0..255: number n is bit n mod 8 (bit 0 the least
// significant) of byte n div 8. Each number in a set becomes one row:
//
//   MEMBERS.ORGS       0..127    MEMBER_ORGS (MEMBERKEY, GROUPCODE, GROUPNAME, MEMBERS_RECNO)
//                                  the member belongs to ORGS row n
//                      128..255  MEMBER_CLASSFLAGS (MEMBERKEY, GROUPCODE, GROUPNAME,
//                                  MEMBERS_RECNO): the second mark of ORGS row n - 127,
//                                  set from the old version's class flag
//   MEMBERS.SIGS       0..255    MEMBER_SIGS (MEMBERKEY, SIGCODE, SIGNAME, MEMBERS_RECNO)
//   ATTEND.ATTENDANCE  0..255    ATTEND_SUNDAYS (MEMBERKEY, GROUPCODE, SUNDAY, DATE,
//                                  ATTEND_RECNO): present on the SUNDAY-th Sunday of the
//                                  attendance year, which is DATE
//
// A code is the row number right-justified in three characters, as the
// pools write it ("  5"), so that it joins ORGS.GROUPCODE and ATTEND.GROUPCODE.
// The name is that of the pool row with that record number, null when the
// row is free (its name begins with the free-slot mark), deleted or missing.
// DATE is null for number 0 (a mark that named no Sunday) and for numbers
// beyond the last Sunday of the year. Numbers no pool row can have (0, 128
// and up for SIGS) are kept all the same, so that the rows of a member give
// back its set bit for bit.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "dwxexport/output.h"
#include "dwxexport/status.h"
#include "dwxexport/tables.h"
#include "dwxexport/values.h"

namespace dwx::exporter {

constexpr int kSetElements = 256;
constexpr int kSetBytes = kSetElements / 8;

// The tables the sets are decoded into.
constexpr const char* kSetTableNames[] = {"MEMBER_ORGS", "MEMBER_CLASSFLAGS", "MEMBER_SIGS",
                                          "ATTEND_SUNDAYS"};

// What the decoded rows take from other tables.
struct SetLookups {
  std::array<Value, kSetElements> org_names;  // [n]: GROUPNAME of ORGS record n
  std::array<Value, kSetElements> sig_names;  // [n]: SIGNAME of SIGS record n
  std::array<Value, kSetElements> sundays;    // [k]: the k-th Sunday of the attendance year
};

// The names of the pool rows of ORGS or SIGS (`spec`), read from `path`.
Status ReadPoolNames(const std::string& path, const TableSpec& spec, const std::string& name_field,
                     std::array<Value, kSetElements>& names);
// The Sundays of the attendance year, which begins on CONFIG.SETUP_DATE of
// the first live CONFIG row; all null when that is not a date.
Status ReadSundays(const std::string& config_path, const TableSpec& config,
                   std::array<Value, kSetElements>& sundays);
// The Sunday dates of an attendance year beginning on `setup` (stored
// YYYYMMDD); all null when `setup` is not a date.
std::array<Value, kSetElements> SundaysFrom(const std::string& setup);

// One table a set field is decoded into.
struct SetTable {
  TableShape shape;
  std::vector<std::string> owner_fields;  // fields of the owning row that lead each row
  int first, last;                        // the numbers it takes
  // The primary key of the rows when the owner's rows come in member key
  // order: the owner's fields (the member key first), the code or Sunday of
  // the number (which ascend with the numbers), the owner's record number.
  // Its columns keep the table's order (SQLite 3.40's quick_check reports
  // nulls that are not there in a table without rowid whose key puts a
  // column after the table's last one). The rows come in this order but
  // where a member's owner rows are not in the order of their other fields
  // (ATTEND's group codes).
  std::vector<std::string> key_order;
  // [n]: the columns that follow the owner's fields for number n; the
  // owner's record number ends the row.
  std::array<std::vector<Value>, kSetElements> columns;
};

// The tables that `field` of `table` is decoded into; none when it is no
// set field of the catalogue. `owner` is the owning table's shape (for the
// owner columns' types).
std::vector<SetTable> SetTablesOf(const std::string& table, const std::string& field,
                                  const TableShape& owner, const SetLookups& lookups);

}  // namespace dwx::exporter
