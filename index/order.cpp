// The check that decides whether a tree is sound: one in-order walk from
// node 1 that streams the nodes (from the node cache where it holds them,
// else from the file in blocks, without filling the cache), keeping a bit for
// each node reached and each record held, and an explicit stack of node
// numbers. A chain of left links, which would put every node of a chain on
// the stack, is kept as one entry while its node numbers step evenly (as
// they do in a chain that appends made).
#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "index/cache.h"
#include "index/engine.h"
#include "toolkit/error.h"
#include "toolkit/host_io.h"
#include "toolkit/table.h"

namespace dwx::ind {

namespace {

std::string NodeText(int32_t n) {
  return "Node " + std::to_string(n);
}

// The largest file the check reads whole (SetIndexCheckWholeBytes).
long g_whole_bytes = 4L << 20;

// The nodes of a file: those the node cache holds from there, the others
// from the file. A file of up to g_whole_bytes of nodes is read whole at the start,
// in reads of 1 MiB, node after node, so that the walk costs no further read
// however its nodes lie. A larger one is read in blocks of 32 KiB at fixed
// places, of which the last 128 used are kept (4 MiB): the walk reads on
// through a built index, whose nodes lie in pre-order, block after block, and
// comes back to a node it passed when it leaves that node's left subtree,
// whose block is mostly still held then.
class NodeReader {
 public:
  explicit NodeReader(const Handle& h)
      : h_(h), S_(h.S), per_block_(std::max<long>(1, kBlockBytes / std::max<long>(1, h.S))) {
    blocks_.reserve(kBlocks);
    const long nodes = h.NodeCount();
    if (nodes > 0 && nodes * S_ <= g_whole_bytes) ReadWhole(nodes);
  }

  // Null when the file cannot be read there.
  const uint8_t* Get(int32_t n) {
    if (const uint8_t* p = CachePeek(h_, n)) return p;
    if (whole_) {
      if (n >= whole_count_) return nullptr;
      return whole_data_.data() + static_cast<size_t>(n) * S_;
    }
    const long b = n / per_block_;
    Block* block = nullptr;
    if (last_ != nullptr && last_->id == b) {
      block = last_;
    } else {
      for (Block& k : blocks_)
        if (k.id == b) block = &k;
      if (block == nullptr) block = Load(b);
      if (block == nullptr) return nullptr;
      last_ = block;
    }
    block->used = ++clock_;
    const long i = n - b * per_block_;
    if (i >= block->count) return nullptr;
    return block->data.data() + static_cast<size_t>(i) * S_;
  }

 private:
  static constexpr long kReadBytes = 1L << 20;
  static constexpr long kBlockBytes = 32 * 1024;
  static constexpr size_t kBlocks = 128;
  struct Block {
    long id = -1;
    long count = 0;
    uint64_t used = 0;
    std::vector<uint8_t> data;
  };

  // The whole file in reads of 1 MiB, as far as it can be read; the nodes
  // past a failed read are unreadable.
  void ReadWhole(long nodes) {
    whole_ = true;
    whole_data_.resize(static_cast<size_t>(nodes * S_));
    long at = 0;
    const long end = nodes * S_;
    while (at < end) {
      const long want = std::min(kReadBytes, end - at);
      const int64_t got =
          hostio::ReadAt(h_.fd, whole_data_.data() + at, static_cast<size_t>(want), at);
      if (got <= 0) break;
      at += static_cast<long>(got);
      if (got < want) break;
    }
    whole_count_ = at / S_;
  }

  Block* Load(long b) {
    Block* block = nullptr;
    if (blocks_.size() < kBlocks) {
      block = &blocks_.emplace_back();
    } else {
      block = &blocks_.front();
      for (Block& k : blocks_)
        if (k.used < block->used) block = &k;
    }
    const long first = b * per_block_;
    const long count = std::min<long>(per_block_, h_.NodeCount() - first);
    block->id = -1;
    block->count = 0;
    if (count <= 0) return nullptr;
    block->data.resize(static_cast<size_t>(count) * S_);
    const int64_t got = hostio::ReadAt(h_.fd, block->data.data(), block->data.size(),
                                       static_cast<int64_t>(first) * S_);
    if (got < S_) return nullptr;
    block->id = b;
    block->count = static_cast<long>(got / S_);
    return block;
  }

