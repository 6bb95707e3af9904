#include "dwxcheck/index_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "dwxcheck/plain_read.h"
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

}  // namespace

IndexCheck::IndexCheck(IndexEntry entry, Report& report, const RowSource* rows)
    : entry_(std::move(entry)), report_(report) {
  if (rows != nullptr) row_form_ = RowFormOf(entry_.key);
  if (row_form_ != nullptr) {
    rows_ = rows;
    // Only the fields the key is made of are decoded (all of them should the
    // table lack one).
    key_layout_ = rows->layout;
    key_layout_.slots.clear();
    const std::vector<std::string> names = RowFormFields(entry_.key);
    for (const dbf::FieldSlot& slot : rows->layout.slots)
      if (std::find(names.begin(), names.end(), slot.def.name) != names.end())
        key_layout_.slots.push_back(slot);
    if (key_layout_.slots.size() != names.size()) key_layout_ = rows->layout;
  }
  if (!FileExists(entry_.file)) return;
  path_ = HostPath(entry_.file);
  records_ = RecCount();
}

void IndexCheck::Start() {
  if (!path_.empty()) work_ = std::thread([this] { Work(records_); });
}

IndexCheck::~IndexCheck() {
  abandon_ = true;
  Join();
  if (fd_ >= 0) hostio::Close(fd_);
}

void IndexCheck::Join() {
  if (work_.joinable()) work_.join();
}

void IndexCheck::Work(long records) {
  const bool noted = NoteNodes(records);
  {
    const std::lock_guard<std::mutex> lock(noting_mutex_);
    noted_ = noted;
    noting_finished_ = true;
  }
  noting_done_.notify_all();
  if (noted && rows_ != nullptr) compared_ = CompareKeys(records);
}

void IndexCheck::Finding(const std::string& what, long record) {
  damaged_ = true;
  report_.Add(entry_.file, Remedy::kRebuild, what, record);
}

bool IndexCheck::StartTreeApart(const std::string& table) {
  return FileExists(entry_.file) && tree_.Start(table, entry_.file);
}

void IndexCheck::CheckTree() {
  if (!FileExists(entry_.file)) {
    Finding("missing");
    return;
  }
  struct stat st {};
  if (stat(path_.c_str(), &st) == 0) size_ = st.st_size;
  TreeResult tree;
  if (!tree_.running() || !tree_.Collect(tree)) {
    ClearError();
    tree.found = CheckIndexFile(entry_.key, entry_.file);
    tree.code = ErrorCode();
    tree.message = ErrorMessage();
    ClearError();
  }
  const std::vector<IndexFinding>& found = tree.found;
  bool noted = false;
  if (work_.joinable()) {
    std::unique_lock<std::mutex> lock(noting_mutex_);
    noting_done_.wait(lock, [this] { return noting_finished_; });
    noted = noted_;
  }
  const bool failed = tree.code != 0;
  if (failed) Finding("cannot be checked: " + Sentence(tree.message));
  for (const IndexFinding& f : found) Finding(Sentence(f.text), f.record);
  if (!failed && found.empty() && !noted)
    Finding(std::string("cannot be read again to compare its keys: ") + std::strerror(note_errno_));
  sound_ = !failed && found.empty() && noted;
  if (!sound_) {  // the keys of an unsound tree are not compared
    abandon_ = true;
    Join();
    node_ = {};
    hash_ = {};
    differs_ = {};
  }
}

