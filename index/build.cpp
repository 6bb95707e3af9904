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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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
// `counted_nodes`, when set, counts the nodes written instead of ticking the
// screen (a build on a worker thread).
bool WriteTree(SortArray& array, RunStarts& runs, bool known, int L, long S, int fd,
               const std::string& name, long window_bytes, std::atomic<long>* counted_nodes) {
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
      if (counted_nodes != nullptr) {
        counted_nodes->fetch_add(1, std::memory_order_relaxed);
      } else {
        ActivityTick();
        ProgressTick();
      }
    }
    const size_t bytes = static_cast<size_t>(b - a + 1) * S;
    if (!hostio::WriteAt(fd, window.data(), bytes, static_cast<int64_t>(a) * S))
      return Fail(FileErrorCode(errno), "Error writing index file: " + name + ". [Index_On]");
  }
  return true;
}

// The key the index stores for the current record: the key maker's, turned
// for SOUNDEX and DESCENDING.
std::string MadeKey(const KeyMaker& key_maker, const Spec& spec) {
  std::string key = key_maker();
  if (spec.soundex || spec.descending) key = StoredKey(key, spec.soundex, spec.descending);
  return key;
}

// The failure of a key of the wrong length.
Error KeyLengthError(const std::string& name, int L, const std::string& key) {
  Handle shown;
  shown.L = L;
  shown.name = name;
  return Error{kErrKeyLength, KeyLengthMessage(shown, key) + " [Index_On]"};
}

// Sorts the array, filled with every record's key, and writes the tree.
bool SortAndWrite(SortArray& array, int L, long S, int fd, const std::string& name,
                  const BuildOptions& options, std::atomic<long>* counted_nodes) {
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
  return WriteTree(array, runs, known, L, S, fd, name, options.window_bytes, counted_nodes);
}

// Whether n keys of length L sorted in memory would not fit in `free` bytes:
// the sort then pages through its temporary file.
bool Outgrows(int L, long n, long free) {
  return n * SortArray::BytesPerElement(L) + 2L * (L + 7) + kSortMemoryReserve > free;
}

// The page plan of a build alone. Keys that outgrow the free budget are
// sorted in runs of as many pages as it holds beside their order, merged in
// one pass (SortArray::PlanShare); where no such plan fits, and for keys
// that fit, the plan of all that is free (PlanSort).
SortGeometry PlanBuild(int L, long n) {
  const long free = MaxAvail();
  if (Outgrows(L, n, free)) {
    const SortGeometry g = SortArray::PlanShare(L, free, n);
    if (g.per_page > 0) return g;
  }
  return PlanSort(L, free);
}

bool SortBuild(const KeyMaker& key_maker, const Spec& spec, const std::string& name, int L, long S,
               int fd, const BuildOptions& options) {
  const long N = RecCount();
  SortArray array(PlanBuild(L, N), name);
  if (!array.Allocate()) return false;
  for (long r = 1; r <= N; ++r) {
    ReadRecord(r);
    const std::string key = MadeKey(key_maker, spec);
    if (static_cast<int>(key.size()) != L) {
      const Error e = KeyLengthError(name, L, key);
      return Fail(e.code, e.message);
    }
    if (!array.Add(static_cast<int32_t>(r), key)) return false;
  }
  return SortAndWrite(array, L, S, fd, name, options, nullptr);
}

// A run-time error met while a build finishes its file, for the caller to
// raise (code 0: none).
struct RunFailure {
  int code = 0;
  std::string cause;
};

