// Index_On: one key per record, sorted by the paged quicksort, written as a
// tree whose node 1 holds the middle key.
//
// Node numbering: node 1 is the root; each node, when written, takes the next
// free numbers for its left child and then its right child, and its left
// subtree is written completely before its right subtree. A run of equal keys
// starts at its node and continues down its right subtree.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "index/engine.h"
#include "index/sort.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {
namespace ind {

namespace {

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) hostio::Close(fd_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

class Charge {
 public:
  explicit Charge(long bytes) : bytes_(MemCharge(bytes) ? bytes : -1) {}
  ~Charge() {
    if (bytes_ > 0) MemRelease(bytes_);
  }
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  bool ok() const { return bytes_ >= 0; }

 private:
  long bytes_;
};

// Writes the nodes of the sorted sequence (recnos, keys of L bytes) into
// `out`, record n at n * S. Iterative, so a long run of equal keys needs no
// deep call stack.
void BuildTree(const std::vector<int32_t>& recnos, const std::string& keys, int L, long S,
               std::vector<uint8_t>& out) {
  const long N = static_cast<long>(recnos.size());
  // run_start[k]: the first sequence number (0-based) of k's run of equal keys.
  std::vector<int32_t> run_start(N);
  for (long k = 0; k < N; ++k) {
    const bool same = k > 0 && std::memcmp(keys.data() + (k - 1) * L, keys.data() + k * L, L) == 0;
    run_start[k] = same ? run_start[k - 1] : static_cast<int32_t>(k);
  }
  struct Task {
    long low, high;  // 1-based sequence numbers
    int32_t node, parent;
  };
  std::vector<Task> stack{{1, N, 1, 0}};
  int32_t counter = 1;
  while (!stack.empty()) {
    const Task t = stack.back();
    stack.pop_back();
    if (t.low > t.high) continue;
    long m = (t.low + t.high) / 2;
    // Back to the start of m's run of equal keys, but not below low.
    m = std::max(t.low, static_cast<long>(run_start[m - 1]) + 1);
    const int32_t left = m - 1 < t.low ? 0 : ++counter;
    const int32_t right = m + 1 > t.high ? 0 : ++counter;
    NodeImage node;
    node.set_recno(recnos[m - 1]);
    node.set_own(t.node);
    node.set_right(right);
    node.set_left(left);
    node.set_parent(t.parent);
    node.set_key(std::string_view(keys.data() + (m - 1) * L, L));
    std::memcpy(out.data() + static_cast<int64_t>(t.node) * S, node.b, S);
    ActivityTick();
    ProgressTick();
    stack.push_back({m + 1, t.high, right, t.node});
    stack.push_back({t.low, m - 1, left, t.node});
  }
}

bool SortBuild(const KeyMaker& key_maker, const Spec& spec, const std::string& name, int L, long S,
               int fd) {
  const long N = RecCount();
  SortArray array(PlanSort(L, MaxAvail()), name);
  if (!array.Allocate()) return false;
  for (long r = 1; r <= N; ++r) {
    ReadRecord(r);
    const std::string key = StoredKey(key_maker(), spec.soundex, spec.descending);
    if (static_cast<int>(key.size()) != L) {
      Handle shown;
      shown.L = L;
      shown.name = name;
      return IFail(216, KeyLengthMessage(shown, key) + " [Index_On]");
    }
    if (!array.Add(static_cast<int32_t>(r), key)) return false;
  }
  if (!array.Sort()) return false;
  std::vector<int32_t> recnos;
  std::string keys;
  if (!array.ReadAll(recnos, keys)) return false;
  std::vector<uint8_t> nodes(static_cast<size_t>(N + 1) * S, 0);
  BuildTree(recnos, keys, L, S, nodes);
  if (!hostio::WriteAt(fd, nodes.data() + S, nodes.size() - S, S))
    return IFail(FileErrorCode(errno), "Error writing index file: " + name + ". [Index_On]");
  return true;
}

// A node read during the finish; a failure is a run-time error.
NodeImage ReadBack(int fd, const std::string& name, long S, int32_t n) {
  NodeImage node;
  const int64_t r = hostio::ReadAt(fd, node.b, S, static_cast<int64_t>(n) * S);
  if (r != S)
    RunError(r < 0 ? FileErrorCode(errno) : kReadPastEnd, "Error reading index file: " + name);
  return node;
}

}  // namespace

bool OpenAnywhere(const std::string& name) {
  for (int area = 1; area <= kEngineAreas; ++area) {
    const Area& a = AreaState(area);
    for (int k = 1; k <= kSlots; ++k)
      if (a.active[k] != nullptr && a.active[k]->name == name) return true;
  }
  return false;
}

}  // namespace ind

