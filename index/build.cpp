// Index_On: one key per record, sorted into the paged quicksort's order
// (sort.h), written as a tree whose node 1 holds the middle key.
//
// Node numbering: node 1 is the root; each node, when written, takes the next
// free numbers for its left child and then its right child, and its left
// subtree is written completely before its right subtree. A run of equal keys
// starts at its node and continues down its right subtree.
#include "index/build.h"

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

// Where each run of equal keys starts in the sorted sequence, in a bit a
// sequence number (set where a run starts) and the run start of the first
// element of every 64, so the start of any element's run is found at once.
class RunStarts {
 public:
  explicit RunStarts(long n) {
    bits_.assign(static_cast<size_t>((n + 63) / 64), 0);
    block_.assign(bits_.size(), 0);
  }
  // Element k (0-based, added in order) starts a run, or continues the one
  // before it.
  void Add(long k, bool starts) {
    if (starts) {
      bits_[k >> 6] |= uint64_t{1} << (k & 63);
      current_ = k;
    }
    if ((k & 63) == 0) block_[k >> 6] = static_cast<int32_t>(current_);
  }
  // The first element (0-based) of element k's run.
  long Start(long k) const {
    const uint64_t upto = bits_[k >> 6] & (~uint64_t{0} >> (63 - (k & 63)));
    if (upto == 0) return block_[k >> 6];
    return (k & ~63L) + (63 - __builtin_clzll(upto));
  }

 private:
  std::vector<uint64_t> bits_;
  std::vector<int32_t> block_;
  long current_ = 0;
};

// Writes the tree of the sorted sequence into the file. The shape follows
// from the sequence and where equal neighbours are alone: a node over
// sequence numbers low..high takes the middle one, moved back to the start of
// its run of equal keys but not below low, and hands out the next numbers to
// its left and then its right child; the numbers a subtree hands out are
// consecutive, high - low of them, so a window's pass over the shape skips
// every subtree that hands out none of its numbers. Each window's keys are
// then read from the sorted array a block of it at a time.
// The nodes are written a window of consecutive node numbers at a time (at
// most window_bytes of them), in file order, so neither the keys nor the file
// are ever held whole.
// `runs` holds the run starts already where the sort's merge showed them the
// whole sequence (known), else they are found here in a pass over it.
bool WriteTree(SortArray& array, RunStarts& runs, bool known, int L, long S, int fd,
               const std::string& name, long window_bytes) {
  const long N = array.size();
  if (!known) {
    runs = RunStarts(N);
    std::vector<uint8_t> previous(L);
    for (long k = 0; k < N; ++k) {
      const uint8_t* e = array.Sorted(k);
      if (e == nullptr) return false;
      runs.Add(k, k == 0 || std::memcmp(previous.data(), SortElementKey(e), L) != 0);
      std::memcpy(previous.data(), SortElementKey(e), L);
    }
  }
  struct Task {
    long low, high;  // 1-based sequence numbers
    int32_t node, parent;
  };
  struct Need {
    int32_t seq;
    int32_t slot;
  };
  const long per_window = std::max(1L, std::min(N, window_bytes / S));
  std::vector<uint8_t> window(static_cast<size_t>(per_window) * S);
  std::vector<Need> needs, ordered;
  needs.reserve(per_window);
  const long block = array.block_elements();
  const long blocks = (N + block - 1) / block;
  std::vector<long> counts;
  std::vector<Task> stack;
  for (long a = 1; a <= N; a += per_window) {
    const long b = std::min(N, a + per_window - 1);
    std::fill(window.begin(), window.end(), 0);
    needs.clear();
    stack.assign(1, Task{1, N, 1, 0});
    long counter = 1;
    while (!stack.empty()) {
      const Task t = stack.back();
      stack.pop_back();
      if (t.low > t.high) continue;
      const bool here = t.node >= a && t.node <= b;
      if (!here && (counter + 1 > b || counter + (t.high - t.low) < a)) {
        counter += t.high - t.low;
        continue;
      }
      long m = (t.low + t.high) / 2;
      m = std::max(t.low, runs.Start(m - 1) + 1);
      const int32_t left = m - 1 < t.low ? 0 : static_cast<int32_t>(++counter);
      const int32_t right = m + 1 > t.high ? 0 : static_cast<int32_t>(++counter);
      if (here) {
        const NodeWriter node(window.data() + (t.node - a) * S);
        node.set_own(t.node);
        node.set_right(right);
        node.set_left(left);
        node.set_parent(t.parent);
        node.set_key_length(static_cast<uint8_t>(L));
        needs.push_back({static_cast<int32_t>(m), static_cast<int32_t>(t.node - a)});
      }
      stack.push_back({m + 1, t.high, right, t.node});
      stack.push_back({t.low, m - 1, left, t.node});
    }
    // In the order of the blocks of the sorted sequence they lie in, so
    // that each block is read once a window (a counting sort: the order
    // within a block does not matter).
    counts.assign(static_cast<size_t>(blocks) + 1, 0);
    for (const Need& need : needs) ++counts[(need.seq - 1) / block + 1];
    for (long k = 1; k <= blocks; ++k) counts[k] += counts[k - 1];
    ordered.resize(needs.size());
    for (const Need& need : needs) ordered[counts[(need.seq - 1) / block]++] = need;
    for (const Need& need : ordered) {
      const uint8_t* e = array.Sorted(need.seq - 1);
      if (e == nullptr) return false;
      const NodeWriter node(window.data() + need.slot * S);
      node.set_recno(SortElementRecno(e));
      std::memcpy(node.key_bytes(), SortElementKey(e), L);
      ActivityTick();
      ProgressTick();
    }
    const size_t bytes = static_cast<size_t>(b - a + 1) * S;
    if (!hostio::WriteAt(fd, window.data(), bytes, static_cast<int64_t>(a) * S))
      return Fail(FileErrorCode(errno), "Error writing index file: " + name + ". [Index_On]");
  }
  return true;
}

