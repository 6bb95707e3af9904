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
// A batch reads stretches of rows of at most this many bytes (at least the
// rows one key can need), and reads on over a gap of unneeded rows up to
// kGapBytes rather than make another read.
constexpr long kWindowBytes = 64L << 10;
constexpr long kGapBytes = 16L << 10;
// The samples a batch's next key in key order steps over one by one before
// the rest are searched.
constexpr int kSampleSteps = 4;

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

// The sign of (a record's index key, cut to the length of k) - k, from the
// record's OLDKEY (eight bytes readable there) and its number; k is at most
// the index key's length.
class KeyOrder {
 public:
  KeyOrder(std::string_view k, int width)
      : k_(k), w_(static_cast<std::size_t>(width)), n_(std::min(k.size(), w_)) {
    char padded[8] = {};
    std::memcpy(padded, k.data(), n_);
    wanted_ = Leading(padded, n_);
  }
  int operator()(const char* oldkey, long recno) const {
    const uint64_t v = Leading(oldkey, n_);
    if (v != wanted_) return v < wanted_ ? -1 : 1;
    if (k_.size() <= w_) return 0;
    char digits[kRecNoWidth];
    RecNoText(recno, digits);
    return std::memcmp(digits, k_.data() + w_, k_.size() - w_);
  }

 private:
  std::string_view k_;
  std::size_t w_;
  std::size_t n_;
  uint64_t wanted_ = 0;
};

