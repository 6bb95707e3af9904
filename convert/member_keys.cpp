#include "convert/member_keys.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "catalogue/tables.h"
#include "index/index.h"
#include "toolkit/dbf_format.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

// Keys kept in memory: the runs between them are 1/kSamples of the table.
constexpr long kSamples = 4096;
// The cache of runs holds at most this many bytes of keys (all of them while
// the table is small enough).
constexpr long kCacheBytes = 1L << 20;
// Rows read at a time by the check of the order.
constexpr long kScanRows = 1024;
// The record number in the index key: six characters, right-justified; a
// number of more digits keeps its last six.
constexpr int kRecNoWidth = 6;
// The bytes the processor brings in at a time.
constexpr long kCacheLine = 64;

// The first n bytes (1..8) at p as a number that compares as the bytes do
// (unsigned, the first the highest). Eight bytes are readable at p.
uint64_t Leading(const char* p, std::size_t n) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v) >> (64 - 8 * n);
}

void RecNoText(long recno, char out[kRecNoWidth]) {
  const std::string t = Str(recno, kRecNoWidth);
  std::memcpy(out, t.data() + (t.size() - kRecNoWidth), kRecNoWidth);
}

}  // namespace

MemberKeys::MemberKeys() {
  const int area = CurrentArea();
  Select(kAreaMemKeys);
  // Whatever goes wrong below leaves the look-ups to FIND.
  [&] {
    if (!TableOpen() || !SlotOpen(1)) return;
    records_ = RecCount();
    if (records_ < 1) return;
    const std::vector<FieldDef> fields = Fields();
    if (fields.size() != 2 || fields[0].name != "OLDKEY" || fields[0].type != 'C') return;
    width_ = fields[0].width;
    if (width_ > 8) return;  // compared as one number below
    row_length_ = 1 + fields[0].width + fields[1].width;

    fd_ = hostio::Open(HostPath(TableFileName()), O_RDONLY);
    if (fd_ < 0) return;
    uint8_t head[dbf::kHeaderSize];
    if (hostio::ReadAt(fd_, head, sizeof head, 0) != static_cast<int64_t>(sizeof head)) return;
    const dbf::Header header = dbf::DecodeHeader(head);
    if (static_cast<long>(header.records) != records_ || header.row_length != row_length_ ||
        header.header_length < dbf::kHeaderSize)
      return;
    rows_at_ = header.header_length;

    stride_ = (records_ + kSamples - 1) / kSamples;
    const long sample_count = (records_ + stride_ - 1) / stride_;
    const long run_keys = stride_ - 1;  // none when every key is a sample
    const long slot_bytes = std::max(1L, run_keys * width_);
    const long all_runs = run_keys > 0 ? sample_count * slot_bytes : 1;
    const long buffer_rows = std::max(kScanRows, run_keys);
    // Held all along: the samples and the buffer of one run. The check of
    // the order reads through a larger buffer, which goes before the cache
    // is made: the charge covers the larger of the two.
    const long fixed = sample_count * width_ + run_keys * row_length_ + 16;
    const long scan_bytes = buffer_rows * row_length_;
    // The cache takes at most three quarters of what the budget has left;
    // nothing else is charged while the look-ups run.
    const long budget = std::min({kCacheBytes, all_runs, (MemAvail() - fixed) / 4 * 3});
    const long slots = std::max(1L, budget / slot_bytes);
    const long charge = fixed + std::max(scan_bytes, slots * slot_bytes);
    if (!MemCharge(charge)) return;
    charged_ = charge;
    sample_count_ = sample_count;
    // Each key is read as eight bytes: the last one is followed by padding.
    samples_.resize(static_cast<std::size_t>(sample_count * width_ + 8));
    row_buffer_.resize(static_cast<std::size_t>(buffer_rows * row_length_));

    // One pass over the rows: none deleted, and each key (OLDKEY, then the
    // record number's text) greater than the one before.
    std::string before(static_cast<std::size_t>(width_) + kRecNoWidth, '\0');
    std::string key = before;
    for (long first = 1; first <= records_; first += kScanRows) {
      const long rows = std::min(kScanRows, records_ - first + 1);
      const auto bytes = static_cast<int64_t>(rows * row_length_);
      if (hostio::ReadAt(fd_, row_buffer_.data(), static_cast<std::size_t>(bytes),
                         rows_at_ + (first - 1) * row_length_) != bytes)
        return;
      for (long i = 0; i < rows; ++i) {
        const char* row = row_buffer_.data() + i * row_length_;
        if (row[0] == '*') return;
        const long recno = first + i;
        std::memcpy(key.data(), row + 1, static_cast<std::size_t>(width_));
        RecNoText(recno, key.data() + width_);
        if (recno > 1 && std::memcmp(before.data(), key.data(), key.size()) >= 0) return;
        before.swap(key);
        if ((recno - 1) % stride_ == 0)
          std::memcpy(samples_.data() + ((recno - 1) / stride_) * width_, row + 1,
                      static_cast<std::size_t>(width_));
      }
    }
    row_buffer_.resize(static_cast<std::size_t>(run_keys * row_length_));
    row_buffer_.shrink_to_fit();
    cache_.assign(static_cast<std::size_t>(slots * slot_bytes + 8), '\0');
    tag_.assign(static_cast<std::size_t>(slots), -1);
    in_order_ = true;
  }();
  if (!in_order_) Release();
  Select(area);
}

