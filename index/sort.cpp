#include "index/sort.h"

#include <fcntl.h>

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

SortGeometry PlanSort(int key_length, long largest_block) {
  SortGeometry g;
  g.element = key_length + 7;
  g.memory = largest_block - 2L * g.element - kSortMemoryReserve;
  if (g.memory > kSortMemoryCap) g.memory = kSortMemoryCap;
  g.buffers = static_cast<int>(g.memory / 65536) + 1;
  if (g.buffers < 3) g.buffers = 3;
  g.records = (g.memory / kSortFileRecord) / g.buffers;
  if (g.records > 20) g.records -= g.records % 4;
  while (g.records * kSortFileRecord > kMaxPageBytes) g.records -= 4;
  g.page_bytes = g.records * kSortFileRecord;
  g.per_page = g.page_bytes > 0 ? g.page_bytes / g.element : 0;
  return g;
}

SortArray::SortArray(const SortGeometry& g, std::string index_name)
    : g_(g), name_(std::move(index_name)), key_length_(g.element - 7) {}

SortArray::~SortArray() {
  Release();
}

void SortArray::Release() {
  if (fd_ >= 0) {
    // The temporary file goes whatever happens; failures are of no concern.
    hostio::Close(fd_);
    fd_ = -1;
    hostio::Erase(HostPath(kSortFileName));
  }
  if (charged_) {
    MemRelease(static_cast<long>(g_.buffers) * g_.page_bytes + 2L * g_.element);
    charged_ = false;
  }
  pages_.clear();
}

bool SortArray::Allocate() {
  if (g_.per_page <= 0)
    return Fail(kErrIndexMemory, "Insufficient memory to sort keys: [Index_On]");
  const long bytes = static_cast<long>(g_.buffers) * g_.page_bytes + 2L * g_.element;
  if (!MemCharge(bytes)) return Fail(kErrIndexMemory, "Insufficient memory to sort keys: " + name_);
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
    if (page < g_.buffers) {
      held_[page] = page;
      where_[page] = static_cast<int>(page);
    } else if (page == g_.buffers) {
      const std::string path = HostPath(kSortFileName);
      fd_ = hostio::Open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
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
  uint8_t* e = pages_[where_[page]].data() + slot * g_.element;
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
bool SortArray::Sort() {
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
        ActivityTick();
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
  const long last_page = (count_ - 1) / g_.per_page;
  return Element(n, last_page, last_page);
}

bool SortArray::ReadAll(std::vector<int32_t>& recnos, std::string& keys) {
  recnos.resize(count_);
  keys.resize(static_cast<size_t>(count_) * key_length_);
  const long last_page = (count_ - 1) / g_.per_page;
  for (long n = 0; n < count_; ++n) {
    const uint8_t* e = Element(n, last_page, last_page);
    if (e == nullptr) return false;
    recnos[n] = SortElementRecno(e);
    std::memcpy(keys.data() + static_cast<size_t>(n) * key_length_, SortElementKey(e), key_length_);
  }
  return true;
}

}  // namespace dwx::ind
