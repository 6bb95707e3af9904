// The look-up of an old member key in MEMKEYS (area 9): the membership
// stage's table of old member keys and the new member numbers they became,
// with MEMKEYS.IND (OLDKEY + record number) as its controlling index.
//
// The membership stage appends MEMKEYS in the order it converts the old
// members, which is ascending old key, so the table is normally in the
// index's own order already. When it is (checked once, in one sequential
// read of the file), a look-up is a binary search over the records
// themselves: a fixed number of evenly spaced keys kept in memory narrows it
// to a short run of records, read from the file once and kept in a small
// cache of runs. Memory is the same whatever the size of the table and is
// charged to the memory budget. When the table is not in index order (or
// cannot be read that way) every look-up is the index search FIND.
//
// A stage that converts old records in any member order looks their keys up
// in batches: the keys of a batch are answered together, in key order, in
// one forward walk over the stretches of the table they need (each read
// once, in file order, neighbours in one read), and each record's answer is
// then taken in the record's own order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/run_summary.h"
#include "index/index.h"
#include "toolkit/dbf_format.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/table.h"

namespace dwx {

class MemberKeys {
 public:
  // Reads MEMKEYS as it stands; the current work area is kept. MEMKEYS is
  // not written while the object lives (an append makes it search by FIND).
  MemberKeys();
  ~MemberKeys();
  MemberKeys(const MemberKeys&) = delete;
  MemberKeys& operator=(const MemberKeys&) = delete;

  // Selects the MEMKEYS area and leaves it as FIND(key) does: Found(), the
  // record in MemKeysBuf, the record number and end of file, the error state
  // and the number of record reads (one).
  void Find(const std::string& key);

  // Whether look-ups are answered from the table's own order.
  bool InTableOrder() const { return in_order_; }

  // --- look-ups in batches ---
  // Room for batches of up to `count` look-ups, charged to the memory
  // budget. False, with nothing charged, when the look-ups are not answered
  // from the table's order or the budget cannot hold the room: Find answers
  // one key at a time then.
  // While batches last, the cache of runs keeps one slot: its room goes to
  // them (when the budget cannot hold the batches, the cache is kept).
  bool BeginBatches(long count);
  // The most look-ups BeginBatches can have room for while `also_per_key`
  // more bytes are charged for each of them and `keep_free` bytes of the
  // budget stay free (the cache's room that the batches take counted in);
  // 0 when the look-ups are not answered from the table's order.
  long BatchCapacity(long also_per_key, long keep_free) const;
  void EndBatches();  // gives the room back, and makes the cache again
  // Gives the batches' room back but leaves the cache of runs at one slot
  // until EndBatches, so that work in between (the node cache taken back)
  // finds the budget as it was before the batches began.
  void GiveBackBatchRoom();
  bool Batching() const { return batch_room_ > 0; }
  long Queued() const { return static_cast<long>(key_end_.size()); }
  // Adds `key` to the batch (at most `count` of them).
  void Queue(std::string_view key);
  // Answers every key queued.
  void Resolve();
  // Look-up i of the resolved batch, taken in queued order: leaves Found(),
  // MemKeysBuf, the error state and the records read as Find(key i) does,
  // and the record number and end of file too whenever the key is not
  // there or the look-up is the batch's last; after any other the area
  // stands at end of file, its one record read without reading the file.
  // A key whose stretch could not be read is looked up by Find. The batch
  // is empty again after its last look-up.
  void Settle(long i);

 private:
  // The record number of the first record whose index key starts with k (or
  // is past it), n + 1 when none; -1 when a run cannot be read.
  long FirstAtOrAfter(const std::string& k);
  const char* Run(long run);  // the keys of run `run`, nullptr when unreadable
  void Release();

