// The key order of a sound tree, kept beside the file so that a descent from
// the root through a long chain of nodes costs a map lookup.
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
// inside the file, no node reached twice, parent links right, each key inside
// the bounds its ancestors set, record numbers present and distinct, the
// header's first and last record those of the ends), and every routine that
// changes the tree keeps it up to date; a failure in the middle of a change
// drops it.
#include <algorithm>

#include "index/engine.h"

namespace dwx::ind {

namespace {

struct Frame {
  int32_t node;
  std::string_view hi;
  bool has_hi;
};

// strict: also record numbers present and distinct, and the ends named by
// the header (what the key order's shortcuts rely on).
std::unique_ptr<KeyOrder> CheckAndBuild(const Handle& h, bool strict) {
  const long nodes = h.NodeCount();
  if (nodes < 2) return nullptr;
  auto order = std::make_unique<KeyOrder>();
  order->at.assign(nodes, order->keys.end());
  std::vector<bool> seen(nodes, false);
  std::vector<int32_t> recnos;
  std::vector<Frame> stack;
  const uint8_t* base = h.file.data();
  auto rec = [&](int32_t n) { return base + static_cast<int64_t>(n) * h.S; };
  auto key_of = [&](int32_t n) {
    return std::string_view(reinterpret_cast<const char*>(rec(n) + 21), h.L);
  };

  // Pushes n and its chain of left children; false when the tree is unsound.
  auto descend = [&](int32_t n, int32_t parent, std::string_view lo, bool has_lo,
                     std::string_view hi, bool has_hi) {
    while (n > 0) {
      if (n >= nodes || seen[n]) return false;
      seen[n] = true;
      const uint8_t* r = rec(n);
      const int32_t p = GetI32(r + 16);
      if (parent == 0 ? p > 0 : p != parent) return false;
      if (r[20] != h.L || (strict && GetI32(r + 0) <= 0)) return false;
      const std::string_view k = key_of(n);
      if (has_lo && k < lo) return false;
      if (has_hi && !(k < hi)) return false;
      stack.push_back({n, hi, has_hi});
      parent = n;
      hi = k;
      has_hi = true;
      n = GetI32(r + 12);
    }
    return true;
  };

  if (!descend(1, 0, {}, false, {}, false)) return nullptr;
  int32_t leftmost = stack.empty() ? 0 : stack.back().node;
  int32_t rightmost = 0;
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    const std::string_view k = key_of(f.node);
    if (strict)
      order->at[f.node] = order->keys.emplace_hint(order->keys.end(), std::string(k), f.node);
    recnos.push_back(GetI32(rec(f.node)));
    rightmost = f.node;
    if (!descend(GetI32(rec(f.node) + 8), f.node, k, true, f.hi, f.has_hi)) return nullptr;
  }
  if (!strict) return order;
  if (GetI32(rec(leftmost)) != h.header.first || GetI32(rec(rightmost)) != h.header.last)
    return nullptr;
  std::sort(recnos.begin(), recnos.end());
  if (std::adjacent_find(recnos.begin(), recnos.end()) != recnos.end()) return nullptr;
  return order;
}

int32_t Link(const Handle& h, int32_t n, int offset) {
  return GetI32(h.file.data() + static_cast<int64_t>(n) * h.S + offset);
}

bool g_enabled = true;

}  // namespace

void SetKeyOrderEnabled(bool on) {
  g_enabled = on;
}

// A file without node 1 fails at its first read instead.
bool TreeSound(const Handle& h) {
  return h.NodeCount() < 2 || CheckAndBuild(h, false) != nullptr;
}

KeyOrder* OrderFor(Handle& h) {
  if (!g_enabled) return nullptr;
  if (h.order) return h.order.get();
  if (h.order_unsound) return nullptr;
  h.order = CheckAndBuild(h, true);
  if (!h.order) h.order_unsound = true;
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
    if (Link(h, p, 8) <= 0) return p;
  }
  if (next == o->keys.end() || Link(h, next->second, 12) > 0) {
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
