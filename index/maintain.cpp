// Keeping every open index of a work area current when the table appends or
// rewrites a record: single-key insertion and deletion in the unbalanced
// tree, and the rebuild of all of an area's indexes.
#include <new>
#include <utility>

#include "index/cache.h"
#include "index/engine.h"
#include "toolkit/error.h"
#include "toolkit/table.h"

namespace dwx {
namespace ind {

namespace {

// Insertion points: nodes that insertions at the end of long descents made,
// each with the upper bound of its subtree as a descent sees it (the key of
// the deepest ancestor whose left subtree holds it), sorted by that bound.
// A key k with key(node) <= k < bound is one whose descent passes the node,
// so an insertion of k may start there. Keys that ascend within a shared
// prefix (a group code and a name, then a record number) make one chain for
// each prefix, and the last node of each is such a point: an insertion there
// reads two nodes instead of walking the chain from where the fingers and
// samples leave it. An insertion keeps every point true (it only adds a
// leaf); a deletion may move keys and nodes, so it forgets them all.
//
// The table is made for an index at its first long descent, in the room the
// node cache keeps for the handle (kPointBytes, charged to the memory
// budget when that leaves kPointKeep, else taken from the cache's cells),
// and goes with the handle. While few insertions find a point (keys in random order)
// only one long descent in 16 adds one.
constexpr size_t kPointBytes = 128 * 1024;
constexpr long kPointKeep = 768L * 1024;
constexpr long kLongDescent = 8;
constexpr int kMaxPoints = 4096;
// The depth given to a descent that starts at a point (not known).
constexpr int32_t kPointDepth = 1 << 24;

struct PointsHead {
  int32_t count = 0;
  int32_t capacity = 0;
  uint32_t clock = 0;
  int32_t made = 0;     // points added
  int32_t tries = 0;    // insertions that looked for a point
  int32_t hits = 0;     // insertions that started at one
  int32_t passed = 0;   // long descents that added none
  int32_t skipped = 0;  // insertions that did not look
};

// A point's record: node, last use, then the bound (L bytes).
class Points {
 public:
  // The handle's points; with `make`, made when it has none. !ok() when
  // there are none.
  Points(Handle& h, bool make) : h_(h), L_(static_cast<size_t>(h.L)), stride_(8 + L_) {
    const size_t head = (sizeof(PointsHead) + 7) / 8 * 8;
    uint8_t* room = CacheRoom(h, make ? kPointBytes : 0, kPointKeep);
    if (room == nullptr) return;
    head_ = reinterpret_cast<PointsHead*>(room);
    records_ = room + head;
    if (head_->capacity == 0) {
      head_ = new (room) PointsHead{};
      head_->capacity =
          static_cast<int32_t>(std::min<size_t>(kMaxPoints, (kPointBytes - head) / stride_));
    }
  }
  bool ok() const { return head_ != nullptr; }