  bool in_order_ = false;
  int fd_ = -1;
  long records_ = 0;
  int width_ = 0;        // OLDKEY's width
  long row_length_ = 0;  // a stored row
  long rows_at_ = 0;     // the header length: where the rows start
  long stride_ = 1;      // records from one sampled key to the next
  long sample_count_ = 0;
  std::string samples_;    // the OLDKEY of records 1, 1 + stride, 1 + 2 stride, ...
  std::string cache_;      // slots of stride - 1 keys: the records after a sample
  std::vector<long> tag_;  // the run each slot holds, -1 none
  std::string row_buffer_;
  long charged_ = 0;

  // The batch: each key's text (keys_ up to key_end_[i]; a key longer than
  // the index key is cut to it, its whole text kept in long_keys_), then its
  // answer: the record found, 0 when the key is not there, -1 when Find must
  // answer it; rows_ holds the row of each record found.
  static constexpr long kNotThere = 0;
  static constexpr long kByFind = -1;
  void AnswerInRows(const std::vector<uint32_t>& order, std::size_t from, std::size_t to,
                    long first, const char* rows);
  std::string_view QueuedKey(std::size_t i) const;
  long BatchBytesPerKey() const;
  long BatchWindowRows() const;
  long fixed_charge_ = 0;  // the samples, a run's buffer and one slot of the cache
  long cache_lent_ = 0;    // the rest of the cache's room, lent to the batches
  long cache_slots_ = 0;   // the cache's slots before it was lent
  long batch_room_ = 0;
  long batch_charged_ = 0;
  std::string keys_;
  std::vector<uint32_t> key_end_;
  std::vector<uint32_t> order_;  // the keys in key order
  std::vector<std::pair<uint64_t, uint32_t>> sort_;
  std::vector<std::pair<uint32_t, std::string>> long_keys_;
  std::vector<long> answer_;
  std::string rows_;
  std::string window_;  // a stretch of rows read at once
  long window_rows_ = 0;
  dbf::Layout layout_;  // of a row, to fill MemKeysBuf from it
};

// Old records read ahead of their conversion, a batch at a time, so that
// their member keys are looked up together. The current work area's records
// are read from its current record on, each followed by SKIP(1), just as the
// loop `while (!Eof()) { ...; SKIP(1); }` reads them.
template <typename Rec>
class RecordsAhead {
 public:
  struct Held {
    long recno;
    bool deleted;
    Rec rec;
  };

  // Room for `count` records, charged to the memory budget; Charged() is
  // false, with nothing charged, when the budget cannot hold it.
  explicit RecordsAhead(long count) : count_(static_cast<std::size_t>(count)) {
    const long bytes = count * static_cast<long>(sizeof(Held));
    if (!MemCharge(bytes)) return;
    charged_ = bytes;
    held_.reserve(count_);
  }
  ~RecordsAhead() {
    if (charged_ > 0) MemRelease(charged_);
  }
  RecordsAhead(const RecordsAhead&) = delete;
  RecordsAhead& operator=(const RecordsAhead&) = delete;

  bool Charged() const { return charged_ > 0; }

  // The next batch, `buffer` being the area's record buffer: each record
  // held, and `queue(record)` called for each one not deleted. Ends at end of
  // file, after `count` records, or at a SKIP that fails: its failure is
  // kept for RaiseHeldFailure, to be met once the records before it are
  // converted (the error stop must be on).
  template <typename Queue>
  void Fill(const Rec& buffer, const Queue& queue) {
    held_.clear();
    while (!Eof() && held_.size() < count_) {
      held_.push_back({RecNo(), Deleted(), buffer});
      if (!held_.back().deleted) queue(held_.back().rec);
      ErrorStopOff off;
      const FailureWatch watch;
      SKIP(1);
      if (watch.failed()) {
        failure_ = LastError();
        failed_ = true;
        ClearError();
        return;
      }
    }
  }
  const std::vector<Held>& Records() const { return held_; }
  // The failure that ended the last batch, recorded again with the error
  // stop on: the program halts with the same message the SKIP gave.
  void RaiseHeldFailure() {
    if (!failed_) return;
    failed_ = false;
    Fail(failure_.code, failure_.message);
  }

