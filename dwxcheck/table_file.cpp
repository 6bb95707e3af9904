/*
 * Decides first whether a table's rows can be located at all, then judges them one at a time. Open
 * builds the row layout and returns false once a finding makes the row positions unusable; lesser
 * findings are reported and the work goes on. After that the caller alternates Next, which walks
 * through a block that Fill renews, with CheckRow, which tests the current row. OpenMemo reads the
 * memo file's limits once, and CheckRow holds each memo pointer against them. Bad dates and memo
 * pointers are reported as kCorrect with their record number, everything else as kRestore.
 */
#include "dwxcheck/table_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "dwxcheck/plain_read.h"
#include "toolkit/files.h"
#include "toolkit/host_io.h"
#include "toolkit/strings.h"

namespace dwx::check {
namespace {

// Rows are read in blocks of about this many bytes.
constexpr long kBlockBytes = 1 << 20;
// The memo file: blocks of 512 bytes, the first the header, whose first
// 32-bit little-endian word is the next free block.
constexpr int64_t kMemoBlock = 512;
constexpr char kDeletedMark = '*';
constexpr char kLiveMark = ' ';

// Consulted only when Open gets no description to compare with; any other letter then stops the
// table.
bool KnownType(char t) {
  return t == 'C' || t == 'D' || t == 'L' || t == 'M' || t == 'N';
}

bool Blank(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// An empty run is not a number, so n = 0 gives false even though no wrong character was met.
bool Digits(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return n > 0;
}

// Expects digits only, so callers run Digits first: a blank would add -16 instead of failing. Up
// to 18 digits fit the result.
int64_t Number(const char* p, int n) {
  int64_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

// A stored date: YYYYMMDD naming a day of the calendar.
bool IsDate(const char* p) {
  // The digit test comes first because Number would turn other characters into a meaningless year,
  // month or day.
  if (!Digits(p, 8)) return false;
  const std::chrono::year_month_day d{std::chrono::year(static_cast<int>(Number(p, 4))),
                                      std::chrono::month(static_cast<unsigned>(Number(p + 4, 2))),
                                      std::chrono::day(static_cast<unsigned>(Number(p + 6, 2)))};
  // ok() knows month lengths and leap years: 20240229 passes, 20230229 does not. It also accepts
  // the year 0, so 00000101 needs the second test to be refused.
  return d.ok() && Number(p, 4) > 0;
}

// A stored byte as the reader should see it: printable characters as they
// are, anything else by its code.
std::string ByteText(uint8_t b) {
  if (b >= 32 && b < 127) return "\"" + std::string(1, static_cast<char>(b)) + "\"";
  return "the byte " + std::to_string(b);
}

}  // namespace

// The descriptor stays open after a failed Open too, and is released here.
TableFile::~TableFile() {
  if (fd_ >= 0) hostio::Close(fd_);
}

// Meant for one call per object: fd_ is overwritten and valued_ is appended to. The steps go from
// the header's size to its fields, then the record length, then the file's length, each relying on
// those before it.
bool TableFile::Open(const std::string& file, const std::string& path,
                     const std::vector<FieldDef>& description, Report& report) {
  file_ = file;
  report_ = &report;
  // Reports the finding that ends the check and gives false, so that a step can report and leave
  // in one statement.
  const auto damaged = [&](const std::string& what) {
    report.Add(file, Remedy::kRestore, what);
    return false;
  };
  fd_ = hostio::Open(path, O_RDONLY);
  if (fd_ < 0) return damaged(std::string("cannot be read: ") + std::strerror(errno));
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return damaged("not a file");
  size_ = st.st_size;

  uint8_t head[dbf::kHeaderSize];
  if (size_ < static_cast<int64_t>(dbf::kHeaderSize) ||
      hostio::ReadAt(fd_, head, sizeof head, 0) != static_cast<int64_t>(sizeof head))
    return damaged("the file is " + std::to_string(size_) + " bytes long, shorter than a header");
  const dbf::Header h = dbf::DecodeHeader(head);
  header_length_ = h.header_length;
  records_ = static_cast<long>(h.records);
  // The smallest header that can be parsed: the fixed part, one field descriptor and the
  // terminator byte.
  const int64_t least = dbf::kHeaderSize + dbf::kDescriptorSize + 1;
  // The length is tested against the file before it is used as the size of a buffer and of a read.
  if (header_length_ < least || header_length_ > size_)
    return damaged(
        "the header length " + std::to_string(header_length_) +
        (header_length_ > size_ ? " is beyond the file's end" : " leaves no room for a field"));

  std::vector<uint8_t> header(static_cast<std::size_t>(header_length_));
  if (hostio::ReadAt(fd_, header.data(), header.size(), 0) != static_cast<int64_t>(header.size()))
    return damaged("the header cannot be read");
  std::vector<FieldDef> stored;
  std::size_t at = dbf::kHeaderSize;
  // Stops at the terminator or when no whole descriptor is left, so DecodeDescriptor gets only
  // complete ones.
  for (; at + dbf::kDescriptorSize <= header.size() && header[at] != dbf::kTerminator;
       at += dbf::kDescriptorSize)
    stored.push_back(dbf::DecodeDescriptor(header.data() + at));
  // The size test must stand first: without it header[at] could be read past the end when no
  // terminator was found.
  if (at >= header.size() || header[at] != dbf::kTerminator)
    return damaged("the field descriptors are not ended by the byte 13");

  if (!description.empty()) {
    // Runs to the longer of the two lists, so a missing field and a surplus one are both found.
    // With 5 fields described and 4 stored, i = 4 reports field 5 as missing. The first difference
    // ends the check, as later offsets would be wrong too.
    for (std::size_t i = 0; i < description.size() || i < stored.size(); ++i) {
      if (i < description.size() && i < stored.size() && SameField(description[i], stored[i]))
        continue;
      const std::string have = i < stored.size() ? DescribeField(stored[i]) : "missing";
      const std::string want = i < description.size() ? DescribeField(description[i]) : "no field";
      return damaged("field " + std::to_string(i + 1) + " is " + have + " where the table has " +
                     want);
    }
  } else {
    for (std::size_t i = 0; i < stored.size(); ++i)
      if (!KnownType(stored[i].type) || stored[i].width <= 0)
        return damaged("field " + std::to_string(i + 1) + " is " + DescribeField(stored[i]) +
                       ", of no type a table holds");
  }
  const std::vector<FieldDef>& fields = description.empty() ? stored : description;
  layout_ = dbf::MakeLayout(fields);

  bool memo = false;
  for (const FieldDef& f : fields) memo = memo || f.type == 'M';
  const uint8_t version = memo ? dbf::kVersionWithMemo : dbf::kVersion;
  // A wrong first byte does not move the rows, so it is reported and the check continues.
  if (h.version != version)
    report.Add(file, Remedy::kRestore,
               "the header's first byte is " + std::to_string(h.version) + ", not " +
                   std::to_string(version) + " (a table " + (memo ? "with" : "without") +
                   " a memo field)");
  // One descriptor per field is counted as being as long as the fixed part, plus the terminator:
  // with 32 bytes each, 3 fields make 32 * 4 + 1 = 129. A different length is only reported, and
  // the rows are still sought at the stored header_length_.
  const int64_t expected_header = static_cast<int64_t>(dbf::kHeaderSize * (fields.size() + 1) + 1);
  if (header_length_ != expected_header)
    report.Add(file, Remedy::kRestore,
               "the header length is " + std::to_string(header_length_) + "; " +
                   std::to_string(fields.size()) + " fields make " +
                   std::to_string(expected_header));
  // Unlike the header length this ends the check: with another record length every row after the
  // first would be cut at the wrong place.
  if (h.row_length != layout_.row_length)
    return damaged("the header gives the record length " + std::to_string(h.row_length) +
                   "; the fields make " + std::to_string(layout_.row_length));

  const int64_t rl = layout_.row_length;
  const int64_t held = (size_ - header_length_) / rl;
  // Only whole records count as held. For a header of 129 bytes, records of 50 and a file of 600,
  // (600 - 129) / 50 holds 9, so a header counting 10 is refused.
  if (held < records_)
    return damaged("the header counts " + std::to_string(records_) + " records; the file holds " +
                   std::to_string(held) + ": it was cut short");
  const int64_t end = header_length_ + records_ * rl;  // where the end-of-file mark belongs
  // Cannot be negative here, because the file was just found to hold all counted records. A sound
  // file has a tail of 1, the mark alone.
  const int64_t tail = size_ - end;
  uint8_t mark = 0;
  // The order of the cases matters: an empty tail has no byte to read, and a tail longer than a
  // record is described as surplus records before its first byte is looked at. None of these
  // findings but a failed read stops the check, since the counted rows are all there.
  if (tail == 0) {
    report.Add(file, Remedy::kRestore, "no end-of-file mark (the byte 26) after the last record");
  } else if (tail > rl) {
    report.Add(file, Remedy::kRestore,
               "the file holds " + std::to_string(tail / rl) +
                   (tail / rl == 1 ? " whole record" : " whole records") + " after the " +
                   std::to_string(records_) + " the header counts");
  } else if (hostio::ReadAt(fd_, &mark, 1, end) != 1) {
    return damaged("the byte after the last record cannot be read");
  } else if (mark != dbf::kEndOfFile) {
    report.Add(file, Remedy::kRestore,
               "the byte after the last record is " + std::to_string(mark) +
                   ", not the end-of-file mark 26");
  } else if (tail > 1) {
    report.Add(file, Remedy::kRestore,
               std::to_string(tail - 1) + " bytes follow the end-of-file mark");
  }

  if (memo) OpenMemo(path);
  // Remembers which slots CheckRow has to look at, so that the other fields cost nothing per row.
  for (std::size_t i = 0; i < layout_.slots.size(); ++i)
    if (layout_.slots[i].def.type == 'D' || layout_.slots[i].def.type == 'M') valued_.push_back(i);
  // The block holds whole rows, so no row is split between two reads. Rows of 200 bytes give 5242
  // rows, or 1048400 bytes; a row longer than kBlockBytes still gets a block of one.
  const long rows = kBlockBytes / layout_.row_length;
  block_.resize(static_cast<std::size_t>((rows > 0 ? rows : 1) * layout_.row_length));
  return true;
}

void TableFile::OpenMemo(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // A dot counts as the start of an extension only after the last slash, so a path like "a.b/T"
  // keeps its whole name.
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                               ? path.substr(0, dot)
                               : path;
  const std::size_t fdot = file_.find_last_of('.');
  memo_file_ = (fdot == std::string::npos ? file_ : file_.substr(0, fdot)) + ".DBT";
  std::string memo_path = HostPath(stem + ".DBT");
  // When HostPath finds no name the plain one is tried, so that the open fails with an errno that
  // tells why.
  if (memo_path.empty()) memo_path = stem + ".DBT";
  const int fd = hostio::Open(memo_path, O_RDONLY);
  if (fd < 0) {
    // memo_readable_ stays false on this path, which leaves one finding for the memo file instead
    // of one for each pointer into it.
    report_->Add(memo_file_, Remedy::kRestore,
                 errno == ENOENT ? "missing: the memo file of " + file_
                                 : std::string("cannot be read: ") + std::strerror(errno));
    return;
  }
  struct stat st {};
  uint8_t word[4] = {};
  if (fstat(fd, &st) != 0 || st.st_size < kMemoBlock ||
      hostio::ReadAt(fd, word, sizeof word, 0) != static_cast<int64_t>(sizeof word)) {
    report_->Add(memo_file_, Remedy::kRestore,
                 "the file is " + std::to_string(st.st_size) +
                     " bytes long, shorter than its header block of 512");
  } else {
    memo_readable_ = true;
    // Rounds up: 1300 bytes make (1300 + 511) / 512 = 3 blocks, the last of them partly filled.
    memo_blocks_ = (st.st_size + kMemoBlock - 1) / kMemoBlock;
    // The bytes 5, 1, 0, 0 give 5 + 256 = 261. The top byte is widened before its shift so that a
    // value of 128 or more does not turn the number negative.
    memo_next_ = word[0] | word[1] << 8 | word[2] << 16 | static_cast<int64_t>(word[3]) << 24;
  }
  hostio::Close(fd);
}

// Steps to the block after the current one. As block_rows_ starts at 0, the first call stays at
// record 1. With 12000 records and room for 5242, the blocks begin at 1, 5243 and 10485, the last
// with 1516 rows.
bool TableFile::Fill() {
  block_first_ += block_rows_;
  const long left = records_ - block_first_ + 1;
  if (left <= 0) return false;
  const long capacity = static_cast<long>(block_.size()) / layout_.row_length;
  block_rows_ = left < capacity ? left : capacity;
  // Record numbers start at 1, so record 1 lies directly behind the header.
  const int64_t at = header_length_ + static_cast<int64_t>(block_first_ - 1) * layout_.row_length;
  const auto bytes = static_cast<std::size_t>(block_rows_ * layout_.row_length);
  if (!ReadFully(fd_, block_.data(), bytes, static_cast<off_t>(at))) {
    report_->Add(file_, Remedy::kRestore,
                 std::string("cannot be read at record ") + std::to_string(block_first_) + ": " +
                     std::strerror(errno));
    // Ends the table at the last record before the failed block, so that later calls of Next give
    // false without trying again or reporting twice.
    block_rows_ = 0;
    records_ = block_first_ - 1;
    return false;
  }
  return true;
}

bool TableFile::Next() {
  if (recno_ >= records_) return false;
  ++recno_;
  // True on the first call as well, since 1 >= 1 + 0, so the first block is loaded here and not in
  // Open.
  if (recno_ >= block_first_ + block_rows_ && !Fill()) return false;
  // Points into block_, so a row is valid only until a later Next refills the block.
  row_ = block_.data() + (recno_ - block_first_) * layout_.row_length;
  return true;
}

// Needs a Next that returned true, as row_ is null before that.
void TableFile::CheckRow() {
  // A row with a wrong mark is reported but still treated as live, because deleted() looks for "*"
  // alone.
  if (row_[0] != kLiveMark && row_[0] != kDeletedMark)
    report_->Add(file_, Remedy::kRestore,
                 "the deletion mark is " + ByteText(static_cast<uint8_t>(row_[0])) +
                     ", neither a blank nor \"*\"",
                 recno_);
  if (deleted()) return;  // its values are nobody's until it is recalled
  for (const std::size_t i : valued_) {
    const dbf::FieldSlot& f = layout_.slots[i];
    const char* p = row_ + f.row_offset;
    const int w = f.def.width;
    const std::string_view stored(p, static_cast<std::size_t>(w));
    // An empty date or memo pointer is a permitted value.
    if (Blank(p, w)) continue;
    if (f.def.type == 'D') {
      if (!IsDate(p))
        report_->Add(file_, Remedy::kCorrect, f.def.name + " " + Quoted(stored) + " is not a date",
                     recno_);
      continue;
    }
    int b = 0;  // a memo field: the block number, right-aligned
    while (b < w && p[b] == ' ') ++b;
    // Blanks may only lead: "   12" passes, while "12   " fails at its first trailing blank.
    if (!Digits(p + b, w - b)) {
      report_->Add(file_, Remedy::kCorrect,
                   f.def.name + " holds " + Quoted(stored) + ", not a memo block number", recno_);
      continue;
    }
    const int64_t block = Number(p + b, w - b);
    // A block must lie below both the next free block and the end of the file. If the header names
    // 5 as free and the file has 3 blocks, end is 3 and pointers 1 and 2 are accepted.
    const int64_t end = memo_next_ < memo_blocks_ ? memo_next_ : memo_blocks_;
    // Block 0 is the header, and a pointer to it is let through unreported. Without a readable
    // memo file there is no limit to compare with.
    if (block != 0 && memo_readable_ && block >= end)
      report_->Add(file_, Remedy::kCorrect,
                   f.def.name + " points to memo block " + std::to_string(block) + ", outside " +
                       memo_file_ + " (blocks 1 to " + std::to_string(end - 1) + ")",
                   recno_);
  }
}

}  // namespace dwx::check