// A node read during the finish; false, with the run-time error, on failure.
bool ReadBack(int fd, const std::string& name, long S, int32_t n, NodeImage* node,
              RunFailure* failure) {
  const int64_t r = hostio::ReadAt(fd, node->b, S, static_cast<int64_t>(n) * S);
  if (r == S) return true;
  *failure = {r < 0 ? FileErrorCode(errno) : kReadPastEnd, "Error reading index file: " + name};
  return false;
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
bool FindEnds(int fd, const std::string& name, long S, long N, Header* header,
              RunFailure* failure) {
  NodeImage n;
  if (!ReadBack(fd, name, S, 1, &n, failure)) return false;
  for (long guard_steps = 0; n.left() > 0 && guard_steps <= N; ++guard_steps)
    if (!ReadBack(fd, name, S, n.left(), &n, failure)) return false;
  header->first = n.recno();
  if (!ReadBack(fd, name, S, 1, &n, failure)) return false;
  for (long guard_steps = 0; n.right() > 0 && guard_steps <= N; ++guard_steps)
    if (!ReadBack(fd, name, S, n.right(), &n, failure)) return false;
  header->last = n.recno();
  return true;
}

// The finish of a file whose tree is written: the header with the tree's
// ends, then the close. False, with the run-time error, on failure.
bool FinishFile(int fd, const std::string& name, long S, long N, Header header,
                RunFailure* failure) {
  if (N > 0 && !FindEnds(fd, name, S, N, &header, failure)) return false;
  std::vector<uint8_t> record(S, 0);
  header.Encode(record.data());
  if (!hostio::WriteAt(fd, record.data(), S, 0)) {
    *failure = {FileErrorCode(errno), "Error writing index file: " + name};
    return false;
  }
  if (!hostio::Close(fd)) {
    *failure = {FileErrorCode(errno), "Error closing index file: " + name};
    return false;
  }
  return true;
}

// Creates the index file and writes its first header (the tree's ends still
// 0). The descriptor, -1 when the file could not be created; `error` is set
// when either step failed (the descriptor of a file whose header failed is
// still returned, to be closed after the failure is recorded).
int CreateIndexFile(const Request& r, long S, Header* header, Error* error) {
  const int fd = hostio::Open(HostPath(r.name), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    *error = Error{FileErrorCode(errno), "Error creating index file: " + r.name};
    return fd;
  }
  header->key_length = static_cast<uint8_t>(r.L);
  header->record_count = static_cast<int32_t>(RecCount());
  std::vector<uint8_t> record(S, 0);
  header->Encode(record.data());
  if (!hostio::WriteAt(fd, record.data(), S, 0))
    *error = Error{FileErrorCode(errno), "Error writing index file: " + r.name};
  return fd;
}

// The node cache's room, lent to builds whose keys outgrow the free budget
// for as long as they sort and write their trees (they read no index), and
// taken back before they return, on every way out. The cache keeps a few
// cells for whatever reads an index meanwhile. A build of several that runs
// its builds in turn holds one loan for all of them (the cache's loans nest).
constexpr long kLoanKeepBytes = 64L * 1024;

class CacheLoan {
 public:
  CacheLoan() = default;
  ~CacheLoan() {
    if (!held_) return;
    // A way out after a failure: the build's own failure is the one reported.
    const FailureCapture capture;
    End();
  }
  CacheLoan(const CacheLoan&) = delete;
  CacheLoan& operator=(const CacheLoan&) = delete;

  // Borrows the room when `wanted`. A write-back that fails leaves the cache
  // as it was: the build goes on without the room, and the cache reports the
  // failure when it next writes those nodes.
  void Begin(bool wanted) {
    if (!wanted) return;
    const FailureCapture capture;
    held_ = LendIndexCacheRoom(kLoanKeepBytes);
  }
  // Gives the room back (once the build's memory is returned); false, with
  // the failure recorded, when that fails.
  bool End() {
    if (!held_) return true;
    held_ = false;
    return TakeBackIndexCacheRoom();
  }

 private:
  bool held_ = false;
};

// Index_On once its checks are passed: false after a failure (recorded).
bool IndexOnChecked(const KeyMaker& key_maker, const Request& r, const BuildOptions& options) {
  Charge handle(kHandleBytes);
  if (!handle.ok())
    return Fail(kErrIndexMemory,
                "Insufficient memory to create index " + r.name + ". [Index_On/MakeIndex]");
  const long S = r.L + kNodeFieldBytes;
  Header header;
  Error created;
  const int fd = CreateIndexFile(r, S, &header, &created);
  FileCloser guard(fd);
  if (created.code != 0) return Fail(created.code, created.message);
  const long N = RecCount();
  if (N <= 1) {
    WriteSmallTree(key_maker, r, N, S, fd);
  } else {
    const long here = RecNo();
    SetIndexBuilding(true);
    const bool ok = SortBuild(key_maker, r.spec, r.name, r.L, S, fd, options);
    SetIndexBuilding(false);
    if (!ok) return false;
    ReadRecord(here);
  }
  RunFailure failure;
  if (!FinishFile(guard.release(), r.name, S, N, header, &failure))
    RunError(failure.code, failure.cause);
  return true;
}

}  // namespace

