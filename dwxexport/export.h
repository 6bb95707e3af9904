// The export run: every table of the database in a directory, with its set
// fields decoded, into an SQLite database or a directory of CSV files.
//
// Tables: the catalogue's tables that are present (ATTEND, CH_STAT, ...,
// STW_WORK), then every stewardship table (stem.DBN) in name order, each
// named as its file without the extension (a stem that is already taken
// gets "_DBN" added). Columns: RECNO, then the fields in their order. Rows:
// the records not marked deleted, in record order, with the values of
// values.h; the set fields' rows follow memberships.h. An output that
// stores tables by a key of their own (SQLite) gets the rows of a table
// with a member key (tables.h: order_key) in the order of that key and
// RECNO, where every live row's key is a number: the table is then stored
// by (MEMBERKEY, RECNO) when it is clustered, and its decoded rows by
// (MEMBERKEY, [GROUPCODE,] the number's code or Sunday, the owner's RECNO).
#pragma once

#include <string>

#include "dwxexport/status.h"

namespace dwx::exporter {

enum class Format { kSqlite, kCsv };

struct Request {
  Format format = Format::kSqlite;
  std::string target;     // the SQLite file, or the directory of CSV files
  std::string database;   // the database's directory
  bool progress = false;  // a progress line on standard error
};

struct Summary {
  int tables = 0;
  long rows = 0;
};

// Reads the database (never writing to it) and writes the whole output, or
// nothing under the target's name when it fails.
Status Export(const Request& request, Summary* summary);

}  // namespace dwx::exporter