  const Handle& h_;
  const long S_;
  const long per_block_;
  std::vector<Block> blocks_;  // at most kBlocks, never moved once full
  Block* last_ = nullptr;
  uint64_t clock_ = 0;
  bool whole_ = false;
  std::vector<uint8_t> whole_data_;
  long whole_count_ = 0;
};

class Bits {
 public:
  void Assign(long n) { words_.assign(static_cast<size_t>(n / 64 + 1), 0); }
  bool Test(long i) const { return (words_[static_cast<size_t>(i / 64)] >> (i % 64)) & 1; }
  void Set(long i) { words_[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64); }

 private:
  std::vector<uint64_t> words_;
};

// One in-order walk from node 1 with an explicit stack, checking each node
// as it is reached. Without a findings list the walk stops at the first
// fault; with one it notes every fault and goes on, leaving out only the
// links it cannot follow.
class TreeCheck {
 public:
  // table: the table's record count, which every record 1..table must be
  // held once against.
  TreeCheck(const Handle& h, long table, std::vector<IndexFinding>* out)
      : h_(h),
        L_(static_cast<size_t>(h.L)),
        table_(table),
        out_(out),
        nodes_(h.NodeCount()),
        reader_(h) {}

  // True when the tree passed (with a findings list: when the walk could be
  // completed). The first and last node of the walk.
  bool Run(int32_t* first_node, int32_t* last_node);
  // Walks again to name, for each record met twice, the node that held it
  // first.
  void NameFirstHolders();

 private:
  // Pending nodes: each entry stands for `count` nodes first, first + step,
  // ..., each reached as the left child of the one before it (so its upper
  // bound is that node's key); the first of them has the upper bound of node
  // hi (0: none).
  struct Pending {
    int32_t first;
    int32_t step;
    int32_t count;
    int32_t hi;
  };
  struct Duplicate {
    size_t finding;
    int32_t record;
    int32_t node;
  };

  // Notes a fault; false when the check is to stop at it.
  bool Fault(IndexFault fault, long node, long record, std::string text) {
    if (out_ == nullptr) return false;
    out_->push_back({fault, node, record, std::move(text)});
    return true;
  }
  bool Unreadable(int32_t n) {
    if (out_ != nullptr)
      out_->push_back({IndexFault::kUnreadable, n, 0,
                       NodeText(n) + " cannot be read: " + std::strerror(errno) + "."});
    return false;
  }
  void Push(int32_t n, int32_t hi);
  void Pop(int32_t* n, int32_t* hi);
  bool Descend(int32_t n, int32_t parent, bool right, int32_t hi);
  bool Visit(int32_t n, const NodeView& x);
  bool CheckEnds(int32_t first, int32_t last);
  bool CheckRecords();

