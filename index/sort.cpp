#include "index/sort.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "index/engine.h"
#include "index/format.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/screen.h"

namespace dwx::ind {

SortGeometry PlanSort(int key_length, long largest_block, long cap) {
  SortGeometry g;
  g.element = key_length + 7;
  g.memory = largest_block - 2L * g.element - kSortMemoryReserve;
  if (g.memory > cap) g.memory = cap;
  g.buffers = static_cast<int>(g.memory / 65536) + 1;
  if (g.buffers < 3) g.buffers = 3;
  g.records = (g.memory / kSortFileRecord) / g.buffers;
  if (g.records > 20) g.records -= g.records % 4;
  while (g.records * kSortFileRecord > kMaxPageBytes) g.records -= 4;
  g.page_bytes = g.records * kSortFileRecord;
  g.per_page = g.page_bytes > 0 ? g.page_bytes / g.element : 0;
  return g;
}

void Ticks::Activity() const {
  if (counted_ != nullptr) {
    counted_->fetch_add(1, std::memory_order_relaxed);
  } else {
    ActivityTick();
  }
}

long SortArray::BytesPerElement(int key_length) {
  return key_length + 7 + static_cast<long>(sizeof(Entry));
}

namespace {

// The largest slice (in elements) of which the regions (each holding
// caps[i] elements) give `count` between them; 0 when none does.
long SliceElements(const std::vector<long>& caps, long count) {
  long total = 0;
  for (const long c : caps) total += c;
  long low = 0, high = count > 0 ? total / count : 0;
  while (low < high) {
    const long mid = (low + high + 1) / 2;
    long slices = 0;
    for (const long c : caps) slices += c / mid;
    if (slices >= count) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

// The slices a merge of `runs` runs gives its output: about the square root
// of the runs' count, at least one.
long OutputSlices(long runs) {
  long k = 1;
  while ((k + 1) * (k + 1) <= runs) ++k;
  return k;
}

}  // namespace

SortGeometry SortArray::PlanShare(int key_length, long share, long elements) {
  SortGeometry best;
  long best_slice = 0;
  // The pages take from a sixteenth of the share to all of it; the rest is
  // the room for a run's order (as StartRuns and SortSpilled reckon it),
  // which the merge then reads the runs into beside the pages.
  for (long sixteenths = 1; sixteenths <= 16; ++sixteenths) {
    const SortGeometry g = PlanSort(key_length, share / 16 * sixteenths, kShareMemoryCap);
    if (g.per_page <= 0) continue;
    const long pages = static_cast<long>(g.buffers) * g.page_bytes + 2L * g.element;
    if (pages > share) continue;
    const long P = g.per_page;
    if (elements <= static_cast<long>(g.buffers) * P) {
      // In memory: the order of every element, else the quicksort in place.
      if (share - pages - kSortMemoryReserve >= elements * static_cast<long>(sizeof(Entry)))
        return g;
      continue;
    }
    const long run_pages =
        std::min<long>(g.buffers - 1, (share - pages - kSortMemoryReserve) /
                                          (P * static_cast<long>(sizeof(Entry))));
    if (run_pages < 1) continue;
    const long runs = (elements + run_pages * P - 1) / (run_pages * P);
    std::vector<long> caps(static_cast<size_t>(g.buffers), P);
    caps.push_back(run_pages * P * static_cast<long>(sizeof(Entry)) / g.element);
    const long slice = SliceElements(caps, runs + OutputSlices(runs));
    if (slice > best_slice) {
      best = g;
      best_slice = slice;
    }
  }
  return best;
}

SortArray::SortArray(const SortGeometry& g, std::string index_name)
    : SortArray(g, std::move(index_name), kSortFileName, nullptr, Ticks()) {}

SortArray::SortArray(const SortGeometry& g, std::string index_name, const std::string& sort_file,
                     BudgetShare* share, Ticks ticks)
    : g_(g),
      name_(std::move(index_name)),
      sort_path_(HostPath(sort_file)),
      share_(share),
      ticks_(ticks),
      key_length_(g.element - 7) {}

long SortArray::Available() const {
  return share_ != nullptr ? share_->Avail() : MaxAvail();
}

bool SortArray::Charge(long bytes) {
  return share_ != nullptr ? share_->Charge(bytes) : MemCharge(bytes);
}

void SortArray::Uncharge(long bytes) {
  if (share_ != nullptr) {
    share_->Release(bytes);
  } else {
    MemRelease(bytes);
  }
}

SortArray::~SortArray() {
  Release();
}

void SortArray::Release() {
  ReleaseOrder();
  if (fd_ >= 0) {
    // The temporary file goes whatever happens; failures are of no concern.
    hostio::Close(fd_);
    fd_ = -1;
    hostio::Erase(sort_path_);
  }
  if (charged_) {
    Uncharge(static_cast<long>(g_.buffers) * g_.page_bytes + 2L * g_.element);
    charged_ = false;
  }
  pages_.clear();
}

bool SortArray::Allocate() {
  if (g_.per_page <= 0)
    return Fail(kErrIndexMemory, "Insufficient memory to sort keys: [Index_On]");
  const long bytes = static_cast<long>(g_.buffers) * g_.page_bytes + 2L * g_.element;
  if (!Charge(bytes)) return Fail(kErrIndexMemory, "Insufficient memory to sort keys: " + name_);
  charged_ = true;
  pivot_.assign(g_.element, 0);
  swap_.assign(g_.element, 0);
  pages_.assign(g_.buffers, std::vector<uint8_t>(g_.page_bytes, 0));
  held_.assign(g_.buffers, -1);
  modified_.assign(g_.buffers, false);
  where_.clear();
  return true;
}

bool SortArray::WritePage(int buffer, long page, const uint8_t* data) {
  const off_t at = static_cast<off_t>(page) * g_.page_bytes;
  if (at < 0) return Fail(FileErrorCode(errno), "Error reading sort page.  [Index_On]");
  if (!hostio::WriteAt(fd_, data, g_.page_bytes, at))
    return Fail(FileErrorCode(errno), "Write error - disk full. [Index_On]");
  if (buffer >= 0) modified_[buffer] = false;
  return true;
}

bool SortArray::ReadPage(int buffer, long page) {
  const off_t at = static_cast<off_t>(page) * g_.page_bytes;
  const int64_t n = hostio::ReadAt(fd_, pages_[buffer].data(), g_.page_bytes, at);
  if (n < 0) return Fail(FileErrorCode(errno), "Error reading sort page. [Index_On]");
  if (n != g_.page_bytes) return Fail(kErrSortPageRead, "Error reading sort page. [Index_On]");
  return true;
}

bool SortArray::Add(int32_t recno, std::string_view stored_key) {
  const long page = count_ / g_.per_page;
  const long slot = count_ % g_.per_page;
  const int last = g_.buffers - 1;
  if (slot == 0) {
    where_.push_back(-1);
    if (presort_) {
      if (page - run_base_ == run_pages_) {
        if (!FlushRun(run_pages_ * g_.per_page)) return false;
        run_base_ = page;
      }
    } else if (page == g_.buffers && StartRuns()) {
      if (failed_) return false;
    } else if (page < g_.buffers) {
      held_[page] = page;
      where_[page] = static_cast<int>(page);
    } else if (page == g_.buffers) {
      fd_ = hostio::Open(sort_path_, O_RDWR | O_CREAT | O_TRUNC, 0644);
      if (fd_ < 0) return Fail(FileErrorCode(errno), "Failure sorting keys. [Index_On]");
      // Pages 0..B-2 stay in their buffers; they are written from any memory
      // only to give the file its length.
      const std::vector<uint8_t> filler(g_.page_bytes, 0);
      for (long p = 0; p < last; ++p)
        if (!WritePage(-1, p, filler.data())) return false;
      if (!WritePage(last, last, pages_[last].data())) return false;
      where_[last] = -1;
      held_[last] = page;
      where_[page] = last;
    } else {
      if (!WritePage(last, held_[last], pages_[last].data())) return false;
      where_[held_[last]] = -1;
      held_[last] = page;
      where_[page] = last;
    }
  }
  const long buffer = presort_ ? page - run_base_ : where_[page];
  uint8_t* e = pages_[buffer].data() + slot * g_.element;
  PutI32(e + kSortRecno, recno);
  e[kSortKeyLength] = static_cast<uint8_t>(key_length_ + 2);
  std::memcpy(e + kSortKey, stored_key.data(), key_length_);
  e[kSortKey + key_length_] = static_cast<uint8_t>((recno >> 8) & 0xFF);
  e[kSortKey + key_length_ + 1] = static_cast<uint8_t>(recno & 0xFF);
  ++count_;
  return true;
}

// Page residency: the victim is the lowest-numbered buffer holding neither of
// the two other pages in use at this step; a modified victim is written back.
bool SortArray::Fetch(long page, long avoid_a, long avoid_b, int* buffer) {
  int victim = -1;
  for (int k = 0; k < g_.buffers; ++k) {
    if (held_[k] >= 0 && (held_[k] == avoid_a || held_[k] == avoid_b)) continue;
    victim = k;
    break;
  }
  if (victim < 0) return Fail(kErrInternal, "Internal error: no sort page buffer free. [Index_On]");
  if (held_[victim] >= 0) {
    if (modified_[victim] && !WritePage(victim, held_[victim], pages_[victim].data())) return false;
    where_[held_[victim]] = -1;
    held_[victim] = -1;
  }
  if (!ReadPage(victim, page)) return false;
  held_[victim] = page;
  where_[page] = victim;
  modified_[victim] = false;
  *buffer = victim;
  return true;
}

uint8_t* SortArray::Element(long n, long avoid_a, long avoid_b) {
  const long page = n / g_.per_page;
  int buffer = where_[page];
  if (buffer < 0 && !Fetch(page, avoid_a, avoid_b, &buffer)) {
    failed_ = true;
    return nullptr;
  }
  return pages_[buffer].data() + (n % g_.per_page) * g_.element;
}

bool SortArray::Less(const uint8_t* a, const uint8_t* b) const {
  const std::string_view ka(reinterpret_cast<const char*>(a + kSortKey), a[kSortKeyLength]);
  const std::string_view kb(reinterpret_cast<const char*>(b + kSortKey), b[kSortKeyLength]);
  return CompareKeys(ka, kb) < 0;
}

// Hoare partitioning around a copied pivot; the larger part is stacked and
// the smaller one kept in the loop. The stack grows as needed, so any record
// count sorts; the sequence of swaps is that of a fixed 20-entry stack
// whenever that would have sufficed.
bool SortArray::Quicksort() {
  path_ = Path::kQuicksort;
  if (count_ < 2) return true;
  for (int k = 0; k < g_.buffers; ++k)
    if (held_[k] >= 0) modified_[k] = true;
  const long P = g_.per_page;
  std::vector<std::pair<long, long>> stack;
  stack.emplace_back(0, count_ - 1);
  max_stack_ = 1;
  while (!stack.empty()) {
    auto [l, r] = stack.back();
    stack.pop_back();
    do {
      long i = l;
      long j = r;
      const long mid = (i + j) >> 1;
      const long pivot_page = mid / P;
      const uint8_t* pm = Element(mid, i / P, j / P);
      if (pm == nullptr) return false;
      std::memcpy(pivot_.data(), pm, g_.element);
      do {
        ticks_.Activity();
        for (;;) {
          const uint8_t* e = Element(i, pivot_page, j / P);
          if (e == nullptr) return false;
          if (!Less(e, pivot_.data())) break;
          ++i;
        }
        for (;;) {
          const uint8_t* e = Element(j, pivot_page, i / P);
          if (e == nullptr) return false;
          if (!Less(pivot_.data(), e)) break;
          --j;
        }
        if (i <= j) {
          if (i != j) {
            uint8_t* ei = Element(i, pivot_page, j / P);
            if (ei == nullptr) return false;
            uint8_t* ej = Element(j, pivot_page, i / P);
            if (ej == nullptr) return false;
            std::memcpy(swap_.data(), ei, g_.element);
            std::memcpy(ei, ej, g_.element);
            std::memcpy(ej, swap_.data(), g_.element);
            modified_[where_[i / P]] = true;
            modified_[where_[j / P]] = true;
          }
          ++i;
          --j;
        }
      } while (i <= j);
      if (j - l < r - i) {
        if (i < r) stack.emplace_back(i, r);
        r = j;
      } else {
        if (l < j) stack.emplace_back(l, j);
        l = i;
      }
      if (stack.size() > max_stack_) max_stack_ = stack.size();
    } while (l < r);
  }
  return true;
}

const uint8_t* SortArray::Sorted(long n) {
  switch (path_) {
    case Path::kInMemory:
      return Resident(order_[n].at);
    case Path::kMerged:
      return MergedElement(n);
    default: {
      const long last_page = (count_ - 1) / g_.per_page;
      return Element(n, last_page, last_page);
    }
  }
}

bool SortArray::ReadAll(std::vector<int32_t>& recnos, std::string& keys) {
  recnos.resize(count_);
  keys.resize(static_cast<size_t>(count_) * key_length_);
  for (long n = 0; n < count_; ++n) {
    const uint8_t* e = Sorted(n);
    if (e == nullptr) return false;
    recnos[n] = SortElementRecno(e);
    std::memcpy(keys.data() + static_cast<size_t>(n) * key_length_, SortElementKey(e), key_length_);
  }
  return true;
}

// --- the fast path ----------------------------------------------------------

namespace {

// Bytes depth .. depth + 7 of a sort key of `length` bytes as a big-endian
// number, zero past the key's end, so that numbers compare as the bytes do.
uint64_t KeyWord(const uint8_t* key, int length, int depth) {
  uint64_t w = 0;
  const int n = length - depth >= 8 ? 8 : length - depth;
  if (n == 8) {
    std::memcpy(&w, key + depth, 8);
    return __builtin_bswap64(w);
  }
  for (int k = 0; k < n; ++k) w |= uint64_t{key[depth + k]} << (56 - 8 * k);
  return w;
}

}  // namespace

bool SortArray::ChargeOrder(long entries) {
  const long bytes = entries * static_cast<long>(sizeof(Entry));
  if (bytes > Available() - kSortMemoryReserve || !Charge(bytes)) return false;
  order_charged_ = bytes;
  return true;
}

void SortArray::ReleaseOrder() {
  if (order_charged_ > 0) Uncharge(order_charged_);
  order_charged_ = 0;
  order_.clear();
  order_.shrink_to_fit();
}

// Sorts the entries by the key bytes from `depth` on, sixteen at a time: by
// the two words at depth, then each group of equal words by the next two.
// False when two entries' keys are equal throughout.
bool SortArray::SortEntries(Entry* first, Entry* last, int depth) {
  const int length = key_length_ + 2;
  for (Entry* p = first; p != last; ++p) {
    const uint8_t* key = Resident(p->at) + kSortKey;
    p->high = KeyWord(key, length, depth);
    p->low = depth + 8 < length ? KeyWord(key, length, depth + 8) : 0;
  }
  std::sort(first, last, [](const Entry& a, const Entry& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  });
  const bool deepest = depth + 16 >= length;
  for (Entry* p = first; p != last;) {
    Entry* q = p + 1;
    while (q != last && q->high == p->high && q->low == p->low) ++q;
    if (q - p > 1) {
      if (deepest) return false;
      if (!SortEntries(p, q, depth + 16)) return false;
    }
    p = q;
  }
  return true;
}

bool SortArray::ReadSpan(uint8_t* to, long elements, int64_t at) {
  const int64_t bytes = static_cast<int64_t>(elements) * g_.element;
  const int64_t n = hostio::ReadAt(fd_, to, static_cast<size_t>(bytes), at);
  if (n < 0) return Fail(FileErrorCode(errno), "Error reading sort page. [Index_On]");
  if (n != bytes) return Fail(kErrSortPageRead, "Error reading sort page. [Index_On]");
  return true;
}

bool SortArray::WriteSpan(const uint8_t* from, long elements, int64_t at) {
  const size_t bytes = static_cast<size_t>(elements) * g_.element;
  if (!hostio::WriteAt(fd_, from, bytes, at))
    return Fail(FileErrorCode(errno), "Write error - disk full. [Index_On]");
  return true;
}

// The first page past the buffers: where the memory for a run's order is
// there (runs of up to B - 1 pages) and the record numbers so far ascend, the
// whole runs among the pages in the buffers are sorted and written, and the
// rest of them begin the next run. False (nothing done) where the pages go to
// the file as added instead; true after a failure too, with failed_ set.
bool SortArray::StartRuns() {
  const long P = g_.per_page;
  for (long n = 1; n < count_; ++n)
    if (SortElementRecno(Resident(n)) <= SortElementRecno(Resident(n - 1))) return false;
  const long affordable =
      (Available() - kSortMemoryReserve) / (P * static_cast<long>(sizeof(Entry)));
  run_pages_ = std::min<long>(g_.buffers - 1, affordable);
  if (run_pages_ < 1 || !ChargeOrder(run_pages_ * P)) return false;
  order_.resize(static_cast<size_t>(run_pages_ * P));
  fd_ = hostio::Open(sort_path_, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd_ < 0) {
    failed_ = true;
    Fail(FileErrorCode(errno), "Failure sorting keys. [Index_On]");
    return true;
  }
  presort_ = true;
  std::fill(where_.begin(), where_.end(), -1);
  held_.assign(g_.buffers, -1);
  // Every whole run among the pages in the buffers is sorted and written; the
  // buffers are turned so that the current run's pages come first.
  run_base_ = 0;
  while (g_.buffers - run_base_ >= run_pages_) {
    if (!FlushRun(run_pages_ * P)) {
      failed_ = true;
      return true;
    }
    std::rotate(pages_.begin(), pages_.begin() + run_pages_, pages_.end());
    run_base_ += run_pages_;
  }
  return true;
}

// Sorts the current run (its first `elements` elements, in buffers 0 ..) and
// writes it in its pages' places.
bool SortArray::FlushRun(long elements) {
  bool ascending = true;
  for (long n = 1; n < elements && ascending; ++n)
    ascending = SortElementRecno(Resident(n)) > SortElementRecno(Resident(n - 1));
  bool sorted = false;
  if (ascending && !ties_) {
    for (long k = 0; k < elements; ++k) order_[k].at = static_cast<uint32_t>(k);
    ticks_.Activity();
    sorted = SortEntries(order_.data(), order_.data() + elements, 0);
    if (sorted) {
      Permute(elements);
    } else {
      ties_ = true;
    }
  }
  run_sorted_.push_back(sorted);
  for (long p = 0; p * g_.per_page < elements; ++p)
    if (!WritePage(-1, run_base_ + p, pages_[p].data())) return false;
  return true;
}

// Moves the elements in buffers 0 .. into the order of order_ (position k
// takes the element at order_[k].at), following each cycle of the order.
void SortArray::Permute(long elements) {
  constexpr uint32_t kPlaced = 0xFFFFFFFF;
  const int E = g_.element;
  for (long s = 0; s < elements; ++s) {
    if (order_[s].at == kPlaced || order_[s].at == static_cast<uint32_t>(s)) continue;
    std::memcpy(swap_.data(), Resident(s), E);
    long k = s;
    for (;;) {
      const long from = order_[k].at;
      order_[k].at = kPlaced;
      if (from == s) {
        std::memcpy(Resident(k), swap_.data(), E);
        break;
      }
      std::memcpy(Resident(k), Resident(from), E);
      k = from;
    }
  }
}

// Puts every sorted run back in the order of the adds (by its record
// numbers), so that the file holds the array as added; nothing is resident.
bool SortArray::RestoreRuns() {
  const long P = g_.per_page;
  const long run_pages = run_pages_;
  const long run_elements = run_pages * P;
  for (long r = 0; r < static_cast<long>(run_sorted_.size()); ++r) {
    if (!run_sorted_[r]) continue;
    const long n = std::min(run_elements, count_ - r * run_elements);
    for (long p = 0; p * P < n; ++p)
      if (!ReadPage(static_cast<int>(p), r * run_pages + p)) return false;
    for (long k = 0; k < n; ++k) {
      const int64_t recno = SortElementRecno(Resident(k));
      order_[k] = {static_cast<uint64_t>(recno + (int64_t{1} << 31)), 0, static_cast<uint32_t>(k)};
    }
    std::sort(order_.data(), order_.data() + n,
              [](const Entry& a, const Entry& b) { return a.high < b.high; });
    Permute(n);
    for (long p = 0; p * P < n; ++p)
      if (!WritePage(-1, r * run_pages + p, pages_[p].data())) return false;
  }
  held_.assign(g_.buffers, -1);
  modified_.assign(g_.buffers, false);
  std::fill(where_.begin(), where_.end(), -1);
  return true;
}

// Sort once the runs were sorted as they filled: the last run is sorted and
// written, the runs merged; where they cannot be (equal elements, a run
// whose record numbers do not ascend, the quicksort asked for) the array is
// put back as added and sorted as it would have been.
bool SortArray::SortRuns(Method method) {
  presort_ = false;
  const long run_elements = run_pages_ * g_.per_page;
  if (!FlushRun(count_ - run_base_ * g_.per_page)) return false;
  const bool all_sorted =
      std::find(run_sorted_.begin(), run_sorted_.end(), false) == run_sorted_.end();
  if (method == Method::kFast && all_sorted) {
    paged_runs_ = true;
    const Fast merged = Merge(static_cast<long>(run_sorted_.size()), run_elements, 0);
    paged_runs_ = false;
    if (merged == Fast::kFailed) return false;
    if (merged == Fast::kSorted) {
      ReleaseOrder();
      held_.assign(g_.buffers, -1);
      path_ = Path::kMerged;
      return true;
    }
  }
  if (!RestoreRuns()) return false;
  ReleaseOrder();
  if (method == Method::kFast && !ties_) return OrQuicksort(SortSpilled());
  return Quicksort();
}

// A fast path's outcome; when it falls back, the quicksort of the array as
// added, without the fast path's order.
bool SortArray::OrQuicksort(Fast outcome) {
  if (outcome == Fast::kSorted) return true;
  if (outcome == Fast::kFailed) return false;
  ReleaseOrder();
  return Quicksort();
}

// Where element n of the runs lies: one after another from runs_at, or,
// for runs sorted as they filled, in the pages' places.
int64_t SortArray::RunOffset(long n, int64_t runs_at) const {
  if (paged_runs_)
    return static_cast<int64_t>(n / g_.per_page) * g_.page_bytes +
           static_cast<int64_t>(n % g_.per_page) * g_.element;
  return runs_at + static_cast<int64_t>(n) * g_.element;
}

bool SortArray::Sort(Method method, const Watch* watch) {
  watch_ = watch;
  const bool sorted = SortWatched(method);
  watch_ = nullptr;
  return sorted;
}

bool SortArray::SortWatched(Method method) {
  if (presort_) return SortRuns(method);
  ReleaseOrder();
  if (method == Method::kFast && count_ >= 2) return OrQuicksort(FastSort());
  return Quicksort();
}

SortArray::Fast SortArray::FastSort() {
  return spilled() ? SortSpilled() : SortInMemory();
}

// Every page is in its own buffer: one order of all elements. (Where the
// memory for it is short the quicksort sorts the pages in place: a build
// whose pages fit in memory makes no temporary file.)
SortArray::Fast SortArray::SortInMemory() {
  if (!ChargeOrder(count_)) return Fast::kFallBack;
  order_.resize(static_cast<size_t>(count_));
  for (long n = 0; n < count_; ++n) order_[n].at = static_cast<uint32_t>(n);
  ticks_.Activity();
  if (!SortEntries(order_.data(), order_.data() + count_, 0)) return Fast::kFallBack;
  path_ = Path::kInMemory;
  return Fast::kSorted;
}

// The array outgrew its buffers. The file is first made to hold every page
// (pages 0 .. B - 2 and the last page are still only in their buffers), so
// that the quicksort can run on it as it stands should the runs meet equal
// elements. Runs of up to B - 1 pages are read into the buffers, ordered and
// written sorted behind the pages, a page's worth at a time through the last
// buffer; then merged.
SortArray::Fast SortArray::SortSpilled() {
  const long P = g_.per_page;
  const long pages = static_cast<long>(where_.size());
  const long affordable =
      (Available() - kSortMemoryReserve) / (P * static_cast<long>(sizeof(Entry)));
  const long run_pages = std::min<long>(g_.buffers - 1, affordable);
  if (run_pages < 1 || !ChargeOrder(run_pages * P)) return Fast::kFallBack;
  for (int k = 0; k < g_.buffers; ++k) {
    if (held_[k] < 0) continue;
    if (!WritePage(k, held_[k], pages_[k].data())) return Fast::kFailed;
    where_[held_[k]] = -1;
    held_[k] = -1;
  }
  const int64_t runs_at = static_cast<int64_t>(pages) * g_.page_bytes;
  const long run_elements = run_pages * P;
  const long runs = (count_ + run_elements - 1) / run_elements;
  uint8_t* const out = pages_[g_.buffers - 1].data();
  order_.resize(static_cast<size_t>(run_elements));
  for (long run = 0; run < runs; ++run) {
    const long first = run * run_elements;
    const long n = std::min(run_elements, count_ - first);
    for (long p = 0; p * P < n; ++p)
      if (!ReadPage(static_cast<int>(p), run * run_pages + p)) return Fast::kFailed;
    for (long k = 0; k < n; ++k) order_[k].at = static_cast<uint32_t>(k);
    ticks_.Activity();
    if (!SortEntries(order_.data(), order_.data() + n, 0)) return Fast::kFallBack;
    for (long k = 0; k < n; k += P) {
      const long chunk = std::min(P, n - k);
      for (long j = 0; j < chunk; ++j)
        std::memcpy(out + j * g_.element, Resident(order_[k + j].at), g_.element);
      if (!WriteSpan(out, chunk, runs_at + static_cast<int64_t>(first + k) * g_.element))
        return Fast::kFailed;
    }
  }
  const Fast merged = Merge(runs, run_elements, runs_at);
  ReleaseOrder();
  if (merged == Fast::kSorted) {
    held_.assign(g_.buffers, -1);
    path_ = Path::kMerged;
  }
  return merged;
}

// Merges the sorted runs into one sequence behind them. The buffers and the
// order's memory are cut into equal slices, one for each run and a few for
// the output; a tree of losers picks each run's next element. Two equal
// neighbours in the output end the merge (the caller falls back on the
// quicksort).
SortArray::Fast SortArray::Merge(long runs, long run_elements, int64_t runs_at) {
  const int E = g_.element;
  const int length = key_length_ + 2;
  const long P = g_.per_page;
  shown_ = 0;
  merged_at_ = paged_runs_ ? static_cast<int64_t>(where_.size()) * g_.page_bytes
                           : runs_at + static_cast<int64_t>(count_) * E;
  if (runs == 1 && !paged_runs_) {
    merged_at_ = runs_at;
    return Fast::kSorted;
  }
  // Every run a slice of one size, the largest of which the buffers and the
  // memory of a run's order (idle while the runs merge) hold enough beside
  // the output's; the output takes about the square root of the runs'
  // count of slices (reads and writes then cost the fewest calls), one
  // after another.
  std::vector<long> caps(static_cast<size_t>(g_.buffers), P);
  uint8_t* const spare = reinterpret_cast<uint8_t*>(order_.data());
  caps.push_back(static_cast<long>(order_.size() * sizeof(Entry)) / E);
  long out_slices = OutputSlices(runs);
  const long slice = SliceElements(caps, runs + out_slices);
  if (slice < 1) return Fast::kFallBack;
  // (The slots are taken region by region: the output's lie together in the
  // first region that holds a slice.)
  size_t first = 0;
  while (caps[first] < slice) ++first;
  out_slices = std::max(1L, std::min(out_slices, caps[first] / slice));
  const long needed = runs + out_slices;
  std::vector<uint8_t*> slots;
  for (size_t k = 0; k < caps.size() && static_cast<long>(slots.size()) < needed; ++k) {
    uint8_t* const base = k < pages_.size() ? pages_[k].data() : spare;
    for (long j = 0; j + slice <= caps[k] && static_cast<long>(slots.size()) < needed; j += slice)
      slots.push_back(base + j * E);
  }
  auto slice_at = [&](long j) { return slots[static_cast<size_t>(out_slices + j)]; };
  struct Run {
    uint8_t* data;
    long next, end;  // elements of the run still in the file
    long pos, fill;  // in the slice
  };
  std::vector<Run> state(runs);
  for (long r = 0; r < runs; ++r) {
    const long first = r * run_elements;
    state[r] = {slice_at(r), first, std::min(count_, first + run_elements), 0, 0};
  }
  auto refill = [&](Run& run) {
    long n = std::min(slice, run.end - run.next);
    if (paged_runs_) n = std::min(n, P - run.next % P);  // within one page
    if (!ReadSpan(run.data, n, RunOffset(run.next, runs_at))) return false;
    run.next += n;
    run.pos = 0;
    run.fill = n;
    return true;
  };
  auto head = [&](long r) { return state[r].data + state[r].pos * E + kSortKey; };
  struct Item {
    uint64_t high, low;
    long run;
  };
  auto less = [&](const Item& a, const Item& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return length > 16 && std::memcmp(head(a.run) + 16, head(b.run) + 16, length - 16) < 0;
  };
  auto words = [&](long r) {
    const uint8_t* key = head(r);
    return Item{KeyWord(key, length, 0), length > 8 ? KeyWord(key, length, 8) : 0, r};
  };
  // A tree of losers over the runs: leaf K + r is run r, node i (1 .. K - 1)
  // holds the loser of the match between its children's winners, node 0 the
  // overall winner; a run that is used up loses every match.
  const long K = runs;
  std::vector<Item> head_words(K);
  std::vector<char> done(K, 0);
  for (long r = 0; r < K; ++r) {
    if (!refill(state[r])) return Fast::kFailed;
    head_words[r] = words(r);
  }
  auto before = [&](long a, long b) {
    if (done[a]) return false;
    if (done[b]) return true;
    return less(head_words[a], head_words[b]);
  };
  std::vector<long> tree(K);
  {
    std::vector<long> winner(2 * K);
    for (long r = 0; r < K; ++r) winner[K + r] = r;
    for (long i = K - 1; i >= 1; --i) {
      const long a = winner[2 * i];
      const long b = winner[2 * i + 1];
      const bool a_wins = before(a, b);
      winner[i] = a_wins ? a : b;
      tree[i] = a_wins ? b : a;
    }
    tree[0] = winner[1];
  }
  uint8_t* const out = slots[0];
  const long out_elements = out_slices * slice;
  long out_fill = 0;
  long written = 0;
  std::vector<uint8_t> previous(length);
  while (!done[tree[0]]) {
    const long r = tree[0];
    Run& run = state[r];
    const uint8_t* e = run.data + run.pos * E;
    if (written + out_fill > 0 && std::memcmp(previous.data(), e + kSortKey, length) == 0)
      return Fast::kFallBack;
    std::memcpy(previous.data(), e + kSortKey, length);
    if (watch_ != nullptr) {
      (*watch_)(written + out_fill, e);
      ++shown_;
    }
    std::memcpy(out + out_fill * E, e, E);
    if (++out_fill == out_elements) {
      if (!WriteSpan(out, out_fill, merged_at_ + static_cast<int64_t>(written) * E))
        return Fast::kFailed;
      written += out_fill;
      out_fill = 0;
      ticks_.Activity();
    }
    if (++run.pos == run.fill) {
      if (run.next == run.end) {
        done[r] = 1;
      } else if (!refill(run)) {
        return Fast::kFailed;
      }
    }
    if (!done[r]) head_words[r] = words(r);
    long winner = r;
    for (long node = (K + r) / 2; node >= 1; node /= 2)
      if (before(tree[node], winner)) std::swap(tree[node], winner);
    tree[0] = winner;
  }
  if (out_fill > 0 && !WriteSpan(out, out_fill, merged_at_ + static_cast<int64_t>(written) * E))
    return Fast::kFailed;
  return Fast::kSorted;
}

// Element n of the merged sequence, read a page's worth of elements at a
// time; buffer b holds only blocks b, b + B, ..., so neighbouring blocks stay.
const uint8_t* SortArray::MergedElement(long n) {
  const long P = g_.per_page;
  const long block = n / P;
  const int b = static_cast<int>(block % g_.buffers);
  if (held_[b] != block) {
    held_[b] = -1;
    const long elements = std::min(P, count_ - block * P);
    if (!ReadSpan(pages_[b].data(), elements,
                  merged_at_ + static_cast<int64_t>(block) * P * g_.element)) {
      failed_ = true;
      return nullptr;
    }
    held_[b] = block;
  }
  return pages_[b].data() + (n % P) * g_.element;
}

}  // namespace dwx::ind
