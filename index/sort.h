// The build's sort: one element per table record, held in a paged array that
// spills to the temporary file "843~~567.$$$" in the current directory when it
// outgrows its page buffers, and sorted in place by a non-recursive quicksort
// whose exact swaps decide how ties fall.
//
// The quicksort's swaps matter only where two elements are equal. An element's
// sort key ends in the low 16 bits of its record number, so in a table of
// fewer than 65,536 records, or where every key ends in the record number, no
// two are equal and every correct sort gives the quicksort's sequence. Sort
// therefore first sorts by the key bytes alone: the array whole when its pages
// are all in memory, else in runs of pages that Add sorts before it first
// writes them to the temporary file, merged there. It checks every pair of
// neighbours as it goes; when two are equal (or the memory for the run order
// is short) it runs the quicksort on the array in its original order, which
// the runs are put back into first: within a run the record numbers ascend
// in the order of the adds, so a run ordered by them is that order again.
//
// Sort element (E = L + 7 bytes):
//   0  i32  record number
//   4  u8   length of the sort key (L + 2)
//   5  L    stored key
//   5+L 2   record number's low 16 bits, high byte first
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "index/format.h"

namespace dwx::ind {

constexpr const char* kSortFileName = "843~~567.$$$";
constexpr long kSortMemoryCap = 9L * 65536;  // 576 KB of pages at most
// The pages of a plan made for a share or for the room a build was lent
// (PlanShare): more buffers of the same pages.
constexpr long kShareMemoryCap = 8L << 20;
constexpr long kSortMemoryReserve = 2000;
constexpr int kSortFileRecord = 128;
constexpr long kMaxPageBytes = 65520;

// The fields of a sort element at e, by name.
constexpr int kSortRecno = 0;
constexpr int kSortKeyLength = 4;
constexpr int kSortKey = 5;
inline int32_t SortElementRecno(const uint8_t* e) {
  return GetI32(e + kSortRecno);
}
inline const uint8_t* SortElementKey(const uint8_t* e) {
  return e + kSortKey;
}

struct SortGeometry {
  int element = 0;      // E
  long memory = 0;      // M
  int buffers = 0;      // B
  long records = 0;     // R (128-byte records per page)
  long page_bytes = 0;  // Sp
  long per_page = 0;    // P
};
// The page plan for key length L when `largest_block` bytes are free, its
// pages taking at most `cap` bytes.
SortGeometry PlanSort(int key_length, long largest_block, long cap = kSortMemoryCap);

// A share of the memory budget set aside for one build that runs beside
// others: its sort charges and asks only this share, so that what it can
// have does not depend on how far the others have got. The share is charged
// to the budget by whoever makes it, for as long as it lives.
class BudgetShare {
 public:
  explicit BudgetShare(long bytes) : total_(bytes) {}
  long Avail() const { return total_ - used_; }
  bool Charge(long bytes) {
    if (bytes < 0 || bytes > Avail()) return false;
    used_ += bytes;
    return true;
  }
  void Release(long bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

 private:
  long total_;
  long used_ = 0;
};

// Where a build's activity ticks go: to the screen's indicator on the
// program's thread, or counted, for that thread to show, on a worker (which
// never touches the screen).
class Ticks {
 public:
  Ticks() = default;
  explicit Ticks(std::atomic<long>* counted) : counted_(counted) {}
  void Activity() const;

 private:
  std::atomic<long>* counted_ = nullptr;
};

// Paged array of sort elements. Failures are reported through the toolkit's
// error convention; every method returning bool returns false after one.
class SortArray {
 public:
  SortArray(const SortGeometry& g, std::string index_name);
  // The same with a temporary file of its own (a name like kSortFileName,
  // in the current directory), its memory charged to `share` (when not
  // null) instead of the budget, and its activity ticks sent to `ticks`.
  SortArray(const SortGeometry& g, std::string index_name, const std::string& sort_file,
            BudgetShare* share, Ticks ticks);
  ~SortArray();
  SortArray(const SortArray&) = delete;
  SortArray& operator=(const SortArray&) = delete;

  // The page plan for key length L and `elements` elements within a share
  // of `share` bytes that must also hold the order of a run: the one whose
  // merge reads the most elements at a time (PlanSort of the whole share
  // would leave no room for the order, and the sort would fall back on the
  // quicksort through the file). per_page is 0 when no plan fits.
  static SortGeometry PlanShare(int key_length, long share, long elements);
  // The bytes an element of key length L takes while its run is ordered: the
  // element and its entry in the order.
  static long BytesPerElement(int key_length);