  // The point with the least bound above k; -1 none.
  int Find(std::string_view k) const {
    int lo = 0;
    int hi = head_->count;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (std::memcmp(Bound(mid), k.data(), L_) <= 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < head_->count ? lo : -1;
  }
  int32_t node(int i) const { return GetI32(At(i)); }
  const uint8_t* Bound(int i) const { return At(i) + 8; }
  void Hit(int i) {
    CacheRoomUsed(h_);
    ++head_->hits;
    PutI32(At(i) + 4, static_cast<int32_t>(++head_->clock));
    Halve();
  }
  // Whether an insertion looks for a point: while fewer than a quarter of
  // those that looked started at one, one in 16 looks (the point's node
  // would be read for nothing, from the file when the pool lacks it).
  bool Looks() {
    if (head_->hits * 4 < head_->tries && ++head_->skipped % 16 != 0) return false;
    ++head_->tries;
    Halve();
    return true;
  }
  // Whether a long descent that started elsewhere adds its point, by the
  // same rule.
  bool Adds() {
    if (head_->hits * 4 >= head_->made || ++head_->passed % 16 == 0) return true;
    return false;
  }
  // Point i moves to `node`, a leaf below it, with that leaf's bound.
  void Move(int i, int32_t node, const uint8_t* bound) {
    const bool in_order = (i == 0 || std::memcmp(Bound(i - 1), bound, L_) <= 0) &&
                          (i + 1 == head_->count || std::memcmp(bound, Bound(i + 1), L_) <= 0);
    if (!in_order) {
      Erase(i);
      Add(node, bound);
      return;
    }
    PutI32(At(i), node);
    std::memcpy(At(i) + 8, bound, L_);
  }
  void Add(int32_t node, const uint8_t* bound) {
    ++head_->made;
    Halve();
    if (head_->count == head_->capacity) Erase(Victim());
    const int at = Find({reinterpret_cast<const char*>(bound), L_});
    const int i = at < 0 ? head_->count : at;
    std::memmove(At(i + 1), At(i), static_cast<size_t>(head_->count - i) * stride_);
    PutI32(At(i), node);
    PutI32(At(i) + 4, static_cast<int32_t>(++head_->clock));
    std::memcpy(At(i) + 8, bound, L_);
    ++head_->count;
  }
  void Clear() {
    if (head_ != nullptr) head_->count = 0;
  }

 private:
  uint8_t* At(int i) const { return records_ + static_cast<size_t>(i) * stride_; }
  void Erase(int i) {
    std::memmove(At(i), At(i + 1), static_cast<size_t>(head_->count - i - 1) * stride_);
    --head_->count;
  }
  // The least recently used of eight points spread over the table.
  int Victim() const {
    const int n = head_->count;
    int best = 0;
    uint32_t start = head_->clock * 2654435761u;
    for (int k = 0; k < 8; ++k) {
      const int i =
          static_cast<int>((start + static_cast<uint32_t>(k) * 40503u) % static_cast<uint32_t>(n));
      if (k == 0 ||
          static_cast<uint32_t>(GetI32(At(i) + 4)) < static_cast<uint32_t>(GetI32(At(best) + 4)))
        best = i;
    }
    return best;
  }
  void Halve() {
    if (head_->made + head_->tries < (1 << 16)) return;
    head_->made /= 2;
    head_->tries /= 2;
    head_->hits /= 2;
  }
  Handle& h_;
  size_t L_;
  size_t stride_;
  PointsHead* head_ = nullptr;
  uint8_t* records_ = nullptr;
};

void ForgetPoints(Handle& h) {
  Points(h, false).Clear();
}

std::string DeleteError(const Handle& h, int line) {
  return "Error deleting node:  L:" + std::to_string(line) + " " + h.name;
}

// The one-node tree of a table whose only record is record 1.
bool WriteSingleRoot(Area& a, int slot, const std::string& key) {
  Handle& h = *a.active[slot];
  NodeImage& n = *h.cur;
  n.Clear();
  n.set_recno(1);
  n.set_own(1);
  n.set_key(key);
  if (!StoreNode(a, slot)) return false;
  DropFingers(h);
  ForgetPoints(h);
  h.leftmost = h.rightmost = 1;
  return true;
}

// Relinks P's link naming `from` to `to`; false when neither link names it.
bool Relink(NodeImage& p, int32_t from, int32_t to) {
  if (p.left() == from) {
    p.set_left(to);
  } else if (p.right() == from) {
    p.set_right(to);
  } else {
    return false;
  }
  return true;
}

bool Release(Handle& h, int32_t node, int line) {
  if (h.free_node != 0) return Fail(kErrInternal, DeleteError(h, line));
  h.free_node = node;
  return true;
}

bool SetParent(Area& a, int slot, int32_t node, int32_t parent) {
  if (!LoadNode(a, slot, node)) return false;
  a.active[slot]->cur->set_parent(parent);
  return StoreNode(a, slot);
}

}  // namespace

bool InsertKey(Area& a, int slot, const std::string& key) {
  Handle& h = *a.active[slot];
  const int32_t recno = static_cast<int32_t>(RecNo());
  h.walk_direction = 0;  // the position moves to the new key
  if (RecCount() == 1) {
    h.begin = h.end = false;
    h.header.first = h.header.last = 1;
    h.header.record_count = 1;
    h.changed = true;
    return WriteSingleRoot(a, slot, key);
  }
  const auto L = static_cast<size_t>(h.L);
  Bounds bounds;
  Start from;
  Points points(h, false);
  const int point = points.ok() && points.Looks() ? points.Find(key) : -1;
  bool at_point = false;
  if (point >= 0) {
    const int32_t node = points.node(point);
    if (node < 1 || node >= h.NodeCount()) {
      points.Clear();
    } else {
      if (!LoadNode(a, slot, node)) return false;
      if (h.cur->own() != node) {
        points.Clear();
      } else if (CompareKeys(key, h.cur->key()) >= 0) {
        at_point = true;
        points.Hit(point);
        from.node = node;
        from.depth = kPointDepth;
        bounds.Right(h.cur->key_bytes(), L);
        bounds.Left(points.Bound(point), L, 0);
      }
    }
  }
  if (!at_point) {
    const FailureWatch watch;
    from = StartOfDescent(h, key, true, &bounds);
    if (watch.failed()) return false;
    if (!LoadNode(a, slot, from.node)) return false;
  }
  const long limit = h.NodeCount() + 1;
  long depth = 0;
  for (;; ++depth) {
    const bool left = CompareKeys(key, h.cur->key()) < 0;
    const int32_t link = left ? h.cur->left() : h.cur->right();
    if (link <= 0) break;
    if (depth > limit) return ReportDamage(h, "InsertKey"), false;
    if (depth % kSampleEvery == kSampleEvery - 1)
      h.samples.Add(h.cur->own(), static_cast<int32_t>(from.depth + depth), bounds,
                    h.cur->key_bytes());
    if (left) {
      bounds.Left(h.cur->key_bytes(), L, h.cur->own());
    } else {
      bounds.Right(h.cur->key_bytes(), L);
    }
    if (!StepDown(a, slot, link, "InsertKey")) return false;
  }
  const bool leaf_last = h.cur->recno() == h.header.last;
  const bool leaf_first = h.cur->recno() == h.header.first;
  int32_t number = h.free_node;
  if (number != 0) {
    h.free_node = 0;
  } else {
    number = static_cast<int32_t>(h.NodeCount());
  }
  const bool went_left = CompareKeys(key, h.cur->key()) < 0;
  if (went_left) {
    h.cur->set_left(number);
  } else {
    h.cur->set_right(number);
  }
  const int32_t leaf = h.cur->own();
  if (went_left) {
    bounds.Left(h.cur->key_bytes(), L, leaf);
  } else {
    bounds.Right(h.cur->key_bytes(), L);
  }
  if (!StoreNode(a, slot)) return false;
  NodeImage& n = h.buffer;
  n.Clear();
  n.set_key(key);
  n.set_own(number);
  n.set_recno(recno);
  n.set_parent(leaf);
  h.cur = &h.buffer;
  if (!StoreNode(a, slot)) return false;
  KeepFinger(h, from, depth + 1, number, bounds);
  if (at_point) {
    points.Move(point, number, bounds.hi);
  } else if (depth >= kLongDescent && bounds.has_hi) {
    // Room taken from the node cache may write nodes back first.
    const FailureWatch watch;
    Points made(h, true);
    if (watch.failed()) return false;
    if (made.ok() && made.Adds()) made.Add(number, bounds.hi);
  }
  if (leaf == h.rightmost && !went_left) h.rightmost = number;
  if (leaf == h.leftmost && went_left) h.leftmost = number;
  h.changed = true;
  if (leaf_last && !went_left) h.header.last = recno;
  if (leaf_first && went_left) h.header.first = recno;
  h.end = false;
  return true;
}

namespace {

// The header's first or last record moves on when D holds it; the nodes
// that then become the first and last in key order are noted.
bool MoveEnds(Area& a, int slot, const FailureWatch& watch, const NodeImage& d, int32_t* first_node,
              int32_t* last_node) {
  Handle& h = *a.active[slot];
  if (d.recno() == h.header.first) {
    h.header.first = static_cast<int32_t>(NextRec(a, slot));
    *first_node = h.cur->own();
    h.changed = true;
    if (watch.failed() || !LoadNode(a, slot, d.own())) return false;
  }
  if (d.recno() == h.header.last) {
    h.header.last = static_cast<int32_t>(PrevRec(a, slot));
    *last_node = h.cur->own();
    h.changed = true;
    if (watch.failed() || !LoadNode(a, slot, d.own())) return false;
  }
  return true;
}

// The root keeps node 1: with fewer than two children it changes places
// with its only child by one rotation, after which D (loaded again) is that
// child's old node; the first and last nodes follow the swap.
bool RotateRootDown(Area& a, int slot, NodeImage& d, int32_t* first_node, int32_t* last_node) {
  Handle& h = *a.active[slot];
  const bool right = d.right() > 0;
  const int32_t c_number = right ? d.right() : d.left();
  if (c_number <= 0) return Fail(kErrInternal, DeleteError(h, 1600));
  if (!LoadNode(a, slot, c_number)) return false;
  NodeImage c = *h.cur;
  const int32_t cl = c.left();
  const int32_t cr = c.right();
  NodeImage moved_d = d;
  NodeImage moved_c = c;
  moved_d.set_own(c_number);
  moved_d.set_parent(1);
  moved_c.set_own(1);
  moved_c.set_parent(0);
  if (right) {
    moved_d.set_left(0);
    moved_d.set_right(cl);
    moved_c.set_left(c_number);
    moved_c.set_right(cr);
  } else {
    moved_d.set_left(cr);
    moved_d.set_right(0);
    moved_c.set_left(cl);
    moved_c.set_right(c_number);
  }
  if (!WriteImage(a, slot, moved_d) || !WriteImage(a, slot, moved_c)) return false;
  DropFingers(h);
  auto swap = [c_number](int32_t* n) {
    if (*n == 1) {
      *n = c_number;
    } else if (*n == c_number) {
      *n = 1;
    }
  };
  swap(first_node);
  swap(last_node);
  if (cl > 0 && !SetParent(a, slot, cl, right ? c_number : 1)) return false;
  if (cr > 0 && !SetParent(a, slot, cr, right ? 1 : c_number)) return false;
  if (!LoadNode(a, slot, c_number)) return false;
  d = *h.cur;
  return true;
}

// D with two children: its in-order successor S, which has no left child,
// is unlinked and its key and record take D's node.
bool ReplaceBySuccessor(Area& a, int slot, const FailureWatch& watch, const NodeImage& d) {
  Handle& h = *a.active[slot];
  const long successor = NextRec(a, slot);
  if (watch.failed()) return false;
  if (successor == d.recno()) return Fail(kErrInternal, DeleteError(h, 1708));
  const NodeImage s = *h.cur;
  if (s.left() > 0) return Fail(kErrInternal, DeleteError(h, 1715));
  if (!LoadNode(a, slot, s.parent())) return false;
  if (!Relink(*h.cur, s.own(), s.right() > 0 ? s.right() : 0))
    return Fail(kErrInternal, DeleteError(h, 1738));
  if (!StoreNode(a, slot)) return false;
  if (s.right() > 0 && !SetParent(a, slot, s.right(), s.parent())) return false;
  if (!LoadNode(a, slot, d.own())) return false;
  h.cur->set_key(s.key());
  h.cur->set_recno(s.recno());
  if (!StoreNode(a, slot)) return false;
  // S's key and record now stand at D's node, whose right subtree lost the
  // bound D's key gave it.
  DropFingers(h);
  if (h.rightmost == s.own()) h.rightmost = d.own();
  return Release(h, s.own(), 1760);
}

}  // namespace

bool DeleteNode(Area& a, int slot) {
  Handle* hp = a.active[slot];
  if (hp == nullptr) return true;
  Handle& h = *hp;
  const FailureWatch watch;
  ForgetPoints(h);
  NodeImage d = *h.cur;
  // The nodes that become the first and last in key order when D is one of
  // them; moved with the root's rotation below.
  int32_t first_node = h.leftmost;
  int32_t last_node = h.rightmost;
  if (!MoveEnds(a, slot, watch, d, &first_node, &last_node)) return false;
  d = *h.cur;
  // Fingers below a node whose key changes, or above one that moves, may
  // name a place a descent no longer passes; a node that goes names none.
  DropFinger(h, d.own());
  if (d.parent() <= 0 && (d.left() <= 0 || d.right() <= 0) &&
      !RotateRootDown(a, slot, d, &first_node, &last_node))
    return false;

  if (d.left() <= 0 && d.right() <= 0) {
    if (!LoadNode(a, slot, d.parent())) return false;
    if (!Relink(*h.cur, d.own(), 0)) return Fail(kErrInternal, DeleteError(h, 1644));
    if (!Release(h, d.own(), 1651)) return false;
    if (!StoreNode(a, slot)) return false;
    h.leftmost = first_node;
    h.rightmost = last_node;
    return true;
  }
  if (d.left() <= 0 || d.right() <= 0) {
    const int32_t child = d.left() > 0 ? d.left() : d.right();
    if (!SetParent(a, slot, child, d.parent())) return false;
    if (!LoadNode(a, slot, d.parent())) return false;
    if (!Relink(*h.cur, d.own(), child)) return Fail(kErrInternal, DeleteError(h, 1686));
    if (!StoreNode(a, slot)) return false;
    if (!Release(h, d.own(), 1692)) return false;
    h.leftmost = first_node;
    h.rightmost = last_node;
    return true;
  }
  return ReplaceBySuccessor(a, slot, watch, d);
}

}  // namespace ind

using ind::Area;
using ind::Handle;

// Each key inserted is also the slot's saved key (what the saving of the
// current keys right after the append would make again). Only when every
// slot's insertion succeeded does the area note the record as saved.
void UpdateKeysOnAppend() {
  Area& a = ind::CurrentAreaState();
  a.keys_saved_for = 0;
  for (int k = 1; k <= ind::kSlots; ++k) {
    Handle* h = a.active[k];
    if (h == nullptr) continue;
    if (ind::DamageKnown(*h)) return;  // nothing is written into a damaged tree
    std::string key = ind::MakeStoredKey(*h);
    if (static_cast<int>(key.size()) != h->L) {
      Fail(ind::kErrKeyLength, ind::KeyLengthMessage(*h, key));
      return;
    }
    ++h->header.record_count;
    h->changed = true;
    if (!ind::InsertKey(a, k, key)) {
      ind::ForgetShortcuts(*h);
      ind::ForgetPoints(*h);
      return;
    }
    h->saved_key = std::move(key);
  }
  a.keys_saved_for = RecNo();
}

// When the walk over the nodes carrying the saved key does not reach the
// current record's node, the index no longer matches the table; nothing is
// deleted then and the failure is reported like a missing key.
void UpdateKeysOnReplace() {
  Area& a = ind::CurrentAreaState();
  a.keys_saved_for = 0;
  const long recno = RecNo();
  for (int k = 1; k <= ind::kSlots; ++k) {
    Handle* h = a.active[k];
    if (h == nullptr) continue;
    if (ind::DamageKnown(*h)) return;
    const std::string key = ind::MakeStoredKey(*h);
    if (static_cast<int>(key.size()) != h->L) {
      Fail(ind::kErrKeyLength, ind::KeyLengthMessage(*h, key) + " [REPLACE]");
      return;
    }
    if (key == h->saved_key) continue;
    if (RecCount() == 1) {
      h->saved_key = key;
      if (!ind::WriteSingleRoot(a, k, key)) return;
      continue;
    }
    const FailureWatch watch;
    const std::string missing =
        "Stored Key " + h->saved_key + " not found. " + h->name + " [REPLACE]";
    ind::Search(a, k, h->saved_key, {false, true, false});
    if (watch.failed()) return;
    if (!Found()) {
      Fail(ind::kErrInternal, missing);
      return;
    }
    const long limit = h->NodeCount() + 1;
    for (long steps = 0; h->cur->key() == h->saved_key && h->cur->recno() != recno &&
                         h->cur->recno() != h->header.last && steps <= limit;
         ++steps) {
      const int32_t before = h->cur->own();
      ind::NextRec(a, k);
      if (watch.failed()) return;
      if (h->cur->own() == before) break;
    }
    if (h->cur->recno() != recno || h->cur->key() != h->saved_key) {
      Fail(ind::kErrInternal, missing);
      return;
    }
    if (!ind::DeleteNode(a, k) || !ind::InsertKey(a, k, key)) {
      ind::ForgetShortcuts(*h);
      ind::ForgetPoints(*h);
      return;
    }
  }
}

void REINDEX() {
  if (!TableOpen()) {
    Fail(ind::kErrNoDatabase, "No database open in current work area [REINDEX]");
    return;
  }
  Area& a = ind::CurrentAreaState();
  if (!ind::AnySlotOpen(a)) {
    Fail(ind::kErrIndexNotOpen, "No open indexes with " + TableFileName() + " [REINDEX]");
    return;
  }
  const int order = CurrentOrder();
  if (a.active[1] != nullptr && order != 1) SET_ORDER_TO(1);
  if (a.order != 1) ind::ResetArrangement(a);
  ClearError();
  int code = 0;
  std::string message;
  for (int k = 1; k <= ind::kSlots; ++k) {
    Handle* h = a.active[k];
    if (h == nullptr) continue;
    const bool kept_cache = k == 1 && a.cache;
    const bool soundex = h->soundex;
    const bool descending = h->descending;
    const KeyMaker key_maker = h->key_maker;
    const std::string name = h->name;
    const FailureWatch watch;
    CloseIndex(k, a.number);
    if (watch.failed()) return;
    std::string spec = name;
    if (soundex) spec += " SOUNDEX";
    if (descending) spec += " DESCENDING";
    Index_On(key_maker, spec);
    if (ErrorCode() == 0) {
      if (!kept_cache) spec += " NOCACHE";
      Set_Index_To(key_maker, spec, k);
    }
    if (ErrorCode() != 0 && code == 0) {
      code = ErrorCode();
      message = ErrorMessage();
    }
  }
  // Order 1 too: choosing it again brings the controlling index to the
  // table's record. A slot that failed to reopen is not chosen.
  if (order >= 1 && a.active[order] != nullptr) SET_ORDER_TO(order);
  if (ErrorCode() == 0 && code != 0) Fail(code, message);
}

}  // namespace dwx