void IndexOn(const KeyMaker& key_maker, const std::string& spec_text, const BuildOptions& options) {
  ClearError();
  Request r;
  if (!CheckRequest(key_maker, spec_text, &r)) return;
  CacheLoan loan;
  loan.Begin(RecCount() > 1 && Outgrows(r.L, RecCount(), MaxAvail() - kHandleBytes));
  if (!IndexOnChecked(key_maker, r, options)) return;
  loan.End();
}

// --- Several indexes of one table --------------------------------------------
//
// The records are read once, on this thread (the key makers read the table
// layer's record buffers), and each record's keys are handed to one worker
// thread a build, in chunks; a worker adds them to its sort array (whose runs
// are sorted and spilled as they fill), then sorts and writes its tree. Each
// build has its own temporary file and its own share of the memory budget, so
// that what one build does never depends on how far another has got: its
// file is the one Index_On writes, whatever the budget (the sort's outcome
// does not depend on the sizes of its runs). Workers never touch the screen
// or the error value: their ticks are counted and shown from here, and a
// failure is kept (FailureCapture) and recorded here after the join.

namespace {

constexpr long kChunkKeys = 4096;    // keys handed over at a time
constexpr size_t kChunksQueued = 3;  // a worker's backlog before the pass waits
// The builds' temporary files: the first build's is the one every build
// uses (kSortFileName), the others' the names that follow it.
constexpr const char* kSortFileNames[] = {"843~~567.$$$", "843~~568.$$$", "843~~569.$$$",
                                          "843~~570.$$$", "843~~571.$$$", "843~~572.$$$",
                                          "843~~573.$$$", "843~~574.$$$"};
constexpr size_t kMostTogether = sizeof kSortFileNames / sizeof kSortFileNames[0];

// Consecutive records' keys, L bytes each, from record `first` on.
struct Chunk {
  int32_t first = 0;
  long count = 0;
  std::string keys;
};

// One build of several: what it builds, its file and sort, the worker's feed
// and its outcome.
struct Job {
  const KeyMaker* key_maker = nullptr;
  Request r;
  long records = 0;  // the table's
  long S = 0;
  int fd = -1;
  Header header;
  std::unique_ptr<BudgetShare> share;
  std::unique_ptr<SortArray> array;
  std::atomic<long> activity{0};  // the sort's activity ticks
  std::atomic<long> nodes{0};     // nodes written
  std::atomic<bool> failed{false};
  std::thread worker;

  std::mutex m;  // guards the fields below
  std::condition_variable cv;
  std::deque<Chunk> chunks;
  bool closed = false;     // no more chunks
  bool abandoned = false;  // an earlier build failed: no sort, no tree
  bool done = false;       // the worker has finished
  bool ok = false;
  Error error;           // the failure, when not ok
  long stop_record = 0;  // the record read last when it failed