  const Handle& h_;
  const size_t L_;
  const long table_;
  std::vector<IndexFinding>* out_;
  const long nodes_;
  NodeReader reader_;
  Bits seen_;
  Bits held_;
  std::vector<Pending> stack_;
  // The bounds of the node being reached.
  uint8_t lo_[kMaxKeyLength];
  bool has_lo_ = false;
  uint8_t hi_[kMaxKeyLength];
  bool has_hi_ = false;
  std::vector<Duplicate> duplicates_;
  // While naming first holders: record -> its first node (0 until met).
  std::unordered_map<int32_t, int32_t>* holders_ = nullptr;
};

void TreeCheck::Push(int32_t n, int32_t hi) {
  if (!stack_.empty()) {
    Pending& top = stack_.back();
    const int32_t last = top.first + (top.count - 1) * top.step;
    if (hi == last && (top.count == 1 || n - last == top.step)) {
      if (top.count == 1) top.step = n - last;
      ++top.count;
      return;
    }
  }
  stack_.push_back({n, 0, 1, hi});
}

void TreeCheck::Pop(int32_t* n, int32_t* hi) {
  Pending& top = stack_.back();
  *n = top.first + (top.count - 1) * top.step;
  *hi = top.count == 1 ? top.hi : *n - top.step;
  if (--top.count == 0) stack_.pop_back();
}

// Pushes n and its chain of left children. The bounds lo_/hi_ hold those of
// n; hi names the node whose key hi_ is (0: none).
bool TreeCheck::Descend(int32_t n, int32_t parent, bool right, int32_t hi) {
  while (n > 0) {
    if (n >= nodes_)
      return Fault(IndexFault::kLink, parent, 0,
                   NodeText(parent) + "'s " + (right ? "right" : "left") + " link names node " +
                       std::to_string(n) + "; the file ends at node " + std::to_string(nodes_ - 1) +
                       ".");
    if (seen_.Test(n))
      return Fault(IndexFault::kRevisit, n, 0,
                   NodeText(n) + " is reached again from node " + std::to_string(parent) +
                       ": a cycle or a shared subtree.");
    seen_.Set(n);
    const uint8_t* p = reader_.Get(n);
    if (p == nullptr) return Unreadable(n);
    const NodeView x(p);
    const int32_t recno = x.recno();
    if (x.own() != n &&
        !Fault(IndexFault::kOwnNumber, n, 0,
               NodeText(n) + " holds the own number " + std::to_string(x.own()) + "."))
      return false;
    const int32_t up = x.parent();
    if (parent == 0 ? up > 0 : up != parent) {
      const std::string text =
          parent == 0 ? "Node 1, the root, names node " + std::to_string(up) + " as its parent."
                      : NodeText(n) + " names node " + std::to_string(up) +
                            " as its parent, but node " + std::to_string(parent) + " links to it.";
      if (!Fault(IndexFault::kParent, n, 0, text)) return false;
    }
    if (x.key_length() != h_.L &&
        !Fault(IndexFault::kKeyLength, n, 0,
               NodeText(n) + " has the key length " + std::to_string(x.key_length()) +
                   "; the header gives " + std::to_string(h_.L) + "."))
      return false;
    if (table_ != 0 && (recno <= 0 || recno > table_)) {
      std::string text = NodeText(n) + " holds record " + std::to_string(recno);
      text += "; the table has " + std::to_string(table_) + " records.";
      if (!Fault(IndexFault::kRecord, n, recno, text)) return false;
    }
    if (has_lo_ && std::memcmp(x.key_bytes(), lo_, L_) < 0 &&
        !Fault(IndexFault::kKeyOrder, n, recno,
               "The key of node " + std::to_string(n) +
                   " is smaller than that of a node it lies right of."))
      return false;
    if (has_hi_ && !(std::memcmp(x.key_bytes(), hi_, L_) < 0) &&
        !Fault(IndexFault::kKeyOrder, n, recno,
               "The key of node " + std::to_string(n) +
                   " is not smaller than that of a node it lies left of."))
      return false;
    Push(n, hi);
    parent = n;
    right = false;
    hi = n;
    std::memcpy(hi_, x.key_bytes(), L_);
    has_hi_ = true;
    n = x.left();
  }
  return true;
}

bool TreeCheck::Visit(int32_t n, const NodeView& x) {
  const int32_t recno = x.recno();
  if (recno <= 0 || recno > table_) return true;  // noted when the node was reached
  if (holders_ != nullptr) {
    auto it = holders_->find(recno);
    if (it != holders_->end() && it->second == 0) it->second = n;
    return true;
  }
  if (held_.Test(recno)) {
    if (out_ == nullptr) return false;
    // The node that held it first is named after the walk.
    duplicates_.push_back({out_->size(), recno, n});
    return Fault(IndexFault::kDuplicate, n, recno, "");
  }
  held_.Set(recno);
  return true;
}

bool TreeCheck::CheckEnds(int32_t first, int32_t last) {
  const Header& hd = h_.header;
  // An empty table's index holds only the placeholder root.
  int32_t want_first = 0;
  int32_t want_last = 0;
  if (table_ != 0) {
    const uint8_t* p = reader_.Get(first);
    if (p == nullptr) return Unreadable(first);
    want_first = NodeView(p).recno();
    p = reader_.Get(last);
    if (p == nullptr) return Unreadable(last);
    want_last = NodeView(p).recno();
  }
  auto end = [&](const char* which, int32_t named, int32_t want) {
    if (named == want) return true;
    return Fault(IndexFault::kEnds, 0, named,
                 "The header names record " + std::to_string(named) + " as the " + which +
                     " in key order, not record " + std::to_string(want) + ".");
  };
  return end("first", hd.first, want_first) && end("last", hd.last, want_last);
}

bool TreeCheck::CheckRecords() {
  if (h_.header.record_count != table_ &&
      !Fault(IndexFault::kRecordCount, 0, 0,
             "The header gives the record count " + std::to_string(h_.header.record_count) +
                 "; the table has " + std::to_string(table_) + " records."))
    return false;
  for (long r = 1; r <= table_; ++r) {
    if (!held_.Test(r) &&
        !Fault(IndexFault::kMissing, 0, r, "Record " + std::to_string(r) + " is held by no node."))
      return false;
  }
  return true;
}

bool TreeCheck::Run(int32_t* first_node, int32_t* last_node) {
  if (nodes_ < 2)
    return Fault(IndexFault::kHeader, 0, 0, "The file holds no root node (node 1).") && false;
  seen_.Assign(nodes_);
  if (table_ > 0) held_.Assign(table_ + 1);
  has_lo_ = has_hi_ = false;
  if (!Descend(1, 0, false, 0)) return false;
  int32_t first = 0;
  int32_t last = 0;
  while (!stack_.empty()) {
    int32_t n = 0;
    int32_t hi = 0;
    Pop(&n, &hi);
    if (first == 0) first = n;
    last = n;
    // The right subtree's bounds: this node's key below, its own upper bound
    // above.
    if (hi > 0) {
      const uint8_t* q = reader_.Get(hi);
      if (q == nullptr) return Unreadable(hi);
      std::memcpy(hi_, NodeView(q).key_bytes(), L_);
    }
    has_hi_ = hi > 0;
    const uint8_t* p = reader_.Get(n);
    if (p == nullptr) return Unreadable(n);
    const NodeView x(p);
    std::memcpy(lo_, x.key_bytes(), L_);
    has_lo_ = true;
    const int32_t right = x.right();
    if (!Visit(n, x)) return false;
    if (!Descend(right, n, true, hi)) return false;
  }
  if (first_node != nullptr) *first_node = first;
  if (last_node != nullptr) *last_node = last;
  if (holders_ != nullptr) return true;
  return CheckEnds(first, last) && CheckRecords();
}

void TreeCheck::NameFirstHolders() {
  if (duplicates_.empty()) return;
  std::unordered_map<int32_t, int32_t> holders;
  for (const Duplicate& d : duplicates_) holders.emplace(d.record, 0);
  std::vector<IndexFinding> ignored;
  TreeCheck again(h_, table_, &ignored);
  again.holders_ = &holders;
  again.Run(nullptr, nullptr);
  for (const Duplicate& d : duplicates_)
    (*out_)[d.finding].text = "Record " + std::to_string(d.record) + " is held by node " +
                              std::to_string(holders[d.record]) + " and again by node " +
                              std::to_string(d.node) + ".";
}

}  // namespace

// A file without node 1 fails at its first read instead.
bool TreeSound(Handle& h, long records) {
  if (h.NodeCount() < 2) return true;
  int32_t first = 0;
  int32_t last = 0;
  if (!TreeCheck(h, records, nullptr).Run(&first, &last)) return false;
  h.leftmost = records > 0 ? first : 0;
  h.rightmost = records > 0 ? last : 0;
  return true;
}

std::vector<IndexFinding> TreeFindings(const Handle& h, long records) {
  std::vector<IndexFinding> out;
  TreeCheck check(h, records, &out);
  check.Run(nullptr, nullptr);
  check.NameFirstHolders();
  return out;
}

}  // namespace dwx::ind

void dwx::SetIndexCheckWholeBytes(long bytes) {
  ind::g_whole_bytes = std::max(0L, bytes);
}
