// The new database as it stands in a directory: each table with its file,
// work area, record buffer and indexes, made from its sheet
// (catalogue/tables.h) with the names resolved (the stewardship table's stem).
// Programs that open, read or check the database go by these entries.
#pragma once

#include <string>
#include <vector>

#include "catalogue/sheet.h"
#include "toolkit/table.h"

namespace dwx {

struct IndexEntry {
  std::string file;      // "ATTEND_G.IND", without option words
  std::string (*key)();  // its key maker (catalogue/keys.h)
  int slot;              // the order slot it is opened into
  IndexUse use = IndexUse::kWithTable;
};

struct TableEntry {
  const TableSheet* sheet;  // its description
  std::string file;         // "ATTEND.DBF", "1990.DBN"
  int area;                 // its work area (catalogue/tables.h)
  std::string use_name;     // the name the initialisation gives USE
  void* buffer;             // its record buffer
  int size;                 // and that buffer's size
  // The indexes every database has, in the order they are opened (attnfix's
  // own are left out: AttnfixIndexes).
  std::vector<IndexEntry> indexes;

  // The fields as the file stores them; none for REPORTS.DWX.
  std::vector<FieldDef> Fields() const;
};

// The sheet's table, its stem-named files under `stem` (a stewardship table;
// ignored for the others).
TableEntry EntryOf(const TableSheet& sheet, const std::string& stem = "");

// The sheet's indexes that attnfix writes, under their file names.
std::vector<IndexEntry> AttnfixIndexes(const TableSheet& sheet);

// The entry of an index of a sheet.
IndexEntry EntryOf(const IndexSheet& index);

// ATTEND, CH_STAT, CONFIG, DATEDATA, DATES, FAMILY, FUNDS, MEMBERS, ORGS,
// PLEDGES, SHEPHERD, SIGS: the tables the initialisation opens first, in its
// order.
const std::vector<TableEntry>& DatabaseTables();

// The stewardship table stem.DBN (stem "STEWARD" in a fresh database; one
// per period after a conversion) with stem.MEM (slot 2), stem.FUN (slot 1)
// and stem.DTE (slot 3), in that order.
TableEntry StewardshipTable(const std::string& stem);

// STW_WORK.DBF with STW_WORK.IND, STW_WRK2.IND and STW_WRK3.IND.
TableEntry StwWorkTable();

// REPORTS.DWX, the main program's report definitions, with REPORTS.IND.
TableEntry ReportsTable();

}  // namespace dwx
