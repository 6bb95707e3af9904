// Where the export goes: an SQLite database or a directory of CSV files.
// Tables are added by shape, filled row by row (several may be filling at
// once), ended, and the whole output committed at the end. Until Commit
// succeeds nothing stands under the target's name: everything is written
// under temporary names beside it, and an output dropped without Commit
// removes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dwxexport/status.h"
#include "dwxexport/values.h"

namespace dwx::exporter {

enum class ColumnType { kInteger, kReal, kText, kBlob };

struct Column {
  std::string name;
  ColumnType type;
};

struct TableShape {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> indexed;  // columns that get an index
  // When not empty: the columns (none of them ever null, together unique)
  // by which the rows are stored, in place of RECNO's order; an index on
  // the first of them is then that order itself.
  std::vector<std::string> primary_key;
};

class Output {
 public:
  virtual ~Output() = default;
  // Whether the output stores tables by a primary key of their own and
  // takes their rows fastest in that key's order.
  virtual bool KeyOrdered() const { return false; }
  // REQUIRES: no table of this name (compared without case) was added.
  virtual Status AddTable(const TableShape& shape, int* table) = 0;
  // REQUIRES: `row` has one value for each column of the table. The output
  // may take the values, leaving as many others (of no meaning) in `row`.
  virtual Status AddRow(int table, std::vector<Value>& row) = 0;
  virtual Status EndTable(int table) = 0;
  // Every table ended: puts the output in place under its target's name.
  virtual Status Commit() = 0;
  // Waits until the calls made so far have done their work, for an output
  // that does it on a thread of its own: the first failure among them, which
  // came before any failure the caller met since.
  virtual Status Drain() { return {}; }
};

// An output that also takes rows packed (packed_rows.h), many at a call.
class PackedOutput : public Output {
 public:
  // REQUIRES: `count` rows, each one value for each column of the table.
  virtual Status AddPacked(int table, const char* rows, std::size_t count) = 0;
};

// The SQLite database `file`, written in one transaction.
Status OpenSqliteOutput(const std::string& file, std::unique_ptr<PackedOutput>* out);
// One NAME.csv per table in `dir`, which is made when it does not exist.
Status OpenCsvOutput(const std::string& dir, std::unique_ptr<Output>* out);
// `inner` with its calls made on a thread of its own, in their order, while
// the caller goes on (writer_thread.cpp); `inner` itself when no thread can
// be had.
std::unique_ptr<Output> WriteOnThread(std::unique_ptr<PackedOutput> inner);

}  // namespace dwx::exporter