  bool Allocate();  // charges the memory budget; 217 when it is short
  bool Add(int32_t recno, std::string_view stored_key);
  // How Sort orders the elements (kQuicksort: the quicksort alone, for tests).
  enum class Method { kFast, kQuicksort };
  // Shown each element of the sorted sequence in order (n from 0) as a merge
  // writes it; where the merge is given up part of the way (path() is not
  // kMerged afterwards) it has seen only a part.
  using Watch = std::function<void(long n, const uint8_t* element)>;
  bool Sort(Method method = Method::kFast, const Watch* watch = nullptr);
  // Reads the sorted elements in order into recnos and keys (L bytes each).
  bool ReadAll(std::vector<int32_t>& recnos, std::string& keys);
  // Element n (0-based) of the sorted array, read through the page buffers
  // (SortElementRecno, SortElementKey); valid until the next call.
  // nullptr after a failed page transfer.
  const uint8_t* Sorted(long n);

  long size() const { return count_; }
  // Elements the last merge showed the watch.
  long shown() const { return shown_; }
  // Sorted reads the sequence in blocks of this many elements: reads within
  // one block after another are cheapest.
  long block_elements() const { return g_.per_page; }
  bool spilled() const { return fd_ >= 0; }
  // How the last Sort ordered the elements, for the tests.
  enum class Path { kNone, kInMemory, kMerged, kQuicksort };
  Path path() const { return path_; }
  // The quicksort's deepest range stack, for the record-count tests.
  size_t max_stack() const { return max_stack_; }

 private:
  // The fast path's order entry: sixteen key bytes from some depth on as two
  // numbers, and the element it stands for.
  struct Entry {
    uint64_t high, low;
    uint32_t at;
  };
  enum class Fast { kSorted, kFallBack, kFailed };
  Fast FastSort();
  Fast SortInMemory();
  Fast SortSpilled();
  Fast Merge(long runs, long run_elements, int64_t runs_at);
  bool StartRuns();
  bool FlushRun(long elements);
  void Permute(long elements);
  bool RestoreRuns();
  bool SortRuns(Method method);
  bool OrQuicksort(Fast outcome);
  bool SortWatched(Method method);
  int64_t RunOffset(long n, int64_t runs_at) const;
  bool SortEntries(Entry* first, Entry* last, int depth);
  bool Quicksort();
  uint8_t* Resident(long n) {
    return pages_[n / g_.per_page].data() + (n % g_.per_page) * g_.element;
  }
  const uint8_t* MergedElement(long n);
  bool ReadSpan(uint8_t* to, long elements, int64_t at);
  bool WriteSpan(const uint8_t* from, long elements, int64_t at);
  bool ChargeOrder(long entries);
  void ReleaseOrder();
  uint8_t* Element(long n, long avoid_a, long avoid_b);
  bool Fetch(long page, long avoid_a, long avoid_b, int* buffer);
  bool WritePage(int buffer, long page, const uint8_t* data);
  bool ReadPage(int buffer, long page);
  bool Less(const uint8_t* a, const uint8_t* b) const;
  void Release();
  long Available() const;
  bool Charge(long bytes);
  void Uncharge(long bytes);

  SortGeometry g_;
  std::string name_;
  std::string sort_path_;  // the temporary file's host path
  BudgetShare* share_ = nullptr;
  Ticks ticks_;
  int key_length_;
  long count_ = 0;
  int fd_ = -1;
  bool failed_ = false;
  bool charged_ = false;
  std::vector<std::vector<uint8_t>> pages_;
  std::vector<long> held_;  // page held by each buffer, -1 none
  std::vector<bool> modified_;
  std::vector<int> where_;  // buffer holding each page, -1 none
  std::vector<uint8_t> pivot_;
  std::vector<uint8_t> swap_;
  size_t max_stack_ = 0;
  Path path_ = Path::kNone;
  std::vector<Entry> order_;  // the in-memory sorted order
  long order_charged_ = 0;
  int64_t merged_at_ = 0;  // where the merged sequence starts in the file
  // Runs sorted as they fill: the current run's pages are in buffers
  // 0 .. run_pages_ - 1 from page run_base_ on; the runs before it are in the file in
  // the pages' places, each sorted (or, where its record numbers do not
  // ascend or two of its elements are equal, as added).
  bool presort_ = false;
  bool paged_runs_ = false;  // Merge reads runs laid out as pages
  bool ties_ = false;
  long run_base_ = 0;
  long run_pages_ = 0;  // pages of each run
  std::vector<bool> run_sorted_;
  const Watch* watch_ = nullptr;
  long shown_ = 0;
};

}  // namespace dwx::ind
