// The key order of a sound tree, kept beside the file so that a descent from
// the root through a long chain of nodes costs a map lookup, and the check
// that decides whether a tree is sound.
//
// Why the result is the node the descent itself would reach: in a search tree
// whose left subtrees hold smaller keys and right subtrees equal or greater
// ones, a descent for key K passes both in-order neighbours of K's place (P,
// the last node ordered before it, and N, the first after it) and ends at the
// deeper of the two: P when P has no right child, else N (then N has no left
// child). The map lists the nodes in the tree's in-order sequence, equal keys
// included, so P and N are the entries on either side of K's bound.
//
// The map is only built for a tree that passes the check below (every link
// inside the file, no node reached twice, parent links right, own numbers
// their positions, each key inside the bounds its ancestors set, record
// numbers present and distinct, the header's first and last record those of
// the ends), and every routine that changes the tree keeps it up to date; a
// failure in the middle of a change drops it. A tree checked against its
// table (on opening, and for CheckIndexTree) must also hold every record of
// the table exactly once, so that a walk in key order visits each of them.
#include <algorithm>

#include "index/engine.h"
#include "toolkit/error.h"
#include "toolkit/table.h"

namespace dwx::ind {

namespace {

// Node n's fields as they stand in the handle's copy of the file.
class NodeAt {
 public:
  NodeAt(const Handle& h, int32_t n)
      : p_(h.file.data() + static_cast<int64_t>(n) * h.S), L_(static_cast<size_t>(h.L)) {}
  int32_t recno() const { return GetI32(p_ + 0); }
  int32_t own() const { return GetI32(p_ + 4); }
  int32_t right() const { return GetI32(p_ + 8); }
  int32_t left() const { return GetI32(p_ + 12); }
  int32_t parent() const { return GetI32(p_ + 16); }
  uint8_t key_length() const { return p_[20]; }
  std::string_view key() const { return {reinterpret_cast<const char*>(p_ + 21), L_}; }

 private:
  const uint8_t* p_;
  size_t L_;
};

std::string NodeText(int32_t n) {
  return "Node " + std::to_string(n);
}

// One in-order walk from node 1 with an explicit stack, checking each node
// as it is reached. Without a findings list the walk stops at the first
// fault; with one it notes every fault and goes on, leaving out only the
// links it cannot follow.
class TreeCheck {
 public:
  // table >= 0: the table's record count, which every record 1..table must
  // be held once against; -1: record numbers only present and distinct.
  TreeCheck(const Handle& h, long table, std::vector<IndexFinding>* out)
      : h_(h), table_(table), out_(out), nodes_(h.NodeCount()) {}

  // True when the tree passed (with a findings list: when the walk could be
  // completed); `order` receives the key order when given.
  bool Run(KeyOrder* order);

 private:
  struct Frame {
    int32_t node;
    std::string_view hi;
    bool has_hi;
  };

  // Notes a fault; false when the check is to stop at it.
  bool Fault(IndexFault fault, long node, long record, std::string text) {
    if (out_ == nullptr) return false;
    out_->push_back({fault, node, record, std::move(text)});
    return true;
  }
  bool Descend(int32_t n, int32_t parent, bool right, std::string_view lo, bool has_lo,
               std::string_view hi, bool has_hi);
  bool Visit(int32_t n, KeyOrder* order);
  bool CheckEnds(int32_t first, int32_t last);
  bool CheckRecords();

