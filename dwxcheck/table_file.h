// A table file read as it is stored, and checked while it is read: the
// header against the file's length and against the table's description, the
// record length against the fields, the end-of-file mark, then every row's
// deletion mark, dates and memo pointers. Rows come in record order, read in
// large blocks from the file opened read-only; only one block is held. The
// header is read on the thread that opens the file, through the file layer;
// the rows with plain read calls, so that Next and CheckRow may be called on
// another thread (one at a time), with the findings going to a report of
// that thread's own (ReportTo).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dwxcheck/report.h"
#include "toolkit/dbf_format.h"
#include "toolkit/table.h"

namespace dwx::check {

class TableFile {
 public:
  TableFile() = default;
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens `file` (its host path `path`) and checks its header, against
  // `description` when it is not empty. Findings go to `report` under the
  // file's name. False when the rows cannot be read as the description says
  // (the file is damaged beyond its header's own word): nothing more of the
  // table is then read.
  bool Open(const std::string& file, const std::string& path,
            const std::vector<FieldDef>& description, Report& report);

  // Where the findings of the rows go from now on.
  void ReportTo(Report& report) { report_ = &report; }

  // The next row, deleted ones included; false at the end of the table, or
  // after a read error (reported).
  bool Next();
  // Its deletion mark and, unless it is marked deleted, its dates and memo
  // pointers.
  void CheckRow();

  long recno() const { return recno_; }
  const char* row() const { return row_; }
  bool deleted() const { return row_[0] == '*'; }
  long records() const { return records_; }
  const dbf::Layout& layout() const { return layout_; }
  int64_t size() const { return size_; }
  int64_t header_length() const { return header_length_; }

 private:
  void OpenMemo(const std::string& path);
  bool Fill();

  std::string file_;
  Report* report_ = nullptr;
  int fd_ = -1;
  int64_t size_ = 0;
  dbf::Layout layout_;
  std::vector<std::size_t> valued_;  // the slots of its D and M fields
  int64_t header_length_ = 0;
  long records_ = 0;
  long recno_ = 0;
  long block_first_ = 1;
  long block_rows_ = 0;
  std::vector<char> block_;
  const char* row_ = nullptr;
  // The memo file, when the table has a memo field.
  std::string memo_file_;
  bool memo_readable_ = false;
  int64_t memo_blocks_ = 0;  // whole or started blocks in the file
  int64_t memo_next_ = 0;    // the next free block its header names
};

}  // namespace dwx::check
