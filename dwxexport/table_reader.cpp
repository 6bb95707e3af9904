/*
 * Reads a stored table and its memo texts. Open compares the header with the expected fields and
 * sizes the block buffer; NextLive then walks the rows, calling Fill for each next block. After
 * ReadInOrder, NextLive serves rows from a second buffer instead, which Gather fills by running
 * Fill over the file from the start for each stretch of the order. The first error stays in
 * status_ and ends the reading. MemoReader works apart from this, opening its file at the first
 * Read.
 */
#include "dwxexport/table_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "toolkit/files.h"

namespace dwx::exporter {
namespace {

// Rows are read in blocks of about this many bytes.
constexpr long kBlockBytes = 1 << 20;
constexpr long kMemoBlock = 512;
constexpr char kMemoEnd = 26;
// A memo longer than this is taken for a damaged memo file.
constexpr std::size_t kMaxMemo = 16 << 20;

// Reads exactly `n` bytes at `at`; false on an error or an early end.
bool ReadAt(int fd, char* p, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t r = pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
    at += r;
  }
  return true;
}

}  // namespace

TableReader::~TableReader() {
  if (fd_ >= 0) close(fd_);
}

Status TableReader::Open(const std::string& path, const std::vector<FieldDef>& fields) {
  path_ = path;
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return status_ = Status::Error(path + ": cannot be read (" + strerror(errno) + ")");
  struct stat st {};
  // A directory can be opened read-only too, so the kind of file is checked here.
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
    return status_ = Status::Error(path + ": not a table file");
  // The error is kept in status_ as well as returned, so NextLive gives no rows after a failed
  // Open.
  const auto damaged = [&](const std::string& what) {
    return status_ = Status::Error(path + ": damaged table: " + what);
  };

  uint8_t head[dbf::kHeaderSize];
  if (st.st_size < static_cast<off_t>(dbf::kHeaderSize) ||
      !ReadAt(fd_, reinterpret_cast<char*>(head), sizeof head, 0))
    return damaged("the file is shorter than a table header");
  const dbf::Header h = dbf::DecodeHeader(head);
  header_length_ = h.header_length;
  records_ = h.records;
  // The fixed header, one descriptor per field and the terminator byte. The sum counts a
  // descriptor as long as the fixed header: 3 fields need 4 * kHeaderSize + 1 bytes.
  const long needed = static_cast<long>(dbf::kHeaderSize * (fields.size() + 1) + 1);
  if (header_length_ < needed || header_length_ > st.st_size)
    return damaged("header length " + std::to_string(header_length_) + " does not fit " +
                   std::to_string(fields.size()) + " fields");

  std::vector<uint8_t> descriptors(static_cast<std::size_t>(header_length_));
  if (!ReadAt(fd_, reinterpret_cast<char*>(descriptors.data()), descriptors.size(), 0))
    return damaged("the header cannot be read");
  std::vector<FieldDef> stored;
  for (std::size_t at = dbf::kHeaderSize;
       at + dbf::kDescriptorSize <= descriptors.size() && descriptors[at] != dbf::kTerminator;
       at += dbf::kDescriptorSize)
    stored.push_back(dbf::DecodeDescriptor(descriptors.data() + at));
  // Runs to the end of the longer list, so a field missing from the file and one too many are both
  // reported, numbered from 1.
  for (std::size_t i = 0; i < fields.size() || i < stored.size(); ++i) {
    if (i < fields.size() && i < stored.size() && SameField(fields[i], stored[i])) continue;
    const std::string have = i < stored.size() ? DescribeField(stored[i]) : "missing";
    const std::string want = i < fields.size() ? DescribeField(fields[i]) : "no field";
    return status_ = Status::Error(path + ": field " + std::to_string(i + 1) + " is " + have +
                                   " where the table has " + want);
  }

  layout_ = dbf::MakeLayout(fields);
  if (h.row_length != layout_.row_length)
    return damaged("row length " + std::to_string(h.row_length) + " where the fields make " +
                   std::to_string(layout_.row_length));
  // Whole rows only: 1050 bytes after the header hold 10 rows of 100. Bytes beyond the counted
  // records are accepted, too few are not.
  const long held = static_cast<long>((st.st_size - header_length_) / layout_.row_length);
  if (held < records_)
    return damaged("the header counts " + std::to_string(records_) + " records, the file holds " +
                   std::to_string(held));
  // Rows of 300 bytes make a block of 3495 rows; a row longer than kBlockBytes still gets a block
  // of one.
  const long rows = kBlockBytes / layout_.row_length;
  block_.resize(static_cast<std::size_t>((rows > 0 ? rows : 1) * layout_.row_length));
  // An empty block standing before record 1, so that the first Fill moves on by nothing and loads
  // from there.
  block_first_ = 1;
  block_rows_ = 0;
  recno_ = 0;
  return status_;
}

bool TableReader::Fill() {
  // Moves past the block just used. With 4000 records and blocks of 3495, the second block starts
  // at record 3496 and holds the remaining 505.
  block_first_ += block_rows_;
  const long left = records_ - block_first_ + 1;
  if (left <= 0) return false;
  const long capacity = static_cast<long>(block_.size()) / layout_.row_length;
  block_rows_ = left < capacity ? left : capacity;
  const off_t at = header_length_ + static_cast<off_t>(block_first_ - 1) * layout_.row_length;
  if (!ReadAt(fd_, block_.data(), static_cast<std::size_t>(block_rows_ * layout_.row_length), at)) {
    status_ = Status::Error(path_ + ": read error at record " + std::to_string(block_first_));
    block_rows_ = 0;
    return false;
  }
  return true;
}