  const Handle& h_;
  const long table_;
  std::vector<IndexFinding>* out_;
  const long nodes_;
  std::vector<bool> seen_;
  std::vector<int32_t> holder_;  // by record: the node holding it (table check)
  std::vector<int32_t> recnos_;  // in walk order (without a table)
  std::vector<Frame> stack_;
};

// Pushes n and its chain of left children.
bool TreeCheck::Descend(int32_t n, int32_t parent, bool right, std::string_view lo, bool has_lo,
                        std::string_view hi, bool has_hi) {
  while (n > 0) {
    if (n >= nodes_)
      return Fault(IndexFault::kLink, parent, 0,
                   NodeText(parent) + "'s " + (right ? "right" : "left") + " link names node " +
                       std::to_string(n) + "; the file ends at node " + std::to_string(nodes_ - 1) +
                       ".");
    if (seen_[n])
      return Fault(IndexFault::kRevisit, n, 0,
                   NodeText(n) + " is reached again from node " + std::to_string(parent) +
                       ": a cycle or a shared subtree.");
    seen_[n] = true;
    const NodeAt x(h_, n);
    const int32_t recno = x.recno();
    if (x.own() != n &&
        !Fault(IndexFault::kOwnNumber, n, 0,
               NodeText(n) + " holds the own number " + std::to_string(x.own()) + "."))
      return false;
    const int32_t p = x.parent();
    if (parent == 0 ? p > 0 : p != parent) {
      const std::string text =
          parent == 0 ? "Node 1, the root, names node " + std::to_string(p) + " as its parent."
                      : NodeText(n) + " names node " + std::to_string(p) +
                            " as its parent, but node " + std::to_string(parent) + " links to it.";
      if (!Fault(IndexFault::kParent, n, 0, text)) return false;
    }
    if (x.key_length() != h_.L &&
        !Fault(IndexFault::kKeyLength, n, 0,
               NodeText(n) + " has the key length " + std::to_string(x.key_length()) +
                   "; the header gives " + std::to_string(h_.L) + "."))
      return false;
    if (table_ != 0 && (recno <= 0 || (table_ > 0 && recno > table_))) {
      std::string text = NodeText(n) + " holds record " + std::to_string(recno);
      text += table_ > 0 ? "; the table has " + std::to_string(table_) + " records." : ".";
      if (!Fault(IndexFault::kRecord, n, recno, text)) return false;
    }
    const std::string_view k = x.key();
    if (has_lo && k < lo &&
        !Fault(IndexFault::kKeyOrder, n, recno,
               "The key of node " + std::to_string(n) +
                   " is smaller than that of a node it lies right of."))
      return false;
    if (has_hi && !(k < hi) &&
        !Fault(IndexFault::kKeyOrder, n, recno,
               "The key of node " + std::to_string(n) +
                   " is not smaller than that of a node it lies left of."))
      return false;
    stack_.push_back({n, hi, has_hi});
    parent = n;
    right = false;
    hi = k;
    has_hi = true;
    n = x.left();
  }
  return true;
}

bool TreeCheck::Visit(int32_t n, KeyOrder* order) {
  const NodeAt x(h_, n);
  const int32_t recno = x.recno();
  if (order != nullptr)
    order->at[n] = order->keys.emplace_hint(order->keys.end(), std::string(x.key()), n);
  if (table_ < 0) {
    recnos_.push_back(recno);
    return true;
  }
  if (recno <= 0 || recno > table_) return true;  // noted when the node was reached
  int32_t& holder = holder_[recno];
  if (holder != 0)
    return Fault(IndexFault::kDuplicate, n, recno,
                 "Record " + std::to_string(recno) + " is held by node " + std::to_string(holder) +
                     " and again by node " + std::to_string(n) + ".");
  holder = n;
  return true;
}

bool TreeCheck::CheckEnds(int32_t first, int32_t last) {
  const Header& hd = h_.header;
  // An empty table's index holds only the placeholder root.
  const int32_t want_first = table_ == 0 ? 0 : NodeAt(h_, first).recno();
  const int32_t want_last = table_ == 0 ? 0 : NodeAt(h_, last).recno();
  auto end = [&](const char* which, int32_t named, int32_t want) {
    if (named == want) return true;
    return Fault(IndexFault::kEnds, 0, named,
                 "The header names record " + std::to_string(named) + " as the " + which +
                     " in key order, not record " + std::to_string(want) + ".");
  };
  return end("first", hd.first, want_first) && end("last", hd.last, want_last);
}

bool TreeCheck::CheckRecords() {
  if (table_ < 0) {
    std::sort(recnos_.begin(), recnos_.end());
    return std::adjacent_find(recnos_.begin(), recnos_.end()) == recnos_.end();
  }
  if (h_.header.record_count != table_ &&
      !Fault(IndexFault::kRecordCount, 0, 0,
             "The header gives the record count " + std::to_string(h_.header.record_count) +
                 "; the table has " + std::to_string(table_) + " records."))
    return false;
  for (long r = 1; r <= table_; ++r) {
    if (holder_[r] == 0 &&
        !Fault(IndexFault::kMissing, 0, r, "Record " + std::to_string(r) + " is held by no node."))
      return false;
  }
  return true;
}

bool TreeCheck::Run(KeyOrder* order) {
  if (nodes_ < 2)
    return Fault(IndexFault::kHeader, 0, 0, "The file holds no root node (node 1).") && false;
  seen_.assign(nodes_, false);
  if (table_ > 0) holder_.assign(table_ + 1, 0);
  if (order != nullptr) order->at.assign(nodes_, order->keys.end());
  if (!Descend(1, 0, false, {}, false, {}, false)) return false;
  int32_t first = 0;
  int32_t last = 0;
  while (!stack_.empty()) {
    const Frame f = stack_.back();
    stack_.pop_back();
    if (first == 0) first = f.node;
    last = f.node;
    if (!Visit(f.node, order)) return false;
    const NodeAt x(h_, f.node);
    if (!Descend(x.right(), f.node, true, x.key(), true, f.hi, f.has_hi)) return false;
  }
  return CheckEnds(first, last) && CheckRecords();
}

bool g_enabled = true;

}  // namespace

void SetKeyOrderEnabled(bool on) {
  g_enabled = on;
}

// A file without node 1 fails at its first read instead.
bool TreeSound(const Handle& h, long records) {
  return h.NodeCount() < 2 || TreeCheck(h, records, nullptr).Run(nullptr);
}

std::vector<IndexFinding> TreeFindings(const Handle& h, long records) {
  std::vector<IndexFinding> out;
  TreeCheck(h, records, &out).Run(nullptr);
  return out;
}

KeyOrder* OrderFor(Handle& h) {
  if (!g_enabled) return nullptr;
  if (h.order) return h.order.get();
  if (h.order_unsound) return nullptr;
  auto order = std::make_unique<KeyOrder>();
  if (TreeCheck(h, -1, nullptr).Run(order.get())) {
    h.order = std::move(order);
  } else {
    h.order_unsound = true;
  }
  return h.order.get();
}

void OrderInsert(Handle& h, const std::string& key, int32_t node) {
  if (!h.order) return;
  auto& o = *h.order;
  if (static_cast<size_t>(node) >= o.at.size()) o.at.resize(node + 1, o.keys.end());
  o.at[node] = o.keys.emplace(key, node);  // after its equals
}

void OrderErase(Handle& h, int32_t node) {
  if (!h.order) return;
  auto& o = *h.order;
  if (node <= 0 || static_cast<size_t>(node) >= o.at.size() || o.at[node] == o.keys.end()) {
    h.order.reset();
    return;
  }
  o.keys.erase(o.at[node]);
  o.at[node] = o.keys.end();
}

void OrderMove(Handle& h, int32_t from, int32_t to) {
  if (!h.order) return;
  auto& o = *h.order;
  const size_t top = static_cast<size_t>(std::max(from, to));
  if (from <= 0 || to <= 0 || top >= o.at.size() || o.at[from] == o.keys.end()) {
    h.order.reset();
    return;
  }
  o.at[to] = o.at[from];
  o.at[to]->second = to;
  o.at[from] = o.keys.end();
}

void OrderSwap(Handle& h, int32_t a, int32_t b) {
  if (!h.order) return;
  auto& o = *h.order;
  const size_t top = static_cast<size_t>(std::max(a, b));
  if (a <= 0 || b <= 0 || top >= o.at.size()) {
    h.order.reset();
    return;
  }
  std::swap(o.at[a], o.at[b]);
  if (o.at[a] != o.keys.end()) o.at[a]->second = a;
  if (o.at[b] != o.keys.end()) o.at[b]->second = b;
}

void OrderReset(Handle& h) {
  h.order.reset();
  h.order_unsound = false;
}

int32_t OrderLeaf(Handle& h, const std::string& key, bool prefix) {
  KeyOrder* o = OrderFor(h);
  if (o == nullptr || o->keys.empty()) return 0;
  auto next = prefix ? o->keys.lower_bound(key) : o->keys.upper_bound(key);
  if (next != o->keys.begin()) {
    const int32_t p = std::prev(next)->second;
    if (NodeAt(h, p).right() <= 0) return p;
  }
  if (next == o->keys.end() || NodeAt(h, next->second).left() > 0) {
    h.order.reset();  // cannot happen in a sound tree
    return 0;
  }
  return next->second;
}

int32_t OrderFirstMatch(Handle& h, const std::string& key) {
  KeyOrder* o = OrderFor(h);
  if (o == nullptr) return 0;
  auto it = o->keys.lower_bound(key);
  if (it == o->keys.end() || it->first.compare(0, key.size(), key) != 0) return 0;
  return it->second;
}

}  // namespace dwx::ind