  // This thread's: keys not yet handed over, and whether it is still fed.
  Chunk pending;
  bool live = true;
};

// The worker: adds the keys as they come, then sorts and writes the tree.
void RunJob(Job& job, const BuildOptions& options) {
  FailureCapture capture;
  const int L = job.r.L;
  bool ok = true;
  long stop = 0;
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock<std::mutex> lock(job.m);
      job.cv.wait(lock, [&] { return !job.chunks.empty() || job.closed; });
      if (job.chunks.empty()) break;
      chunk = std::move(job.chunks.front());
      job.chunks.pop_front();
    }
    job.cv.notify_all();
    for (long i = 0; ok && i < chunk.count; ++i) {
      const int32_t recno = chunk.first + static_cast<int32_t>(i);
      if (!job.array->Add(recno, std::string_view(chunk.keys.data() + i * L, L))) {
        ok = false;
        stop = recno;
        job.failed.store(true);
      }
    }
  }
  bool abandoned;
  {
    std::lock_guard<std::mutex> lock(job.m);
    abandoned = job.abandoned;
  }
  if (ok && !abandoned) {
    stop = job.records;
    ok = SortAndWrite(*job.array, L, job.S, job.fd, job.r.name, options, &job.nodes);
  }
  job.array.reset();  // the temporary file goes
  {
    std::lock_guard<std::mutex> lock(job.m);
    job.ok = ok && !abandoned;
    if (!ok) {
      job.error = capture.last();
      job.stop_record = stop;
    }
    job.done = true;
  }
  job.cv.notify_all();
}

// Ends a job's feed; `abandon`: its result is not wanted.
void CloseFeed(Job& job, bool abandon) {
  {
    std::lock_guard<std::mutex> lock(job.m);
    job.closed = true;
    if (abandon) job.abandoned = true;
  }
  job.cv.notify_all();
  job.live = false;
}

void HandOver(Job& job) {
  if (job.pending.count == 0) return;
  {
    std::unique_lock<std::mutex> lock(job.m);
    job.cv.wait(lock, [&] { return job.chunks.size() < kChunksQueued; });
    job.chunks.push_back(std::move(job.pending));
  }
  job.cv.notify_all();
  job.pending = Chunk{};
}

// Shows, from this thread, the activity the workers have counted since the
// last look.
class TickRelay {
 public:
  explicit TickRelay(const std::vector<std::unique_ptr<Job>>& jobs)
      : jobs_(jobs), activity_(jobs.size(), 0), nodes_(jobs.size(), 0) {}
  void Activity() {
    for (size_t k = 0; k < jobs_.size(); ++k) {
      const long now = jobs_[k]->activity.load(std::memory_order_relaxed);
      if (now != activity_[k]) ActivityTick();
      activity_[k] = now;
    }
  }
  // The nodes build k has written since the last look, each a tick of the
  // bar, as its own build shows them.
  void Nodes(size_t k) {
    const long now = jobs_[k]->nodes.load(std::memory_order_relaxed);
    if (now != nodes_[k]) ActivityTick();
    for (; nodes_[k] < now; ++nodes_[k]) ProgressTick();
  }

 private:
  const std::vector<std::unique_ptr<Job>>& jobs_;
  std::vector<long> activity_, nodes_;
};

// The builds' memory: each one's handle and share, taken from the budget for
// as long as the builds run.
class SharedBudget {
 public:
  SharedBudget() = default;
  SharedBudget(const SharedBudget&) = delete;
  SharedBudget& operator=(const SharedBudget&) = delete;
  ~SharedBudget() { Return(); }
  bool Take(long bytes) {
    if (!MemCharge(bytes)) return false;
    charged_ += bytes;
    return true;
  }
  void Return() {
    if (charged_ > 0) MemRelease(charged_);
    charged_ = 0;
  }

 private:
  long charged_ = 0;
};

// Closes and erases the files of the jobs from `first` on: files the builds
// one after another would not have made.
void EraseFrom(std::vector<std::unique_ptr<Job>>& jobs, size_t first) {
  for (size_t k = first; k < jobs.size(); ++k) {
    Job& job = *jobs[k];
    if (job.fd < 0) continue;
    hostio::Close(job.fd);
    job.fd = -1;
    hostio::Erase(HostPath(job.r.name));
  }
}

// The builds one after another, each as Index_On; the first failure ends them.
void IndexOnInTurn(const std::vector<IndexBuild>& builds, const std::function<void(size_t)>& next,
                   const BuildOptions& options) {
  for (size_t k = 0; k < builds.size(); ++k) {
    if (next) next(k);
    IndexOn(builds[k].key_maker, builds[k].spec, options);
    if (ErrorCode() != 0) return;
  }
}

bool Sound(Job& job) {
  std::lock_guard<std::mutex> lock(job.m);
  return job.fd >= 0 && job.ok && job.error.code == 0;
}

}  // namespace