// Call after a successful Open, whose row length and record count are used here. With 8 MiB and
// rows of 300 bytes a stretch is 27962 rows, so 50000 rows take two passes over the file.
void TableReader::ReadInOrder(std::vector<uint32_t> place, std::size_t rows, long gather_bytes) {
  ordered_ = true;
  ordered_rows_ = rows;
  place_ = std::move(place);
  // One entry for each record number, with 0 unused, so Gather can look up any record without a
  // bounds check.
  place_.resize(static_cast<std::size_t>(records_) + 1, kNoPlace);
  const std::size_t stretch = std::max<std::size_t>(
      std::min(static_cast<std::size_t>(gather_bytes / layout_.row_length), ordered_rows_), 1);
  gathered_.resize(stretch * static_cast<std::size_t>(layout_.row_length));
  gathered_recnos_.resize(stretch);
  next_ = gathered_first_ = gathered_rows_ = 0;
}

bool TableReader::Gather() {
  gathered_first_ += gathered_rows_;
  gathered_rows_ = std::min(gathered_recnos_.size(), ordered_rows_ - gathered_first_);
  const std::size_t length = static_cast<std::size_t>(layout_.row_length);
  std::size_t found = 0;
  // Back to the empty block before record 1: the rows of this stretch may lie anywhere in the
  // file.
  block_first_ = 1;
  block_rows_ = 0;
  while (found < gathered_rows_ && Fill()) {
    for (long i = 0; i < block_rows_; ++i) {
      const std::size_t recno = static_cast<std::size_t>(block_first_ + i);
      // Unsigned on purpose, so one comparison covers both ends. For the stretch of places 100 to
      // 199, place 150 gives 50, while place 20 wraps round to a huge number and is skipped, as is
      // kNoPlace.
      const std::size_t at = place_[recno] - gathered_first_;
      if (at >= gathered_rows_) continue;  // another stretch's row (or none)
      std::memcpy(gathered_.data() + at * length,
                  block_.data() + static_cast<std::size_t>(i) * length, length);
      gathered_recnos_[at] = static_cast<uint32_t>(recno);
      ++found;
    }
  }
  // A read error also ends the loop early and is reported as itself, not as missing rows.
  if (!status_.ok()) return false;
  if (found < gathered_rows_) {  // a record number twice, or one the table does not hold
    status_ = Status::Error(path_ + ": " + std::to_string(gathered_rows_ - found) +
                            " rows cannot be read in key order");
    return false;
  }
  return true;
}

// The row pointer it sets holds until the next call, which may refill the buffer. In key order the
// deletion mark is not tested: the places given must leave deleted rows out.
bool TableReader::NextLive() {
  if (!status_.ok()) return false;
  if (ordered_) {
    if (next_ >= ordered_rows_) return false;
    if (next_ >= gathered_first_ + gathered_rows_ && !Gather()) return false;
    recno_ = gathered_recnos_[next_ - gathered_first_];
    row_ =
        gathered_.data() + (next_ - gathered_first_) * static_cast<std::size_t>(layout_.row_length);
    ++next_;
    return true;
  }
  for (;;) {
    ++recno_;
    if (recno_ > records_) return false;
    if (recno_ >= block_first_ + block_rows_ && !Fill()) return false;
    row_ = block_.data() + (recno_ - block_first_) * layout_.row_length;
    if (row_[0] != '*') return true;
  }
}

MemoReader::~MemoReader() {
  if (fd_ >= 0) close(fd_);
}

void MemoReader::SetTable(const std::string& table_path) {
  table_path_ = table_path;
}

Status MemoReader::Read(long block, long recno, std::string& text) {
  if (fd_ < 0) {
    const std::size_t dot = table_path_.find_last_of('.');
    const std::size_t slash = table_path_.find_last_of('/');
    // A dot counts only after the last slash: "data.v2/NOTES" has no extension and is kept whole,
    // "data/NOTES.DBF" becomes "data/NOTES".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? table_path_.substr(0, dot)
                                 : table_path_;
    path_ = HostPath(stem + ".DBT");
    if (path_.empty()) path_ = stem + ".DBT";
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
      return Status::Error(path_ + ": cannot be read (" + strerror(errno) +
                           "), it holds the memo of record " + std::to_string(recno) + " of " +
                           table_path_);
    size_ = static_cast<long>(st.st_size);
  }
  // Block 3 starts at byte 1536. Block 0 is refused along with negative numbers.
  const long at = block * kMemoBlock;
  if (block <= 0 || at >= size_)
    return Status::Error(path_ + ": damaged memo file: record " + std::to_string(recno) + " of " +
                         table_path_ + " points to block " + std::to_string(block) +
                         ", outside the file");
  text.clear();
  char buf[kMemoBlock];
  for (long pos = at; pos < size_;) {
    const long n = size_ - pos < kMemoBlock ? size_ - pos : kMemoBlock;
    if (!ReadAt(fd_, buf, static_cast<std::size_t>(n), pos))
      return Status::Error(path_ + ": read error at block " + std::to_string(pos / kMemoBlock));
    const void* end = std::memchr(buf, kMemoEnd, static_cast<std::size_t>(n));
    if (end != nullptr) {
      text.append(buf, static_cast<std::size_t>(static_cast<const char*>(end) - buf));
      return {};
    }
    text.append(buf, static_cast<std::size_t>(n));
    // Checked after the append: 32768 blocks without an end mark just reach the limit, and one
    // more is an error.
    if (text.size() > kMaxMemo)
      return Status::Error(path_ + ": damaged memo file: the memo of record " +
                           std::to_string(recno) + " has no end");
    pos += n;
  }
  return {};  // a memo that runs to the end of the file without its mark
}

}  // namespace dwx::exporter