bool SortBuild(const KeyMaker& key_maker, const Spec& spec, const std::string& name, int L, long S,
               int fd, const BuildOptions& options) {
  const long N = RecCount();
  SortArray array(PlanSort(L, MaxAvail()), name);
  if (!array.Allocate()) return false;
  for (long r = 1; r <= N; ++r) {
    ReadRecord(r);
    std::string key = key_maker();
    if (spec.soundex || spec.descending) key = StoredKey(key, spec.soundex, spec.descending);
    if (static_cast<int>(key.size()) != L) {
      Handle shown;
      shown.L = L;
      shown.name = name;
      return Fail(kErrKeyLength, KeyLengthMessage(shown, key) + " [Index_On]");
    }
    if (!array.Add(static_cast<int32_t>(r), key)) return false;
  }
  // A merge shows the sequence as it makes it: the run starts come from it
  // without a pass over the sequence in the file.
  RunStarts runs(array.size());
  std::vector<uint8_t> previous(L);
  const SortArray::Watch watch = [&](long k, const uint8_t* e) {
    if (k == 0) runs = RunStarts(array.size());  // a merge begun afresh
    runs.Add(k, k == 0 || std::memcmp(previous.data(), SortElementKey(e), L) != 0);
    std::memcpy(previous.data(), SortElementKey(e), L);
  };
  const bool sorted = array.Sort(
      options.fast_sort ? SortArray::Method::kFast : SortArray::Method::kQuicksort, &watch);
  if (options.sort_path != nullptr) *options.sort_path = array.path();
  if (!sorted) return false;
  const bool known = array.path() == SortArray::Path::kMerged && array.shown() == array.size();
  return WriteTree(array, runs, known, L, S, fd, name, options.window_bytes);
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

namespace {

// What a build is asked for.
struct Request {
  Spec spec;
  std::string name;         // the index's full name
  int L = 0;                // key length
  std::string current_key;  // the current record's key (not for SOUNDEX)
};

// The checks before a build, in the order their failures are reported: a
// file name, a table open, the file not open anywhere, a key maker, a key
// length of 1 to 100 (the current record's key's, or the phonetic code's).
// False after the one that failed is reported.
bool CheckRequest(const KeyMaker& key_maker, const std::string& spec_text, Request* r) {
  if (RTrim(spec_text).empty())
    return Fail(kErrBadArgument, "Index filename not specified. [Index_On/MakeIndex]");
  r->spec = ParseSpec(spec_text);
  r->name = FullIndexName(r->spec.name);
  if (!TableOpen())
    return Fail(kErrNoDatabase,
                "Database not open attempting to index to " + r->name + ". [Index_On/MakeIndex]");
  if (OpenAnywhere(r->name)) return Fail(kErrIndexBuilding, r->name + "  [MakeIndex/INDEX_ON]");
  if (!key_maker)
    return Fail(kErrBadArgument, "Attempt to index with NIL KeyMaker. [Index_On/MakeIndex]");
  r->L = kSoundexLength;
  if (!r->spec.soundex) {
    r->current_key = key_maker();
    r->L = static_cast<int>(r->current_key.size());
  }
  if (r->L < 1 || r->L > kMaxKeyLength)
    return Fail(kErrBadArgument, "Key length " + std::to_string(r->L) +
                                     " not supported for index " + r->name +
                                     ". [Index_On/MakeIndex]");
  return true;
}

// The tree of a table of no record or one: node 1, holding record 1's key
// when there is one.
void WriteSmallTree(const KeyMaker& key_maker, const Request& r, long N, long S, int fd) {
  NodeImage node;
  node.set_own(1);
  node.set_key_length(static_cast<uint8_t>(r.L));
  if (N == 1) {
    std::string raw = r.current_key;
    if (r.spec.soundex || RecNo() != 1) {
      const long here = RecNo();
      if (here != 1) ReadRecord(1);
      raw = key_maker();
      if (here != 1) ReadRecord(here);
    }
    std::string key = StoredKey(raw, r.spec.soundex, r.spec.descending);
    key.resize(r.L, '\0');
    node.set_recno(1);
    node.set_key(key);
  }
  if (!hostio::WriteAt(fd, node.b, S, S))
    RunError(FileErrorCode(errno), "Error writing index file: " + r.name);
}

// The header's first and last record: the ends of the written tree, walked
// from the root.
void FindEnds(int fd, const std::string& name, long S, long N, Header* header) {
  NodeImage n = ReadBack(fd, name, S, 1);
  for (long guard_steps = 0; n.left() > 0 && guard_steps <= N; ++guard_steps)
    n = ReadBack(fd, name, S, n.left());
  header->first = n.recno();
  n = ReadBack(fd, name, S, 1);
  for (long guard_steps = 0; n.right() > 0 && guard_steps <= N; ++guard_steps)
    n = ReadBack(fd, name, S, n.right());
  header->last = n.recno();
}

}  // namespace

void IndexOn(const KeyMaker& key_maker, const std::string& spec_text, const BuildOptions& options) {
  ClearError();
  Request r;
  if (!CheckRequest(key_maker, spec_text, &r)) return;
  Charge handle(kHandleBytes);
  if (!handle.ok()) {
    Fail(kErrIndexMemory,
         "Insufficient memory to create index " + r.name + ". [Index_On/MakeIndex]");
    return;
  }
  const long S = r.L + kNodeFieldBytes;
  const int fd = hostio::Open(HostPath(r.name), O_RDWR | O_CREAT | O_TRUNC, 0644);
  FileCloser guard(fd);
  if (fd < 0) {
    Fail(FileErrorCode(errno), "Error creating index file: " + r.name);
    return;
  }
  Header header;
  header.key_length = static_cast<uint8_t>(r.L);
  header.record_count = static_cast<int32_t>(RecCount());
  std::vector<uint8_t> record(S, 0);
  header.Encode(record.data());
  if (!hostio::WriteAt(fd, record.data(), S, 0)) {
    Fail(FileErrorCode(errno), "Error writing index file: " + r.name);
    return;
  }
  const long N = RecCount();
  if (N <= 1) {
    WriteSmallTree(key_maker, r, N, S, fd);
  } else {
    const long here = RecNo();
    SetIndexBuilding(true);
    const bool ok = SortBuild(key_maker, r.spec, r.name, r.L, S, fd, options);
    SetIndexBuilding(false);
    if (!ok) return;
    ReadRecord(here);
  }
  if (N > 0) FindEnds(fd, r.name, S, N, &header);
  header.Encode(record.data());
  if (!hostio::WriteAt(fd, record.data(), S, 0))
    RunError(FileErrorCode(errno), "Error writing index file: " + r.name);
  if (!hostio::Close(guard.release()))
    RunError(FileErrorCode(errno), "Error closing index file: " + r.name);
}

}  // namespace ind

void Index_On(const KeyMaker& key_maker, const std::string& spec) {
  ind::IndexOn(key_maker, spec, {});
}

void Index_On_Open(const KeyMaker& key_maker, const std::string& spec) {
  CloseAreaIndexes(CurrentArea());
  ClearError();
  if (ind::CurrentAreaState().active[1] != nullptr) {
    Fail(ind::kErrInternal, "Internal error: IND pointer already allocated (L1705).");
    return;
  }
  Index_On(key_maker, spec);
  if (ErrorCode() == 0) Set_Index_To(key_maker, spec, 1);
}

}  // namespace dwx