using ind::IFail;

void Index_On(const KeyMaker& key_maker, const std::string& spec_text) {
  ClearError();
  if (RTrim(spec_text).empty()) {
    IFail(220, "Index filename not specified. [Index_On/MakeIndex]");
    return;
  }
  const ind::Spec spec = ind::ParseSpec(spec_text);
  const std::string name = ind::FullIndexName(spec.name);
  if (!TableOpen()) {
    IFail(215, "Database not open attempting to index to " + name + ". [Index_On/MakeIndex]");
    return;
  }
  if (ind::OpenAnywhere(name)) {
    IFail(214, name + "  [MakeIndex/INDEX_ON]");
    return;
  }
  if (!key_maker) {
    IFail(220, "Attempt to index with NIL KeyMaker. [Index_On/MakeIndex]");
    return;
  }
  int L = ind::kSoundexLength;
  std::string current_key;
  if (!spec.soundex) {
    current_key = key_maker();
    L = static_cast<int>(current_key.size());
  }
  if (L < 1 || L > ind::kMaxKeyLength) {
    IFail(220, "Key length " + std::to_string(L) + " not supported for index " + name +
                   ". [Index_On/MakeIndex]");
    return;
  }
  ind::Charge handle(ind::kHandleBytes);
  if (!handle.ok()) {
    IFail(217, "Insufficient memory to create index " + name + ". [Index_On/MakeIndex]");
    return;
  }
  const long S = L + ind::kNodeFieldBytes;
  const int fd = hostio::Open(HostPath(name), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ind::FileCloser guard(fd);
  if (fd < 0) {
    IFail(ind::FileErrorCode(errno), "Error creating index file: " + name);
    return;
  }
  ind::Header header;
  header.key_length = static_cast<uint8_t>(L);
  header.record_count = static_cast<int32_t>(RecCount());
  std::vector<uint8_t> record(S, 0);
  header.Encode(record.data());
  if (!hostio::WriteAt(fd, record.data(), S, 0)) {
    IFail(ind::FileErrorCode(errno), "Error writing index file: " + name);
    return;
  }
  const long N = RecCount();
  if (N <= 1) {
    ind::NodeImage node;
    node.set_own(1);
    node.b[20] = static_cast<uint8_t>(L);
    if (N == 1) {
      std::string raw = current_key;
      if (spec.soundex || RecNo() != 1) {
        const long here = RecNo();
        if (here != 1) ReadRecord(1);
        raw = key_maker();
        if (here != 1) ReadRecord(here);
      }
      std::string key = ind::StoredKey(raw, spec.soundex, spec.descending);
      key.resize(L, '\0');
      node.set_recno(1);
      node.set_key(key);
    }
    if (!hostio::WriteAt(fd, node.b, S, S))
      RunError(ind::FileErrorCode(errno), "Error writing index file: " + name);
  } else {
    const long here = RecNo();
    SetIndexBuilding(true);
    const bool ok = ind::SortBuild(key_maker, spec, name, L, S, fd);
    SetIndexBuilding(false);
    if (!ok) return;
    ReadRecord(here);
  }
  // The ends, walked from the root.
  if (N > 0) {
    ind::NodeImage n = ind::ReadBack(fd, name, S, 1);
    for (long guard_steps = 0; n.left() > 0 && guard_steps <= N; ++guard_steps)
      n = ind::ReadBack(fd, name, S, n.left());
    header.first = n.recno();
    n = ind::ReadBack(fd, name, S, 1);
    for (long guard_steps = 0; n.right() > 0 && guard_steps <= N; ++guard_steps)
      n = ind::ReadBack(fd, name, S, n.right());
    header.last = n.recno();
  }
  header.Encode(record.data());
  if (!hostio::WriteAt(fd, record.data(), S, 0))
    RunError(ind::FileErrorCode(errno), "Error writing index file: " + name);
  if (!hostio::Close(guard.release()))
    RunError(ind::FileErrorCode(errno), "Error closing index file: " + name);
}

void Index_On_Open(const KeyMaker& key_maker, const std::string& spec) {
  CloseAreaIndexes(CurrentArea());
  ClearError();
  if (ind::CurrentAreaState().active[1] != nullptr) {
    IFail(254, "Internal error: IND pointer already allocated (L1705).");
    return;
  }
  Index_On(key_maker, spec);
  if (ErrorCode() == 0) Set_Index_To(key_maker, spec, 1);
}

}  // namespace dwx