// The first of `count` sampled keys (record 1 + (first + i) * stride holds
// key i) at or after the key of `compare`; count when none is.
long FirstSample(const KeyOrder& compare, const char* samples, long count, long stride, int width,
                 long first = 0) {
  long lo = 0;
  long hi = count;
  while (lo < hi) {
    const long mid = (lo + hi) / 2;
    if (compare(samples + mid * width, 1 + (first + mid) * stride) >= 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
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
    layout_ = dbf::MakeLayout(fields);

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
    fixed_charge_ = fixed + slot_bytes;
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
  cache_lent_ = 0;  // nothing to make again
  EndBatches();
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
  const KeyOrder compare(k, width_);
  const long lo = FirstSample(compare, samples_.data(), sample_count_, stride_, width_);
  const long sample_count = sample_count_;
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

// --- look-ups in batches ---------------------------------------------------
//
// A key's answer lies in a stretch of records the samples give: the run
// after the last sample before the key, and the sample that follows it (the
// first record when the first sample is not before the key; nothing past the
// last record). The stretches of keys in ascending order go forward through
// the table, so one walk over the keys in that order reads each stretch
// once, in file order, several neighbours in one read.

// A batch's bytes: per key its text, its end, its place in key order, its
// answer, its sort entry and the row found; then the window of rows.
long MemberKeys::BatchBytesPerKey() const {
  return width_ + kRecNoWidth + 2 * static_cast<long>(sizeof(uint32_t)) +
         static_cast<long>(sizeof(long) + sizeof(sort_[0])) + row_length_;
}

long MemberKeys::BatchWindowRows() const {
  return std::min(records_, std::max(stride_, kWindowBytes / row_length_));
}

long MemberKeys::BatchCapacity(long also_per_key, long keep_free) const {
  if (!in_order_ || batch_room_ > 0) return 0;
  const long room =
      MemAvail() + (charged_ - fixed_charge_) - keep_free - BatchWindowRows() * row_length_ - 8;
  return std::max(0L, room / (BatchBytesPerKey() + std::max(0L, also_per_key)));
}

bool MemberKeys::BeginBatches(long count) {
  if (!in_order_ || batch_room_ > 0 || count < 1) return false;
  if (layout_.image_size != static_cast<int>(sizeof(MemKeysRec))) return false;
  const long key_room = width_ + kRecNoWidth;
  window_rows_ = BatchWindowRows();
  const long bytes = count * BatchBytesPerKey() + window_rows_ * row_length_ + 8;
  // The batches need no cache of runs (only a look-up that Find answers
  // reads a run): its room but one slot goes to them while they last.
  const long lent = charged_ - fixed_charge_;
  if (lent > 0) MemRelease(lent);
  if (!MemCharge(bytes)) {
    if (lent > 0) MemCharge(lent);  // the room just given back
    return false;
  }
  charged_ -= lent;
  cache_lent_ = lent;
  cache_slots_ = static_cast<long>(tag_.size());
  cache_.assign(static_cast<std::size_t>(std::max(1L, (stride_ - 1) * width_) + 8), '\0');
  cache_.shrink_to_fit();
  tag_.assign(1, -1);
  batch_charged_ = bytes;
  batch_room_ = count;
  const auto n = static_cast<std::size_t>(count);
  keys_.reserve(n * static_cast<std::size_t>(key_room));
  key_end_.reserve(n);
  order_.reserve(n);
  sort_.reserve(n);
  answer_.reserve(n);
  rows_.resize(n * static_cast<std::size_t>(row_length_));
  // Each key is read as eight bytes: the last row is followed by padding.
  window_.resize(static_cast<std::size_t>(window_rows_ * row_length_ + 8));
  return true;
}

void MemberKeys::GiveBackBatchRoom() {
  if (batch_charged_ > 0) MemRelease(batch_charged_);
  batch_charged_ = 0;
  batch_room_ = 0;
  for (std::string* s : {&keys_, &rows_, &window_}) {
    s->clear();
    s->shrink_to_fit();
  }
  key_end_ = {};
  order_ = {};
  sort_ = {};
  answer_ = {};
  long_keys_ = {};
}

void MemberKeys::EndBatches() {
  GiveBackBatchRoom();
  // The cache of runs as it was, when its room is still there.
  if (cache_lent_ > 0 && MemCharge(cache_lent_)) {
    charged_ += cache_lent_;
    const long slot_bytes = std::max(1L, (stride_ - 1) * width_);
    cache_.assign(static_cast<std::size_t>(cache_slots_ * slot_bytes + 8), '\0');
    tag_.assign(static_cast<std::size_t>(cache_slots_), -1);
  }
  cache_lent_ = 0;
}

void MemberKeys::Queue(std::string_view key) {
  const auto index = static_cast<uint32_t>(key_end_.size());
  const std::size_t cut = std::min(key.size(), static_cast<std::size_t>(width_ + kRecNoWidth));
  keys_.append(key.data(), cut);
  if (key.size() > cut) long_keys_.emplace_back(index, std::string(key));
  key_end_.push_back(static_cast<uint32_t>(keys_.size()));
}

std::string_view MemberKeys::QueuedKey(std::size_t i) const {
  const uint32_t from = i == 0 ? 0 : key_end_[i - 1];
  return std::string_view(keys_).substr(from, key_end_[i] - from);
}

void MemberKeys::Resolve() {
  const std::size_t n = key_end_.size();
  answer_.assign(n, kByFind);
  // Sorted by their first eight bytes as a number (zeros after a shorter
  // key), which orders them as the whole texts do where it differs.
  sort_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = QueuedKey(i);
    char padded[16] = {};
    std::memcpy(padded, key.data(), std::min<std::size_t>(key.size(), 8));
    sort_[i] = {Leading(padded, 8), static_cast<uint32_t>(i)};
  }
  std::sort(sort_.begin(), sort_.end(), [this](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return QueuedKey(a.second) < QueuedKey(b.second);
  });
  order_.resize(n);
  for (std::size_t i = 0; i < n; ++i) order_[i] = sort_[i].second;
  // First each key's stretch, as the first sample at or after it (kept in
  // its answer until the answer is known); an empty key is FIND's. A key
  // after another in key order has its first sample at or after the other's:
  // the samples are walked forward with the keys, a few at a time, and
  // searched only beyond those.
  std::size_t j = 0;
  while (j < n && QueuedKey(order_[j]).empty()) ++j;
  long lo = 0;
  for (std::size_t at = j; at < n; ++at) {
    const KeyOrder compare(QueuedKey(order_[at]), width_);
    auto before = [&](long s) {
      return compare(samples_.data() + s * width_, 1 + s * stride_) < 0;
    };
    for (int step = 0; step < kSampleSteps && lo < sample_count_ && before(lo); ++step) ++lo;
    if (lo < sample_count_ && before(lo))
      lo += 1 + FirstSample(compare, samples_.data() + (lo + 1) * width_, sample_count_ - lo - 1,
                            stride_, width_, lo + 1);
    answer_[order_[at]] = lo;
  }
  // The records of the stretch after sample lo's predecessor, and sample lo.
  auto first_of = [this](long lo) { return lo == 0 ? 1 : 2 + (lo - 1) * stride_; };
  auto last_of = [this](long lo) {
    return lo == 0 ? 1 : lo < sample_count_ ? 1 + lo * stride_ : records_;
  };
  const long gap_rows = kGapBytes / row_length_;
  while (j < n) {
    const long lo = answer_[order_[j]];
    const long first = first_of(lo);
    if (first > last_of(lo)) {  // past the last record, itself a sample
      answer_[order_[j++]] = kNotThere;
      continue;
    }
    // The stretches read together: as many as the window holds, none after
    // a gap too long to read over.
    long last = last_of(lo);
    std::size_t to = j + 1;
    for (; to < n; ++to) {
      const long next = answer_[order_[to]];
      if (first_of(next) > last_of(next)) continue;
      if (last_of(next) - first + 1 > window_rows_ || first_of(next) > last + 1 + gap_rows) break;
      last = std::max(last, last_of(next));
    }
    const auto bytes = static_cast<int64_t>((last - first + 1) * row_length_);
    if (hostio::ReadAt(fd_, window_.data(), static_cast<std::size_t>(bytes),
                       rows_at_ + (first - 1) * row_length_) == bytes) {
      AnswerInRows(order_, j, to, first, window_.data());
    } else {
      for (std::size_t i = j; i < to; ++i) answer_[order_[i]] = kByFind;
    }
    j = to;
  }
}

// Answers the keys order[from..to), whose stretches lie in `rows`: the rows
// of the records from `first` on.
void MemberKeys::AnswerInRows(const std::vector<uint32_t>& order, std::size_t from, std::size_t to,
                              long first, const char* rows) {
  for (std::size_t i = from; i < to; ++i) {
    const uint32_t key = order[i];
    long& answer = answer_[key];
    const long lo = answer;
    const long a0 = lo == 0 ? 1 : 2 + (lo - 1) * stride_;
    const long b0 = lo == 0 ? 1 : lo < sample_count_ ? 1 + lo * stride_ : records_;
    if (a0 > b0) {
      answer = kNotThere;
      continue;
    }
    const KeyOrder compare(QueuedKey(key), width_);
    auto oldkey = [&](long recno) { return rows + (recno - first) * row_length_ + 1; };
    long a = a0;
    long b = b0 + 1;
    while (a < b) {
      const long mid = a + (b - a) / 2;
      if (compare(oldkey(mid), mid) >= 0) {
        b = mid;
      } else {
        a = mid + 1;
      }
    }
    if (a > b0) {
      // Past the stretch: only the last record's stretch ends without a
      // sample at or after the key.
      answer = b0 == records_ ? kNotThere : kByFind;
    } else if (compare(oldkey(a), a) == 0) {
      answer = a;
      std::memcpy(rows_.data() + key * static_cast<std::size_t>(row_length_), oldkey(a) - 1,
                  static_cast<std::size_t>(row_length_));
    } else {
      answer = kNotThere;
    }
  }
}

void MemberKeys::Settle(long i) {
  const auto at = static_cast<std::size_t>(i);
  const bool last = i + 1 == Queued();
  const long answer = answer_[at];
  Select(kAreaMemKeys);
  if (answer == kByFind || !in_order_ || !TableOpen() || RecCount() != records_) {
    std::string key(QueuedKey(at));
    for (const auto& [index, whole] : long_keys_)
      if (index == at) key = whole;
    Find(key);
  } else {
    // As Find: the error state cleared, Found() set, then the one record
    // read. A record found is read from the file only for the batch's last
    // look-up (or for an after-move procedure that would see it); otherwise
    // the read is the blank record at end of file, and the row the batch
    // read is put in the buffer.
    ClearError();
    SetFound(answer != kNotThere);
    if (answer == kNotThere) {
      ReadRecord(records_ + 1);
    } else if (last || GetAfterMove()) {
      ReadRecord(answer);
    } else {
      ReadRecord(records_ + 1);
      dbf::DecodeRow(layout_, rows_.data() + at * static_cast<std::size_t>(row_length_),
                     reinterpret_cast<uint8_t*>(&MemKeysBuf));
    }
  }
  if (last) {
    keys_.clear();
    key_end_.clear();
    long_keys_.clear();
  }
}

}  // namespace dwx