MemberKeys::~MemberKeys() {
  Release();
}

void MemberKeys::Release() {
  in_order_ = false;
  if (fd_ >= 0) hostio::Close(fd_);
  fd_ = -1;
  if (charged_ > 0) MemRelease(charged_);
  charged_ = 0;
  samples_.clear();
  samples_.shrink_to_fit();
  cache_.clear();
  cache_.shrink_to_fit();
  tag_.clear();
  tag_.shrink_to_fit();
  row_buffer_.clear();
  row_buffer_.shrink_to_fit();
}

const char* MemberKeys::Run(long run) {
  const long run_keys = stride_ - 1;
  const auto slot = static_cast<std::size_t>(run % static_cast<long>(tag_.size()));
  char* keys = cache_.data() + slot * static_cast<std::size_t>(run_keys * width_);
  if (tag_[slot] == run) return keys;
  const long after = 1 + run * stride_;  // the sampled record: the run follows it
  const long rows = std::min(run_keys, records_ - after);
  const auto bytes = static_cast<int64_t>(rows * row_length_);
  if (hostio::ReadAt(fd_, row_buffer_.data(), static_cast<std::size_t>(bytes),
                     rows_at_ + after * row_length_) != bytes) {
    tag_[slot] = -1;
    return nullptr;
  }
  for (long i = 0; i < rows; ++i)
    std::memcpy(keys + i * width_, row_buffer_.data() + i * row_length_ + 1,
                static_cast<std::size_t>(width_));
  tag_[slot] = run;
  return keys;
}

long MemberKeys::FirstAtOrAfter(const std::string& k) {
  const std::size_t m = k.size();
  const auto w = static_cast<std::size_t>(width_);
  const std::size_t n = std::min(m, w);
  char padded[8] = {};
  std::memcpy(padded, k.data(), n);
  const uint64_t wanted = Leading(padded, n);
  // The sign of (record's key, cut to the length of k) - k.
  auto compare = [&](const char* oldkey, long recno) {
    const uint64_t v = Leading(oldkey, n);
    if (v != wanted) return v < wanted ? -1 : 1;
    if (m <= w) return 0;
    char digits[kRecNoWidth];
    RecNoText(recno, digits);
    return std::memcmp(digits, k.data() + w, m - w);
  };
  // The first sample at or after k.
  long lo = 0;
  long hi = sample_count_;
  const long sample_count = hi;
  while (lo < hi) {
    const long mid = (lo + hi) / 2;
    if (compare(samples_.data() + mid * width_, 1 + mid * stride_) >= 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo == 0) return 1;
  // Else the answer is in the run after the sample before it, or is the
  // sample itself.
  const long run = lo - 1;
  const long after = 1 + run * stride_;
  const long rows = std::min(stride_ - 1, records_ - after);
  if (rows > 0) {
    const char* keys = Run(run);
    if (keys == nullptr) return -1;
    // The run is a few cache lines that a large table's look-ups seldom find
    // in the cache: asked for all at once, they come in side by side instead
    // of one after another as the search below reaches them.
    for (long at = 0; at < rows * width_; at += kCacheLine) __builtin_prefetch(keys + at);
    __builtin_prefetch(keys + rows * width_ - 1);
    long a = 0;
    long b = rows;
    while (a < b) {
      const long mid = (a + b) / 2;
      if (compare(keys + mid * width_, after + 1 + mid) >= 0) {
        b = mid;
      } else {
        a = mid + 1;
      }
    }
    if (a < rows) return after + 1 + a;
  }
  return lo < sample_count ? 1 + lo * stride_ : records_ + 1;
}

void MemberKeys::Find(const std::string& key) {
  Select(kAreaMemKeys);
  if (!in_order_ || key.empty() || !TableOpen() || RecCount() != records_) {
    FIND(key);
    return;
  }
  // FIND compares at most the index key's length.
  std::string k = key.substr(0, static_cast<std::size_t>(width_) + kRecNoWidth);
  const long at = FirstAtOrAfter(k);
  if (at < 0) {
    FIND(key);
    return;
  }
  bool found = false;
  if (at <= records_) {
    const std::size_t m = k.size();
    const auto w = static_cast<std::size_t>(width_);
    const char* oldkey = nullptr;
    if ((at - 1) % stride_ == 0) {
      oldkey = samples_.data() + ((at - 1) / stride_) * width_;
    } else {
      const long run = (at - 1) / stride_;
      oldkey = Run(run);
      if (oldkey == nullptr) {
        FIND(key);
        return;
      }
      oldkey += (at - 2 - run * stride_) * width_;
    }
    found = std::memcmp(oldkey, k.data(), std::min(m, w)) == 0;
    if (found && m > w) {
      char digits[kRecNoWidth];
      RecNoText(at, digits);
      found = std::memcmp(digits, k.data() + w, m - w) == 0;
    }
  }
  // As FIND: the error state cleared, Found() set, then the one record read
  // (the blank record at end of file when the key is not there).
  ClearError();
  SetFound(found);
  ReadRecord(found ? at : records_ + 1);
}

}  // namespace dwx
