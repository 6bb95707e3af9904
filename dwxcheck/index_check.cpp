#include "dwxcheck/index_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "index/format.h"
#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host_io.h"
#include "toolkit/table.h"

namespace dwx::check {
namespace {

// An index file is read in pieces of about this size.
constexpr std::size_t kReadPiece = 1 << 20;

// The engine's sentence without its closing full stop, to fit the report's line.
std::string Sentence(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// A 64-bit hash of a key, eight bytes at a step (keys are at most 100 bytes).
uint64_t KeyHash(std::string_view key) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const char* p = key.data();
  std::size_t n = key.size();
  uint64_t h = n * kMultiplier;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMultiplier;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i)
    w |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  h = (h ^ w) * kMultiplier;
  return h ^ (h >> 32);
}

// Reads exactly `n` bytes at `at` with plain read calls (this runs on the
// noting thread); false with errno set, EIO at an early end.
bool ReadAt(int fd, void* data, std::size_t n, off_t at) {
  auto* p = static_cast<uint8_t*>(data);
  while (n > 0) {
    const ssize_t r = pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
    at += r;
  }
  return true;
}

}  // namespace

IndexCheck::IndexCheck(IndexEntry entry, Report& report)
    : entry_(std::move(entry)), report_(report) {
  if (!FileExists(entry_.file)) return;
  path_ = HostPath(entry_.file);
  const long records = RecCount();
  noting_ = std::thread([this, records] { noted_ = NoteNodes(records); });
}

IndexCheck::~IndexCheck() {
  JoinNoting();
  if (fd_ >= 0) hostio::Close(fd_);
}

void IndexCheck::JoinNoting() {
  if (noting_.joinable()) noting_.join();
}

void IndexCheck::Finding(const std::string& what, long record) {
  damaged_ = true;
  report_.Add(entry_.file, Remedy::kRebuild, what, record);
}

void IndexCheck::CheckTree() {
  if (!FileExists(entry_.file)) {
    Finding("missing");
    return;
  }
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0) size_ = st.st_size;
  ClearError();
  const std::vector<IndexFinding> found = CheckIndexFile(entry_.key, entry_.file);
  JoinNoting();
  const bool failed = ErrorCode() != 0;
  if (failed) {
    Finding("cannot be checked: " + Sentence(ErrorMessage()));
    ClearError();
  }
  for (const IndexFinding& f : found) Finding(Sentence(f.text), f.record);
  if (!failed && found.empty() && !noted_)
    Finding(std::string("cannot be read again to compare its keys: ") + std::strerror(note_errno_));
  if (failed || !found.empty() || !noted_) {  // the keys of an unsound tree are not compared
    node_.clear();
    hash_.clear();
  }
}

// Notes each record's node and the hash of its stored key, on the noting
// thread, in a tree not yet known to be sound: a damaged file only ends the
// noting early (what is noted is used only when the tree is found sound).
bool IndexCheck::NoteNodes(long records) {
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    note_errno_ = errno;
    return false;
  }
  struct stat st {};
  uint8_t head[ind::kHeaderBytes];
  bool ok =
      fstat(fd, &st) == 0 && st.st_size >= ind::kHeaderBytes && ReadAt(fd, head, sizeof head, 0);
  key_length_ = ok ? ind::Header::Decode(head).key_length : 0;
  if (!ok || key_length_ < 1 || key_length_ > ind::kMaxKeyLength) {
    note_errno_ = ok || errno == 0 ? EINVAL : errno;  // a header the tree check reports
    close(fd);
    return false;
  }
  const std::size_t S = static_cast<std::size_t>(key_length_) + ind::kNodeFieldBytes;
  const auto nodes = static_cast<int32_t>(static_cast<std::size_t>(st.st_size) / S);
  node_.assign(static_cast<std::size_t>(records) + 1, 0);
  hash_.assign(static_cast<std::size_t>(records) + 1, 0);
  ind::NodeImage x;
  // Node n, whose record is `at`.
  const auto note = [&](int32_t n, const uint8_t* at) {
    std::memcpy(x.b, at, ind::kNodeFieldBytes);
    const int32_t r = x.recno();
    if (r < 1 || r > records) return;
    node_[static_cast<std::size_t>(r)] = n;
    hash_[static_cast<std::size_t>(r)] = KeyHash(
        {reinterpret_cast<const char*>(at + ind::kNodeFieldBytes), S - ind::kNodeFieldBytes});
  };
  // A sound tree holds each record in one node reached from node 1. When the
  // file has no more nodes than the table has records (no node released by
  // a deletion waits for reuse), every node is reached: the file is read in
  // pieces, node after node. Else the tree is walked, in the whole file.
  std::vector<uint8_t> piece;
  if (ok && records > 0 && nodes - 1 == records) {
    const auto per_piece = static_cast<int32_t>(kReadPiece / S + 1);
    piece.resize(static_cast<std::size_t>(per_piece) * S);
    for (int32_t first = 1; ok && first < nodes; first += per_piece) {
      const int32_t count = nodes - first < per_piece ? nodes - first : per_piece;
      const std::size_t bytes = static_cast<std::size_t>(count) * S;
      ok = ReadAt(fd, piece.data(), bytes, static_cast<off_t>(first) * static_cast<off_t>(S));
      for (int32_t i = 0; ok && i < count; ++i) note(first + i, piece.data() + i * S);
    }
  } else if (ok && records > 0) {
    piece.resize(static_cast<std::size_t>(nodes) * S);
    ok = ReadAt(fd, piece.data(), piece.size(), 0);
    std::vector<int32_t> stack{1};
    for (long visited = 0; ok && !stack.empty() && visited < nodes; ++visited) {
      const int32_t n = stack.back();
      stack.pop_back();
      note(n, piece.data() + static_cast<std::size_t>(n) * S);
      for (const int32_t next : {x.right(), x.left()})
        if (next > 0 && next < nodes) stack.push_back(next);
    }
  }
  if (!ok) note_errno_ = errno != 0 ? errno : EIO;
  close(fd);
  return ok;
}

std::string IndexCheck::StoredKey(int32_t node) {
  if (fd_ < 0) fd_ = hostio::Open(path_, O_RDONLY);
  const std::size_t S = static_cast<std::size_t>(key_length_) + ind::kNodeFieldBytes;
  ind::NodeImage x;
  if (fd_ < 0 ||
      hostio::ReadAt(fd_, x.b, S, static_cast<int64_t>(node) * static_cast<int64_t>(S)) !=
          static_cast<int64_t>(S))
    return "";
  return std::string(x.key());
}

void IndexCheck::CheckKey(long recno) {
  const auto r = static_cast<std::size_t>(recno);
  if (r >= node_.size()) return;
  const std::string key = entry_.key();
  if (static_cast<int>(key.size()) == key_length_ && KeyHash(key) == hash_[r]) return;
  if (!report_.Shown(entry_.file)) {
    Finding("");
    return;
  }
  Finding("holds the key " + Quoted(StoredKey(node_[r])) + " (node " + std::to_string(node_[r]) +
              ") where the record's key is " + Quoted(key),
          recno);
}

}  // namespace dwx::check
