// One index of a table: present; its header and tree sound (the index
// engine's CheckIndexFile: mark, key length, record count, first and last
// records, every link, parent and own number, no cycle, keys ascending in
// the walk, each record held once); and every record's key, as the key maker
// makes it now, equal to the key the index holds for that record.
//
// The keys are compared while the table's rows are read in record order:
// before, the file is read once more and each record's node and a 64-bit
// hash of its stored key are noted (12 bytes a record), so that the
// comparison reads them in record order; a record whose hash differs has its
// node read again to show both keys. That noting is done on a thread of its
// own, started when the check is made and joined by CheckTree, while the
// engine checks the trees of the table's indexes one after the other. It
// reads the file with plain read calls and shares nothing with the index
// engine, the table layer or the file layer, which are made for one thread;
// what it notes is used only when the tree is found sound.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/database.h"
#include "dwxcheck/report.h"

namespace dwx::check {

class IndexCheck {
 public:
  // With the index's table open in the current work area: starts noting
  // the index's nodes.
  IndexCheck(IndexEntry entry, Report& report);
  ~IndexCheck();
  IndexCheck(const IndexCheck&) = delete;
  IndexCheck& operator=(const IndexCheck&) = delete;
  IndexCheck(IndexCheck&&) = delete;

  // With the index's table open in the current work area: is the index
  // there, and is its tree sound? When it is, the keys are compared too.
  void CheckTree();
  // For the current record of the table, just read: its key against the index's.
  void CheckKey(long recno);

  // Any finding: the index is to be built afresh.
  bool damaged() const { return damaged_; }
  bool comparing() const { return !node_.empty(); }
  const IndexEntry& entry() const { return entry_; }
  int64_t size() const { return size_; }

 private:
  void Finding(const std::string& what, long record = 0);
  // The noting thread's work; false with `note_errno_` set when the file
  // cannot be read.
  bool NoteNodes(long records);
  void JoinNoting();
  std::string StoredKey(int32_t node);

  IndexEntry entry_;
  Report& report_;
  bool damaged_ = false;
  int64_t size_ = 0;
  std::string path_;
  int fd_ = -1;  // opened when a node is read again
  int key_length_ = 0;
  std::vector<uint64_t> hash_;  // by record number
  std::vector<int32_t> node_;   // by record number; empty when keys are not compared
  std::thread noting_;
  bool noted_ = false;  // the noting thread's result, once joined
  int note_errno_ = 0;
};

}  // namespace dwx::check
