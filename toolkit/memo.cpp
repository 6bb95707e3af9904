// Memo texts in the table's DBT file.
//
//   block 0 (512 bytes): bytes 0-3 the next free block, little-endian; the
//                        rest 0. A fresh file is this block and one byte 26.
//   block n:             a memo's text, ended by 26 26, running on into the
//                        following blocks as far as it needs.
#include "toolkit/memo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host_io.h"
#include "toolkit/table.h"
#include "toolkit/table_internal.h"

namespace dwx {
namespace {

constexpr long kBlockSize = 512;
constexpr char kEnd = 26;
constexpr std::size_t kMaxMemo = 1 << 20;  // what ReadMemo reads at most

// Assembles the number low byte first, whatever the host's byte order: 0, 1, 0, 0 gives 256. The
// casts to uint32_t keep a high byte of 128 or more from being shifted into an int's sign bit.
uint32_t Get32(const unsigned char* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

// Keeps the area current now, so a later change of area does not redirect Close. The file is left
// unopened: Write and WriteLn drop their text until Rewrite is called.
void AssignMemo(MemoFile& file, void* field) {
  file.area_ = CurrentArea();
  file.field_ = field;
  file.text_.clear();
  file.open_ = false;
}

void MemoFile::Rewrite() {
  text_.clear();
  open_ = true;
}

void MemoFile::Write(const std::string& text) {
  if (open_) text_ += text;
}

void MemoFile::WriteLn(const std::string& text) {
  if (open_) text_ += text + "\r\n";
}

bool MemoFile::Close() {
  if (!open_ || field_ == nullptr) return Fail(kErrNotOpen, "File not open [MemoFile.Close]");
  // Cleared before any step that can fail, so a second Close without a new Rewrite is refused.
  open_ = false;
  std::string name = MemoFileOf(area_);
  if (name.empty()) return Fail(kErrNoTable, "No database in use [MemoFile.Close]");
  std::string path = HostPath(name);
  int fd = path.empty() ? -1 : hostio::Open(path, O_RDWR);
  if (fd < 0) return Fail(kErrFileNotFound, "File not found: " + name + " [MemoFile.Close]");
  unsigned char head[4] = {0, 0, 0, 0};
  bool ok = hostio::ReadAt(fd, head, 4, 0) == 4;
  uint32_t next = ok ? Get32(head) : 0;
  // Block 0 holds the free-block number itself, so memo text starts at block 1 at the earliest.
  if (next == 0) next = 1;
  std::string bytes = text_ + kEnd + kEnd;
  // Rounds up to whole blocks, with both end bytes counted: 511 characters make 513 bytes and take
  // 2 blocks. With next at 5 the text starts at offset 2560 and the free block becomes 7.
  long blocks = (static_cast<long>(bytes.size()) + kBlockSize - 1) / kBlockSize;
  ok = ok &&
       hostio::WriteAt(fd, bytes.data(), bytes.size(), static_cast<int64_t>(next) * kBlockSize);
  uint32_t after = next + static_cast<uint32_t>(blocks);
  unsigned char word[4] = {
      static_cast<unsigned char>(after), static_cast<unsigned char>(after >> 8),
      static_cast<unsigned char>(after >> 16), static_cast<unsigned char>(after >> 24)};
  // The free-block number moves on only after the text is written; if the text write fails, block
  // 0 stays as it was.
  ok = ok && hostio::WriteAt(fd, word, 4, 0);
  if (!hostio::Close(fd)) ok = false;
  if (!ok) return Fail(kErrWriteFault, "Disk write error: " + name + " [MemoFile.Close]");
  const int32_t block = static_cast<int32_t>(next);
  // Reached only when the writes and the close succeeded, so after a failure the record's field
  // still holds its earlier block number.
  std::memcpy(field_, &block, sizeof block);
  text_.clear();
  return true;
}

std::string ReadMemo(int32_t block) {
  if (block <= 0) return "";
  std::string name = MemoFileOf(0);
  std::string path = name.empty() ? "" : HostPath(name);
  int fd = path.empty() ? -1 : hostio::Open(path, O_RDONLY);
  if (fd < 0) return "";
  std::string text;
  char buf[kBlockSize];
  off_t at = static_cast<off_t>(block) * kBlockSize;
  // Without an end byte the loop stops at the end of the file, at a read error, or after 2048 full
  // blocks.
  while (text.size() < kMaxMemo) {
    const int64_t r = hostio::ReadAt(fd, buf, sizeof buf, at);
    if (r <= 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(r));
    // The first 26 is enough to end the text, so an end pair split across two blocks needs no
    // special handling.
    std::size_t end = chunk.find(kEnd);
    if (end != std::string_view::npos) {
      text.append(chunk.substr(0, end));
      break;
    }
    text.append(chunk);
    at += r;
  }
  hostio::Close(fd);
  return text;
}

}  // namespace dwx