void IndexCheck::FinishComparing() {
  Join();
  if (sound_ && rows_ != nullptr && !compared_) compared_ = CompareKeys(rows_->records);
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
      fstat(fd, &st) == 0 && st.st_size >= ind::kHeaderBytes && ReadFully(fd, head, sizeof head, 0);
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
      ok = ReadFully(fd, piece.data(), bytes, static_cast<off_t>(first) * static_cast<off_t>(S));
      for (int32_t i = 0; ok && i < count; ++i) note(first + i, piece.data() + i * S);
    }
  } else if (ok && records > 0) {
    piece.resize(static_cast<std::size_t>(nodes) * S);
    ok = ReadFully(fd, piece.data(), piece.size(), 0);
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

// Reads the table's rows in pieces, decodes each and makes its key with the
// row form, and marks the records whose key the index does not hold; a
// stored row is decoded as the table layer decodes it into its work area.
bool IndexCheck::CompareKeys(long records) {
  const int fd = open(rows_->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const dbf::Layout& layout = key_layout_;
  const auto rl = static_cast<std::size_t>(layout.row_length);
  const long per_piece = static_cast<long>(kReadPiece / rl) + 1;
  std::vector<char> piece(static_cast<std::size_t>(per_piece) * rl);
  std::vector<uint8_t> image(static_cast<std::size_t>(layout.image_size));
  std::vector<bool> differs(static_cast<std::size_t>(records) + 1, false);
  bool any = false;
  bool ok = records <= rows_->records;
  for (long first = 1; ok && first <= records && !abandon_; first += per_piece) {
    const long count = records - first + 1 < per_piece ? records - first + 1 : per_piece;
    ok = ReadFully(fd, piece.data(), static_cast<std::size_t>(count) * rl,
                   static_cast<off_t>(rows_->header_length) +
                       static_cast<off_t>(first - 1) * static_cast<off_t>(rl));
    for (long i = 0; ok && i < count; ++i) {
      const long r = first + i;
      dbf::DecodeRow(layout, piece.data() + static_cast<std::size_t>(i) * rl, image.data());
      const std::string key = row_form_(image.data(), r);
      if (static_cast<int>(key.size()) == key_length_ &&
          KeyHash(key) == hash_[static_cast<std::size_t>(r)])
        continue;
      differs[static_cast<std::size_t>(r)] = true;
      any = true;
    }
  }
  close(fd);
  if (!ok || abandon_) return false;
  differs_ = std::move(differs);
  hash_ = {};
  if (!any) node_ = {};  // no key is shown
  return true;
}

// The key of record `recno`, its row read again; "" when it cannot be.
std::string IndexCheck::RowKey(long recno) const {
  const int fd = open(rows_->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const dbf::Layout& layout = key_layout_;
  std::vector<char> row(static_cast<std::size_t>(layout.row_length));
  std::vector<uint8_t> image(static_cast<std::size_t>(layout.image_size));
  const bool ok = ReadFully(fd, row.data(), row.size(),
                            static_cast<off_t>(rows_->header_length) +
                                static_cast<off_t>(recno - 1) * static_cast<off_t>(row.size()));
  close(fd);
  if (!ok) return "";
  dbf::DecodeRow(layout, row.data(), image.data());
  return row_form_(image.data(), recno);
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
  if (!sound_) return;
  const auto r = static_cast<std::size_t>(recno);
  if (r >= node_.size()) return;
  const std::string key = entry_.key();
  if (static_cast<int>(key.size()) == key_length_ && KeyHash(key) == hash_[r]) return;
  if (!report_.Shown(entry_.file)) {
    Finding("");
    return;
  }
  KeyLine(recno, key);
}

long IndexCheck::NextDiffering(long from) {
  if (!sound_ || !compared_) return kNone;
  if (next_differing_ >= from) return next_differing_;
  auto r = static_cast<std::size_t>(from);
  while (r < differs_.size() && !differs_[r]) ++r;
  next_differing_ = r < differs_.size() ? static_cast<long>(r) : kNone;
  return next_differing_;
}

void IndexCheck::KeyFinding(long recno) {
  if (!report_.Shown(entry_.file)) {
    Finding("");
    return;
  }
  KeyLine(recno, RowKey(recno));
}

void IndexCheck::KeyLine(long recno, const std::string& key) {
  const auto r = static_cast<std::size_t>(recno);
  Finding("holds the key " + Quoted(StoredKey(node_[r])) + " (node " + std::to_string(node_[r]) +
              ") where the record's key is " + Quoted(key),
          recno);
}

}  // namespace dwx::check
