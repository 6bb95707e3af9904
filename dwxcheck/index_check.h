// One index of a table: present; its header and tree sound (the index
// engine's CheckIndexFile: mark, key length, record count, first and last
// records, every link, parent and own number, no cycle, keys ascending in
// the walk, each record held once); and every record's key, as the key maker
// makes it now, equal to the key the index holds for that record.
//
// The keys are compared on a thread of the index's own, started when the
// check is made, while the index engine checks the trees of the table's
// indexes (on the main thread, or in processes of their own: StartTreeApart).
// The thread reads the index file once and notes each record's node and a
// 64-bit hash of its stored key (12 bytes a record); then, when the table's
// rows can be read apart from its work area (RowSource: every key maker of
// the table has a row form), it reads the table file, decodes the key's
// fields of each row, makes its key with the row form, and marks the records
// whose key's hash differs (a bit a record), after which the hashes are
// dropped, and the nodes too when every key agrees. It reads both files with
// plain read calls and shares nothing with the index engine, the table layer
// or the file layer, which are made for one thread; what it finds is used
// only when the tree is found sound. The findings themselves are made on the
// main thread, in record order among those of the table's rows: a marked
// record has its row read again to make its key, and its node to show the
// key held. Without a row source the main thread makes every key from the
// table layer's work area as the rows are read, and compares its hash with
// the noted one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/database.h"
#include "catalogue/keys.h"
#include "dwxcheck/report.h"
#include "dwxcheck/tree_apart.h"
#include "toolkit/dbf_format.h"

namespace dwx::check {

// A table's rows where the key comparing thread reads them: the file and
// where its rows lie, as the row check found them.
struct RowSource {
  std::string path;  // the table's host path
  int64_t header_length = 0;
  long records = 0;
  dbf::Layout layout;
};

class IndexCheck {
 public:
  // With the index's table open in the current work area: starts noting
  // the index's nodes, and, with `rows` (which must outlive the check) and
  // a row form of its key maker, comparing the keys.
  IndexCheck(IndexEntry entry, Report& report, const RowSource* rows = nullptr);
  ~IndexCheck();
  IndexCheck(const IndexCheck&) = delete;
  IndexCheck& operator=(const IndexCheck&) = delete;
  IndexCheck(IndexCheck&&) = delete;

  // Starts the index engine's check of the tree in a process of its own
  // (tree_apart.h), `table` the file of the index's table; false when it
  // cannot (CheckTree then checks the tree in this process).
  bool StartTreeApart(const std::string& table);
  // Starts noting the index's nodes and comparing the keys on the index's
  // own thread.
  void Start();
  // With the index's table open in the current work area: is the index
  // there, and is its tree sound? When it is, the keys are compared too.
  void CheckTree();
  // Waits for the comparing thread (and compares on this one when that
  // thread could not read the table).
  void FinishComparing();
  // Without a row source, for the record just read into the table's work
  // area: its key against the index's.
  void CheckKey(long recno);
  // With a row source, once compared: the first record from `from` on
  // whose key the index does not hold (kNone when there is none), and the
  // finding of such a record, its row read again to show its key.
  static constexpr long kNone = 0x7fffffffL;
  long NextDiffering(long from);
  void KeyFinding(long recno);

  // Any finding: the index is to be built afresh.
  bool damaged() const { return damaged_; }
  bool comparing() const { return sound_; }
  const IndexEntry& entry() const { return entry_; }
  int64_t size() const { return size_; }

 private:
  void Finding(const std::string& what, long record = 0);
  // The thread's work: the noting, then the comparing.
  void Work(long records);
  // False with `note_errno_` set when the file cannot be read.
  bool NoteNodes(long records);
  // False when the table cannot be read (the main thread then compares).
  bool CompareKeys(long records);
  void Join();
  std::string RowKey(long recno) const;
  std::string StoredKey(int32_t node);
  void KeyLine(long recno, const std::string& key);

  IndexEntry entry_;
  Report& report_;
  const RowSource* rows_ = nullptr;
  RowKeyMaker row_form_ = nullptr;
  dbf::Layout key_layout_;  // the table's layout, of the fields of the key alone
  bool damaged_ = false;
  bool sound_ = false;  // the tree is sound and noted: its keys are compared
  int64_t size_ = 0;
  std::string path_;
  int fd_ = -1;  // opened when a node is read again
  int key_length_ = 0;
  std::vector<uint64_t> hash_;  // by record number, until the keys are compared
  std::vector<int32_t> node_;   // by record number
  std::vector<bool> differs_;   // by record number, once the keys are compared
  std::thread work_;
  std::atomic<bool> abandon_{false};  // the tree is unsound: the thread stops
  std::mutex noting_mutex_;
  std::condition_variable noting_done_;
  bool noting_finished_ = false;  // guarded by noting_mutex_
  bool noted_ = false;            // the noting's result, once finished
  int note_errno_ = 0;
  bool compared_ = false;    // the thread's comparison, once joined
  long next_differing_ = 0;  // NextDiffering's last answer
  long records_ = 0;         // the table's, when the check is made
  TreeApart tree_;           // the process checking the tree apart, if any
};

}  // namespace dwx::check
