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
