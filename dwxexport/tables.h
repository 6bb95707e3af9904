// The tables the export reads, described by the catalogue: the one place
// where the export meets the catalogue's table descriptions.
#pragma once

#include <string>
#include <vector>

#include "toolkit/table.h"

namespace dwx::exporter {

struct TableSpec {
  std::string file;                     // "MEMBERS.DBF", "1990.DBN"
  std::string name;                     // the table's name in the export
  std::vector<FieldDef> fields;         // in file order, with their stored widths
  std::vector<std::string> set_fields;  // C 32 fields holding a set of 0..255
  std::vector<std::string> indexed;     // columns that get an index of their own
  // The member key column by which an output that keeps rows in key order
  // reads the table ("" for none): the tables of a member's rows, and the
  // owners of set fields (whose decoded rows lead with the owner's member key).
  std::string order_key;
  // Stored in the order of (order_key, RECNO) in place of RECNO's: the
  // tables whose record numbers no other table of the export refers to.
  bool clustered = false;
};

// Every table of the database, in the catalogue's order: ATTEND, CH_STAT,
// CONFIG, DATEDATA, DATES, FAMILY, FUNDS, MEMBERS, MEMKEYS, ORGS, PLEDGES,
// SHEPHERD, SIGS, STW_WORK.
std::vector<TableSpec> CatalogueTables();

// A stewardship table (stem.DBN, one per period; STEWARD.DBN the current
// one): the fields of the catalogue's stewardship table.
TableSpec StewardshipTable(const std::string& file, const std::string& name);

// The extension of the stewardship tables.
constexpr char kStewardshipExtension[] = ".DBN";

}  // namespace dwx::exporter
