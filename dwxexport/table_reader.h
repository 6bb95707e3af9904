// Reading a stored table as it stands: the header checked against the
// table's description, then its rows in record order, in large blocks, from
// a file opened read-only. Nothing here ever writes to the database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dwxexport/status.h"
#include "toolkit/dbf_format.h"

namespace dwx::exporter {

class TableReader {
 public:
  TableReader() = default;
  ~TableReader();
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  // Opens `path` and checks that its header makes sense and holds exactly
  // `fields` (names, types, widths, decimals) and every row it counts.
  Status Open(const std::string& path, const std::vector<FieldDef>& fields);

  // From here on NextLive gives the `rows` live records whose places
  // `place` ([recno]: 0 to rows - 1, each once, or kNoPlace) gives, in the
  // order of their places, in place of record order. The rows are gathered
  // in stretches of at most `gather_bytes` (at least one row), each in a
  // pass over the file from start to end.
  static constexpr uint32_t kNoPlace = ~uint32_t{0};
  static constexpr long kGatherBytes = 8 << 20;
  void ReadInOrder(std::vector<uint32_t> place, std::size_t rows, long gather_bytes = kGatherBytes);

  // Moves to the next row that is not marked deleted; false at the end of
  // the table or on a read error (then status() says which).
  bool NextLive();
  long recno() const { return recno_; }
  const char* row() const { return row_; }
  const dbf::Layout& layout() const { return layout_; }
  long records() const { return records_; }
  const Status& status() const { return status_; }
  const std::string& path() const { return path_; }

 private:
  bool Fill();    // the next block of rows
  bool Gather();  // the rows of the next stretch of the order

  std::string path_;
  int fd_ = -1;
  dbf::Layout layout_;
  long header_length_ = 0;
  long records_ = 0;
  long recno_ = 0;        // of the current row
  long block_first_ = 0;  // record number of the first row in the block
  long block_rows_ = 0;
  std::vector<char> block_;
  const char* row_ = nullptr;
  Status status_;

  // Reading in the order of ReadInOrder.
  bool ordered_ = false;
  std::size_t ordered_rows_ = 0;
  std::vector<uint32_t> place_;  // [recno]: its place in the order, kNoPlace when none
  std::size_t next_ = 0;         // place of the next row
  std::size_t gathered_first_ = 0;
  std::size_t gathered_rows_ = 0;
  std::vector<uint32_t> gathered_recnos_;
  std::vector<char> gathered_;
};

// The memo file (DBT) beside a table, opened read-only when first needed.
class MemoReader {
 public:
  MemoReader() = default;
  ~MemoReader();
  MemoReader(const MemoReader&) = delete;
  MemoReader& operator=(const MemoReader&) = delete;

  // `table_path` is the table's file; the memo file has its name with DBT.
  void SetTable(const std::string& table_path);
  // The text of the memo starting at `block` (up to its end mark 26), as
  // stored. A block outside the file, or a missing file, is an error.
  Status Read(long block, long recno, std::string& text);

 private:
  std::string table_path_;
  std::string path_;
  int fd_ = -1;
  long size_ = 0;
};

}  // namespace dwx::exporter
