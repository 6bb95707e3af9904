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
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

}  // namespace dwx