 private:
  std::size_t count_;
  long charged_ = 0;
  std::vector<Held> held_;
  bool failed_ = false;
  Error failure_;
};

// Old records read ahead a batch at a time: this many while the node cache
// keeps its room, and the least a batch may have.
constexpr long kLookupBatch = 4096;
// While the node cache lends its room: as many as the budget holds, up to
// this many; the cache keeps kKeptIndexCacheBytes (the upper levels of the
// indexes still searched), and the batches leave kKeptFreeBytes of the
// budget free.
constexpr long kMostLookupBatch = 1L << 18;
constexpr long kKeptIndexCacheBytes = 256L << 10;
constexpr long kKeptFreeBytes = 256L << 10;

// What a stage's conversion does with indexes while its records are
// converted.
enum class IndexWork {
  kAppends,   // adds keys to them: the node cache keeps its room
  kSearches,  // only searches them now and then: the node cache lends its room
};

// The node cache's room lent (LendIndexCacheRoom) from its making to End(),
// or to its end.
class IndexCacheLoan {
 public:
  IndexCacheLoan(bool lend, long keep_bytes) : lent_(lend && LendIndexCacheRoom(keep_bytes)) {}
  ~IndexCacheLoan() { End(); }
  IndexCacheLoan(const IndexCacheLoan&) = delete;
  IndexCacheLoan& operator=(const IndexCacheLoan&) = delete;
  bool Lent() const { return lent_; }
  void End() {
    if (lent_) TakeBackIndexCacheRoom();
    lent_ = false;
  }

 private:
  bool lent_;
};

// Converts the current work area's records from the current one to the end
// of file, in their order, as `while (!Eof()) { ...; SKIP(1); }` does: each is
// counted as read, and each live one goes to `convert(recno, record,
// look_up)`, where look_up() leaves MEMKEYS as the search of key_of(record)
// does; `convert` selects the area again when it is done. `buffer` is the
// area's record buffer. While the budget holds a batch (and the error stop is
// on, so that a failed read halts the run) the records are read a batch ahead
// and their member keys looked up together in key order; else one at a time.
// When `convert` only searches indexes (`work`), the node cache lends its
// room to the batches while they last, and they are as large as the budget
// then holds: each batch reads most of MEMKEYS when the table is large, so
// that the fewer batches, the less is read.
template <typename Rec, typename KeyOf, typename Convert>
void ConvertLookingUpMembers(const Rec& buffer, MemberKeys& keys, const KeyOf& key_of,
                             IndexWork work, const Convert& convert) {
  if (ErrorStop() && keys.InTableOrder()) {
    IndexCacheLoan loan(work == IndexWork::kSearches, kKeptIndexCacheBytes);
    long count = kLookupBatch;
    if (loan.Lent()) {
      const long per_record = static_cast<long>(sizeof(typename RecordsAhead<Rec>::Held));
      count = std::clamp(keys.BatchCapacity(per_record, kKeptFreeBytes), kLookupBatch,
                         kMostLookupBatch);
    }
    if (keys.BeginBatches(count)) {
      bool converted = false;
      {
        RecordsAhead<Rec> ahead(count);
        if (ahead.Charged()) {
          while (!Eof()) {
            ahead.Fill(buffer, [&](const Rec& old) { keys.Queue(key_of(old)); });
            keys.Resolve();
            long look_up = 0;
            for (const auto& held : ahead.Records()) {
              CountOldRecord(held.deleted);
              if (!held.deleted) convert(held.recno, held.rec, [&] { keys.Settle(look_up++); });
            }
            ahead.RaiseHeldFailure();
          }
          converted = true;
        }
      }
      // The budget as it was before the batches: their room back, then the
      // node cache's, then the cache of runs'.
      keys.GiveBackBatchRoom();
      loan.End();
      keys.EndBatches();
      if (converted) return;
    }
  }
  keys.EndBatches();
  while (!Eof()) {
    CountOldRecord(Deleted());
    if (!Deleted()) {
      const Rec old = buffer;
      convert(RecNo(), old, [&] { keys.Find(std::string(key_of(old))); });
    }
    SKIP(1);
  }
}

}  // namespace dwx