void IndexOnSeveral(const std::vector<IndexBuild>& builds, const std::function<void(size_t)>& next,
                    const BuildOptions& options) {
  ClearError();
  if (options.together != nullptr) *options.together = false;
  const size_t n = builds.size();
  const long N = TableOpen() ? RecCount() : 0;
  if (n < 2 || n > kMostTogether || N < 2 || !options.threads || hostio::CallsWatched())
    return IndexOnInTurn(builds, next, options);
  // Every check a build makes before it starts is made here for all of them
  // (no build changes what another's checks find), their failures kept, not
  // recorded; where one fails, the builds run one after another and report
  // it as Index_On does, after the builds before it.
  CacheLoan loan;  // (given back after the builds' memory)
  std::vector<std::unique_ptr<Job>> jobs;
  for (const IndexBuild& b : builds) {
    auto job = std::make_unique<Job>();
    job->key_maker = &b.key_maker;
    bool checked;
    {
      const FailureCapture capture;
      checked = CheckRequest(b.key_maker, b.spec, &job->r);
    }
    if (!checked) return IndexOnInTurn(builds, next, options);
    job->S = job->r.L + kNodeFieldBytes;
    job->records = N;
    jobs.push_back(std::move(job));
  }
  // Keys that outgrow the free budget borrow the node cache's room.
  long wanted = 0;
  for (const auto& job : jobs) wanted += N * SortArray::BytesPerElement(job->r.L);
  loan.Begin(wanted > MaxAvail() - static_cast<long>(n) * kHandleBytes);
  // Each build's share of what is free beside the handles, if it holds the
  // build's pages; else one after another, each with all of it.
  SharedBudget budget;
  auto in_turn = [&] {
    jobs.clear();
    budget.Return();
    IndexOnInTurn(builds, next, options);
    if (ErrorCode() == 0) loan.End();
  };
  // A build's merge reads as many elements at a time as its share holds
  // squared over its bytes an element (the element and its entry in the
  // order of a run): the shares follow those bytes, so that the builds'
  // merges take about as long.
  const long free = MaxAvail() - static_cast<long>(n) * kHandleBytes;
  long weights = 0;
  for (const auto& job : jobs) weights += SortArray::BytesPerElement(job->r.L);
  for (size_t k = 0; k < n; ++k) {
    Job& job = *jobs[k];
    const long weight = SortArray::BytesPerElement(job.r.L);
    const long share = weights > 0 && free > 0 ? free / weights * weight : 0;
    const SortGeometry g = SortArray::PlanShare(job.r.L, share, N);
    const long pages = static_cast<long>(g.buffers) * g.page_bytes + 2L * g.element;
    if (share <= 0 || g.per_page <= 0 || pages > share || !budget.Take(kHandleBytes) ||
        !budget.Take(share))
      return in_turn();
    job.share = std::make_unique<BudgetShare>(share);
    job.array = std::make_unique<SortArray>(g, job.r.name, kSortFileNames[k], job.share.get(),
                                            Ticks(&job.activity));
    bool allocated;
    {
      const FailureCapture capture;
      allocated = job.array->Allocate();
    }
    if (!allocated) return in_turn();
  }
  // The trees are written at the same time: each build's window is its
  // share of the one a build alone writes through.
  BuildOptions each = options;
  each.window_bytes = std::max(1L, options.window_bytes / static_cast<long>(n));
  // The threads, before any file is made: where one cannot be had, the
  // builds run one after another.
  for (size_t k = 0; k < n; ++k) {
    try {
      jobs[k]->worker = std::thread(RunJob, std::ref(*jobs[k]), std::cref(each));
    } catch (const std::system_error&) {
      for (size_t j = 0; j < k; ++j) {
        CloseFeed(*jobs[j], true);
        jobs[j]->worker.join();
      }
      return in_turn();
    }
  }
  if (options.together != nullptr) *options.together = true;
  const long here = RecNo();
  // Builds k + 1 .. are not wanted once build k has failed.
  auto abandon_after = [&](size_t k) {
    for (size_t j = k + 1; j < n; ++j)
      if (jobs[j]->live) CloseFeed(*jobs[j], true);
  };
  // The files, in the builds' order; one that cannot be made fails its build.
  for (size_t k = 0; k < n; ++k) {
    Job& job = *jobs[k];
    Error created;
    job.fd = CreateIndexFile(job.r, job.S, &job.header, &created);
    if (created.code == 0) continue;
    if (job.fd >= 0) hostio::Close(job.fd);
    job.fd = -1;
    {
      std::lock_guard<std::mutex> lock(job.m);
      job.error = created;
      job.stop_record = here;
    }
    CloseFeed(job, true);
    abandon_after(k);
    break;
  }
  TickRelay relay(jobs);
  if (next) next(0);
  SetIndexBuilding(true);
  // The pass: every live build's key of each record. A key of the wrong
  // length fails its build there.
  for (long r = 1; r <= N; ++r) {
    if (std::none_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->live; })) break;
    ReadRecord(r);
    for (size_t k = 0; k < n; ++k) {
      Job& job = *jobs[k];
      if (!job.live) continue;
      const std::string key = MadeKey(*job.key_maker, job.r.spec);
      if (static_cast<int>(key.size()) != job.r.L) {
        {
          std::lock_guard<std::mutex> lock(job.m);
          job.error = KeyLengthError(job.r.name, job.r.L, key);
          job.stop_record = r;
        }
        CloseFeed(job, true);
        abandon_after(k);
        continue;
      }
      if (job.pending.count == 0) {
        job.pending.first = static_cast<int32_t>(r);
        job.pending.keys.reserve(static_cast<size_t>(kChunkKeys) * job.r.L);
      }
      job.pending.keys += key;
      if (++job.pending.count == kChunkKeys) {
        HandOver(job);
        relay.Activity();
        if (job.failed.load()) {
          CloseFeed(job, false);
          abandon_after(k);
        }
      }
    }
  }
  for (auto& job : jobs) {
    if (!job->live) continue;
    HandOver(*job);
    CloseFeed(*job, false);
  }
  // The builds' captions in turn, each shown while its tree is written; the
  // bar of a build after the first takes the ticks of its keys at once.
  for (size_t k = 0; k < n; ++k) {
    Job& job = *jobs[k];
    {
      std::lock_guard<std::mutex> lock(job.m);
      if (job.abandoned && job.error.code == 0) continue;
    }
    if (k > 0) {
      if (next) next(k);
      SetIndexBuilding(true);
      for (long r = 1; r <= N; ++r) ProgressTick();
    }
    for (bool done = job.fd < 0; !done;) {
      {
        std::unique_lock<std::mutex> lock(job.m);
        done = job.cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return job.done; });
      }
      relay.Activity();
      relay.Nodes(k);
    }
    if (!Sound(job)) {
      abandon_after(k);
      break;
    }
  }
  for (auto& job : jobs) job->worker.join();
  SetIndexBuilding(false);
  // The outcome, in the builds' order: each sound build's file is finished;
  // the first that failed is reported, and the files after it are erased.
  for (size_t k = 0; k < n; ++k) {
    Job& job = *jobs[k];
    if (Sound(job)) {
      RunFailure failure;
      const int fd = job.fd;
      job.fd = -1;
      if (!FinishFile(fd, job.r.name, job.S, N, job.header, &failure)) {
        EraseFrom(jobs, k + 1);
        RunError(failure.code, failure.cause);
      }
      continue;
    }
    if (job.fd >= 0) hostio::Close(job.fd);
    job.fd = -1;
    EraseFrom(jobs, k + 1);
    const Error error = job.error;
    const long stop = job.stop_record;
    jobs.clear();
    budget.Return();
    ReadRecord(stop);
    Fail(error.code, error.message);
    return;
  }
  ReadRecord(here);
  jobs.clear();
  budget.Return();
  loan.End();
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

namespace dwx {

void Index_On_Several(const std::vector<IndexBuild>& builds,
                      const std::function<void(size_t)>& next) {
  ind::IndexOnSeveral(builds, next, {});
}

}  // namespace dwx
