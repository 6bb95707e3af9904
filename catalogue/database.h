// The new database as data: each table with its file, work area, record
// buffer and creator, and each of its indexes with its file, key maker and
// order slot. The initialisation opens and builds the database by these
// lists; programs that read or check the database go by the same lists.
#pragma once

#include <string>
#include <vector>

namespace dwx {

struct IndexEntry {
  std::string file;      // "ATTEND_G.IND", without option words
  std::string (*key)();  // its key maker (catalogue/keys.h)
  int slot;              // the order slot it is opened into
};

struct TableEntry {
  std::string file;      // "ATTEND.DBF"
  int area;              // its work area (catalogue/tables.h)
  std::string use_name;  // the name given to USE
  void* buffer;          // its record buffer
  int size;              // and that buffer's size
  // Writes the empty table (with its pool rows); its fields, read with
  // DefinedFields, are the table's description. Null for a table whose
  // creator takes a file name (the stewardship table: DefineStewardship)
  // and for REPORTS.DWX, which this system never creates.
  void (*create)();
  std::vector<IndexEntry> indexes;  // in the order they are opened
};

// ATTEND, CH_STAT, CONFIG, DATEDATA, DATES, FAMILY, FUNDS, MEMBERS, ORGS,
// PLEDGES, SHEPHERD, SIGS: the tables the initialisation opens first, in its
// order.
const std::vector<TableEntry>& DatabaseTables();

// The stewardship table stem.DBN (stem "STEWARD" in a fresh database; one
// per period after a conversion) with stem.MEM (slot 2), stem.FUN (slot 1)
// and stem.DTE (slot 3), in that order.
TableEntry StewardshipTable(const std::string& stem);
// Defines the stewardship table's fields (as STEWARD.DBN), for DefinedFields.
void DefineStewardship();

// STW_WORK.DBF with STW_WORK.IND, STW_WRK2.IND and STW_WRK3.IND.
TableEntry StwWorkTable();

// REPORTS.DWX, the main program's report definitions, with REPORTS.IND.
TableEntry ReportsTable();

}  // namespace dwx
