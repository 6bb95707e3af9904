// Search and walk of an index: the descent from the root, the in-order
// neighbours, the ends, and the controlling index's positioning of its table.
#include "index/cache.h"
#include "index/engine.h"
#include "toolkit/error.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {
namespace ind {

namespace {

// Matching nodes stepped back over before a descent finds the first one.
constexpr int kShortWalk = 32;

bool Prefix(std::string_view node_key, const std::string& k) {
  return CompareKeys(k, node_key.substr(0, k.size())) == 0;
}

std::string Boundary(const Handle& h, bool first) {
  // The transform turns the complement of the other end into this end.
  const bool zeros = first != (h.descending && !h.soundex);
  return std::string(h.L, zeros ? '\0' : '\xFF');
}

constexpr const char* kNext = "FindNextRec";
constexpr const char* kPrev = "FindPrevRec";

// The record a step lands on: a table with records has no node without one.
long Landed(Handle& h, const char* where) {
  const long r = h.cur->recno();
  if (r < 1 || r > RecCount()) return ReportDamage(h, where);
  return r;
}

// Counts one step of a walk in `direction`; false (damage reported) when the
// walk has taken more steps than the file has records.
bool CountStep(Handle& h, int direction, const char* where) {
  if (h.walk_direction != direction) {
    h.walk_direction = direction;
    h.walk_steps = 0;
  }
  if (++h.walk_steps > h.NodeCount()) return ReportDamage(h, where), false;
  return true;
}

// Whether a descent for k passes every ancestor of a node with bounds b.
// Whole keys go right at an equal key; a search stops at a node whose key
// starts with k, so it must differ from the bounds' prefixes.
bool Admits(const Bounds& b, std::string_view k, bool whole, size_t L) {
  if (whole) {
    if (b.has_lo && std::memcmp(k.data(), b.lo, L) < 0) return false;
    if (b.has_hi && std::memcmp(k.data(), b.hi, L) >= 0) return false;
    return true;
  }
  const size_t m = k.size();
  if (b.has_lo && CompareKeys(k, {reinterpret_cast<const char*>(b.lo), m}) <= 0) return false;
  if (b.has_hi && CompareKeys(k, {reinterpret_cast<const char*>(b.hi), m}) >= 0) return false;
  return true;
}

// Depth given to a descent that starts at an end, whose depth is not known.
constexpr int32_t kDeep = 1 << 24;

// The first node in key order whose key starts with k, searched in the
// subtree of `from`, which holds every such node; 0 when none.
int32_t FirstMatch(Area& a, int slot, int32_t from, const std::string& k) {
  Handle& h = *a.active[slot];
  if (!LoadNode(a, slot, from)) return 0;
  int32_t found = 0;
  const long limit = h.NodeCount() + 1;
  for (long depth = 0;; ++depth) {
    const int c = CompareKeys(k, h.cur->key().substr(0, k.size()));
    if (c == 0) found = h.cur->own();
    const int32_t link = c > 0 ? h.cur->right() : h.cur->left();
    if (link <= 0) return found;
    if (depth > limit) return ReportDamage(h, "FIND"), 0;
    if (!StepDown(a, slot, link, "FIND")) return 0;
  }
}

}  // namespace

void Samples::Reset(int L) {
  L_ = static_cast<size_t>(L);
  stride_ = kKey + 3 * L_;
  capacity_ = static_cast<int>(
      std::min<long>(1024, std::max<long>(16, kSampleBytes / static_cast<long>(stride_))));
  count_ = 0;
  data_.assign(static_cast<size_t>(capacity_) * stride_, 0);
}

bool Samples::Admits(int i, std::string_view k, bool whole) const {
  Bounds b;
  CopyBounds(i, &b);
  return ind::Admits(b, k, whole, L_);
}

int Samples::Find(std::string_view k, bool whole) const {
  if (count_ == 0) return -1;
  // The first sample whose key lies after k.
  int lo = 0;
  int hi = count_;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const std::string_view key(reinterpret_cast<const char*>(At(mid) + kKey),
                               whole ? L_ : k.size());
    if (CompareKeys(k, key) >= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  int best = -1;
  for (int i = lo - 1; i <= lo; ++i) {
    if (i < 0 || i >= count_ || !Admits(i, k, whole)) continue;
    if (best < 0 || depth(i) > depth(best)) best = i;
  }
  return best;
}

void Samples::CopyBounds(int i, Bounds* b) const {
  const uint8_t* p = At(i);
  b->has_lo = p[kFlags] & 1;
  b->has_hi = p[kFlags] & 2;
  b->hi_node = 0;
  std::memcpy(b->lo, p + Lo(), L_);
  std::memcpy(b->hi, p + Hi(), L_);
}

void Samples::Add(int32_t node, int32_t depth, const Bounds& b, const uint8_t* key) {
  if (capacity_ == 0) return;
  if (count_ == capacity_) {
    // Full: every other sample goes, so the rest stay spread over the keys.
    int kept = 0;
    for (int i = 0; i < count_; i += 2, ++kept)
      if (kept != i) std::memmove(At(kept), At(i), stride_);
    count_ = kept;
  }
  int at = 0;
  int hi = count_;
  while (at < hi) {
    const int mid = (at + hi) / 2;
    if (std::memcmp(At(mid) + kKey, key, L_) <= 0) {
      at = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (int i = std::max(0, at - 2); i < std::min(count_, at + 2); ++i)
    if (this->node(i) == node) return;
  std::memmove(At(at + 1), At(at), static_cast<size_t>(count_ - at) * stride_);
  uint8_t* p = At(at);
  PutI32(p + kNode, node);
  PutI32(p + kDepth, depth);
  p[kFlags] = static_cast<uint8_t>((b.has_lo ? 1 : 0) | (b.has_hi ? 2 : 0));
  std::memcpy(p + kKey, key, L_);
  std::memcpy(p + Lo(), b.lo, L_);
  std::memcpy(p + Hi(), b.hi, L_);
  ++count_;
}

void Samples::Drop(int32_t node) {
  for (int i = 0; i < count_; ++i) {
    if (this->node(i) != node) continue;
    std::memmove(At(i), At(i + 1), static_cast<size_t>(count_ - i - 1) * stride_);
    --count_;
    return;
  }
}

void DropFingers(Handle& h) {
  for (Finger& f : h.fingers) f.node = 0;
  h.samples.Clear();
}

void DropFinger(Handle& h, int32_t node) {
  for (Finger& f : h.fingers)
    if (f.node == node) f.node = 0;
  h.samples.Drop(node);
}

void ForgetShortcuts(Handle& h) {
  DropFingers(h);
  h.leftmost = h.rightmost = 0;
}

Start StartOfDescent(Handle& h, std::string_view k, bool whole, Bounds* b) {
  const auto L = static_cast<size_t>(h.L);
  Start start;
  b->has_lo = b->has_hi = false;
  b->hi_node = 0;
  // Beyond the last key the descent follows right links to the last node;
  // before the first, left links to the first.
  const size_t m = whole ? L : k.size();
  if (h.rightmost > 0) {
    if (const uint8_t* bytes = CacheGet(h, h.rightmost)) {
      const NodeView n(bytes);
      const std::string_view key = n.key(m);
      if (whole ? CompareKeys(k, key) >= 0 : CompareKeys(k, key) > 0) {
        b->Right(n.key_bytes(), L);
        start.node = h.rightmost;
        start.depth = kDeep;
        return start;
      }
    }
  }
  if (h.leftmost > 0) {
    if (const uint8_t* bytes = CacheGet(h, h.leftmost)) {
      const NodeView n(bytes);
      const std::string_view key = n.key(m);
      if (CompareKeys(k, key) < 0) {
        b->Left(n.key_bytes(), L, h.leftmost);
        start.node = h.leftmost;
        start.depth = kDeep;
        return start;
      }
    }
  }
  for (int i = 0; i < kFingers; ++i) {
    const Finger& f = h.fingers[i];
    if (f.node <= 0 || (start.finger >= 0 && f.depth <= start.depth)) continue;
    if (!Admits(f.b, k, whole, L)) continue;
    start.node = f.node;
    start.finger = i;
    start.depth = f.depth;
  }
  const int sample = h.samples.Find(k, whole);
  if (sample >= 0 && (start.finger < 0 || h.samples.depth(sample) > start.depth)) {
    start.node = h.samples.node(sample);
    start.finger = -1;
    start.depth = h.samples.depth(sample);
    h.samples.CopyBounds(sample, b);
    return start;
  }
  if (start.finger >= 0) {
    *b = h.fingers[start.finger].b;
    h.fingers[start.finger].used = ++h.finger_clock;
  }
  return start;
}

void KeepFinger(Handle& h, const Start& start, long steps, int32_t node, const Bounds& b) {
  if (node <= 0) return;
  int slot = start.finger;
  if (slot < 0) {
    slot = 0;
    for (int i = 0; i < kFingers; ++i) {
      if (h.fingers[i].node == node) {
        slot = i;
        break;
      }
      if (h.fingers[i].used < h.fingers[slot].used) slot = i;
    }
  }
  Finger& f = h.fingers[slot];
  f.node = node;
  f.used = ++h.finger_clock;
  f.depth = static_cast<int32_t>(std::min<long>(start.depth + steps, kDeep * 2L));
  f.b = b;
}

long ReportDamage(Handle& h, const char* where) {
  TreeDamaged(h, where);
  h.damage = ErrorMessage();
  return 0;
}

bool DamageKnown(Handle& h) {
  if (h.damage.empty()) return false;
  DropFingers(h);
  Fail(kErrInternal, h.damage);
  return true;
}

bool StepDown(Area& a, int slot, int32_t link, const char* where) {
  Handle& h = *a.active[slot];
  const int32_t from = h.cur->own();
  if (link >= h.NodeCount()) return ReportDamage(h, where), false;
  if (!LoadNode(a, slot, link)) return false;
  if (h.cur->own() != link || h.cur->parent() != from) return ReportDamage(h, where), false;
  return true;
}

bool StepUp(Area& a, int slot, const char* where) {
  Handle& h = *a.active[slot];
  const int32_t from = h.cur->own();
  const int32_t parent = h.cur->parent();
  if (parent >= h.NodeCount()) return ReportDamage(h, where), false;
  if (!LoadNode(a, slot, parent)) return false;
  if (h.cur->own() != parent || (h.cur->left() != from && h.cur->right() != from))
    return ReportDamage(h, where), false;
  return true;
}

void GoPastEnd(Area& a) {
  ReadRecord(RecCount() + 1);
  LastRec(a, 1);
  Handle& h = *a.active[1];
  h.end = true;
  MakeVirtualNode(a, 1, h.cur->own());
}

namespace {

// Where a search's descent ended: at the first node on the way whose key
// starts with the search key (found), or where the link to follow was
// empty; `nearest` is the last node with a record passed on the way.
struct Descent {
  bool found = false;
  long depth = 0;
  int32_t nearest = 0;
};

// Descends from the node loaded (from.node) towards k, noting a sample of
// the nodes passed for later descents.
bool Descend(Area& a, int slot, const std::string& k, SearchMode mode, const Start& from,
             Bounds& bounds, Descent* d) {
  Handle& h = *a.active[slot];
  const long limit = h.NodeCount() + 1;
  const auto L = static_cast<size_t>(h.L);
  for (;; ++d->depth) {
    const int c = CompareKeys(k, h.cur->key().substr(0, k.size()));
    if (c == 0) {
      d->found = true;
      return true;
    }
    const int32_t link = c > 0 ? h.cur->right() : h.cur->left();
    if (link <= 0) return true;
    if (d->depth > limit) return ReportDamage(h, "FIND"), false;
    if (d->depth % kSampleEvery == kSampleEvery - 1)
      h.samples.Add(h.cur->own(), static_cast<int32_t>(from.depth + d->depth), bounds,
                    h.cur->key_bytes());
    if (c > 0) {
      bounds.Right(h.cur->key_bytes(), L);
    } else {
      bounds.Left(h.cur->key_bytes(), L, h.cur->own());
    }
    if (!StepDown(a, slot, link, "FIND")) return false;
    if (mode.near && h.cur->recno() > 0) d->nearest = link;
  }
}

// From a node whose key starts with k back to the first such node: a short
// walk back, or for a long run of matches a descent from `top`.
bool BackToFirstMatch(Area& a, int slot, int32_t top, const std::string& k) {
  Handle& h = *a.active[slot];
  const FailureWatch watch;
  const long limit = h.NodeCount() + 1;
  for (long back = 0;; ++back) {
    const int32_t before = h.cur->own();
    PrevRec(a, slot);
    if (watch.failed()) return false;
    if (h.cur->own() == before) break;
    if (!Prefix(h.cur->key(), k)) {
      NextRec(a, slot);
      break;
    }
    if (back == kShortWalk) {
      const int32_t first = FirstMatch(a, slot, top, k);
      if (watch.failed()) return false;
      if (first <= 0) return ReportDamage(h, "FIND"), false;
      if (!LoadNode(a, slot, first)) return false;
    }
    if (back > limit) return ReportDamage(h, "FIND"), false;
  }
  return !watch.failed();
}

// The table moves to the first match it shows, past matches whose records
// are hidden; when every match is hidden the key is not found.
bool ReadFirstShownMatch(Area& a, int slot, const std::string& k, bool* found) {
  Handle& h = *a.active[slot];
  const FailureWatch watch;
  ReadRecord(h.cur->recno());
  while (!RecordVisible()) {
    const int32_t before = h.cur->own();
    NextRec(a, slot);
    if (watch.failed()) return false;
    if (h.cur->own() == before || !Prefix(h.cur->key(), k)) break;
    ReadRecord(h.cur->recno());
  }
  if (!RecordVisible()) {
    *found = false;
    SetFound(false);
  }
  SaveCurrentKeys();
  return !watch.failed();
}

}  // namespace

bool Search(Area& a, int slot, const std::string& key, SearchMode mode) {
  ClearError();
  if (!TableOpen()) return Fail(kErrNoDatabase, "[FIND]");
  if (a.active[slot] == nullptr)
    return Fail(kErrIndexNotOpen, "Index not open. while searching for \"" + key + "\" in " +
                                      TableFileName() + " [FIND]");
  SetFound(false);
  Handle& h = *a.active[slot];
  if (DamageKnown(h)) return false;
  h.walk_direction = 0;
  if (key.empty() || RecCount() == 0) return true;
  const FailureWatch watch;
  const int32_t start = h.cur->own();
  std::string k = mode.transform ? StoredKey(key, h.soundex, h.descending) : key;
  if (static_cast<int>(k.size()) > h.L) k.resize(h.L);
  // A sound tree holds no node without a record below node 1, so the start
  // of the descent is the nearest node passed so far.
  Bounds bounds;
  const Start from = StartOfDescent(h, k, false, &bounds);
  if (watch.failed()) return false;
  if (!LoadNode(a, slot, from.node)) return false;
  Descent d;
  d.nearest = h.cur->recno() != 0 ? from.node : start;
  if (!Descend(a, slot, k, mode, from, bounds, &d)) return false;
  KeepFinger(h, from, d.depth, h.cur->own(), bounds);

  bool found = d.found;
  if (!found) {
    if (!LoadNode(a, slot, mode.near ? d.nearest : start)) return false;
  } else {
    SetFound(true);
    if (!BackToFirstMatch(a, slot, from.node, k)) return false;
    if (!mode.quiet && slot == 1 && !ReadFirstShownMatch(a, slot, k, &found)) return false;
  }
  if (!mode.quiet && !found) GoPastEnd(a);
  return !watch.failed();
}

namespace {

// One step in key order, forward (+1) or back (-1). From a node with a
// subtree on the step's side the step goes down into it, to its nearest node
// (the first forward, the last back); from one without, it climbs to the
// first ancestor whose key lies beyond; finding none means the node is the
// last (or first) key, which the header must then name. Every node a step
// reaches must be one the link names and must name its way back, and the
// record it lands on must be one of the table's: anything else is a damaged
// tree, reported instead of a walk that ends early or goes round.
long Step(Area& a, int slot, int direction) {
  const bool forward = direction > 0;
  const char* where = forward ? kNext : kPrev;
  Handle& h = *a.active[slot];
  if (DamageKnown(h)) return 0;
  const long result = h.cur->recno();
  if (RecCount() == 0) {
    h.begin = h.end = true;
    return result;
  }
  const bool at_end = h.cur->recno() == (forward ? h.header.last : h.header.first);
  h.end = forward && at_end;
  h.begin = !forward && at_end;
  if (at_end) return result;
  if (h.cur->own() == -1) {
    // Past the end: a step either way reaches the last key.
    if (h.cur->parent() <= 0) return result;
    if (!LoadNode(a, slot, h.cur->parent())) return result;
    return h.cur->recno();
  }
  if (!CountStep(h, direction, where)) return 0;
  // The link on the step's side, and the one on the other.
  const auto ahead = [&h, forward] { return forward ? h.cur->right() : h.cur->left(); };
  const auto behind = [&h, forward] { return forward ? h.cur->left() : h.cur->right(); };
  const long limit = h.NodeCount() + 2;
  long guard = 0;
  if (ahead() > 0) {
    for (;;) {
      if (!StepDown(a, slot, ahead(), where)) return 0;
      while (behind() > 0) {
        if (++guard > limit) return ReportDamage(h, where);
        if (!StepDown(a, slot, behind(), where)) return 0;
      }
      if (h.cur->recno() != 0 || ahead() <= 0) break;
      if (++guard > limit) return ReportDamage(h, where);
    }
    return Landed(h, where);
  }
  if (h.cur->parent() > 0) {
    const std::string k(h.cur->key());
    // The ancestor's key lies beyond k: after it forward (equal keys lie to
    // the right), not after it back.
    const auto beyond = [&h, &k, forward] {
      const int c = CompareKeys(k, h.cur->key());
      return forward ? c < 0 : c >= 0;
    };
    if (!StepUp(a, slot, where)) return 0;
    while (h.cur->parent() > 0 && !beyond()) {
      if (++guard > limit) return ReportDamage(h, where);
      if (!StepUp(a, slot, where)) return 0;
    }
    if (beyond()) return Landed(h, where);
  }
  return ReportDamage(h, where);  // no key lies beyond, yet the header names another end
}

}  // namespace

long NextRec(Area& a, int slot) {
  return Step(a, slot, +1);
}

long PrevRec(Area& a, int slot) {
  return Step(a, slot, -1);
}

namespace {

// The first (or last) record in key order: a near search for the key below
// (or above) every key.
long EndRec(Area& a, int slot, bool first) {
  const char* where = first ? "GoTop/FindFirstRec" : "GoBottom/FindLastRec";
  Handle* h = a.active[slot];
  if (h == nullptr)
    return Fail(kErrIndexNotOpen, std::string("Index not open. [") + where + "]"), 0;
  const FailureWatch watch;
  Search(a, slot, Boundary(*h, first), {true, true, true});
  h->begin = h->header.first == 0;
  h->end = h->header.last == 0;
  if (watch.failed()) return 0;
  return RecCount() == 0 ? h->cur->recno() : Landed(*h, where);
}

}  // namespace

long FirstRec(Area& a, int slot) {
  return EndRec(a, slot, true);
}

long LastRec(Area& a, int slot) {
  return EndRec(a, slot, false);
}

}  // namespace ind

using ind::Area;
using ind::CurrentAreaState;
using ind::Handle;

long FindFirstRec() {
  return ind::FirstRec(CurrentAreaState(), 1);
}
long FindLastRec() {
  return ind::LastRec(CurrentAreaState(), 1);
}

long FindNextRec() {
  Area& a = CurrentAreaState();
  if (a.active[1] == nullptr) return 0;
  return ind::NextRec(a, 1);
}

long FindPrevRec() {
  Area& a = CurrentAreaState();
  if (a.active[1] == nullptr) return 0;
  return ind::PrevRec(a, 1);
}

void FIND(const std::string& key) {
  ind::Search(CurrentAreaState(), 1, key, {});
}

void SaveCurrentKeys() {
  Area& a = CurrentAreaState();
  a.keys_saved_for = 0;
  for (int k = 1; k <= ind::kSlots; ++k) {
    Handle* h = a.active[k];
    if (h == nullptr) continue;
    const std::string key = ind::MakeStoredKey(*h);
    if (static_cast<int>(key.size()) != h->L) {
      Fail(ind::kErrKeyLength, ind::KeyLengthMessage(*h, key) + " [REPLACE/APPEND]");
      return;
    }
    h->saved_key = key;
  }
}

void SyncIndexToRecord() {
  Area& a = CurrentAreaState();
  Handle* h = a.active[1];
  if (h == nullptr) return;
  const FailureWatch watch;
  const long recno = RecNo();
  if (recno > RecCount()) {
    ind::LastRec(a, 1);
    h->end = true;
    ind::MakeVirtualNode(a, 1, h->cur->own());
    return;
  }
  if (recno == 0) {
    h->begin = h->end = true;
    ind::MakeVirtualNode(a, 1, 0);
    return;
  }
  const std::string key = ind::MakeStoredKey(*h);
  if (static_cast<int>(key.size()) != h->L) {
    Fail(ind::kErrKeyLength, ind::KeyLengthMessage(*h, key) + " [GO]");
    return;
  }
  ind::Search(a, 1, key, {false, true, false});
  if (watch.failed()) return;
  if (!Found()) {
    Fail(ind::kErrKeyNotInIndex, "Key: \"" + RTrim(key) + "\" not in index: " + h->name + ". [GO]");
    return;
  }
  const long limit = h->NodeCount() + 1;
  for (long steps = 0; h->cur->key() == key && h->cur->recno() != recno; ++steps) {
    const int32_t before = h->cur->own();
    ind::NextRec(a, 1);
    if (watch.failed()) return;
    if (h->cur->own() == before || steps > limit) break;
  }
  if (h->cur->recno() != recno)
    Fail(ind::kErrKeyNotInIndex,
         "Record with key: \"" + RTrim(key) + "\" not in index: " + h->name + ". [GO]");
}

// The scan compares whole keys with the search key: a stored key that starts
// with it and is longer counts as greater. The forward scan stops at the first
// visible key not smaller than the search key, and the table goes past its end
// when no such key follows.
void SeekVisible(const std::string& key_in) {
  const std::string key = RTrim(key_in);
  SetFound(false);
  if (key.empty()) return;
  Area& a = CurrentAreaState();
  const AfterMove proc = GetAfterMove();
  SetAfterMove(nullptr);
  const FailureWatch watch;
  auto finish = [&](long r) {
    SetAfterMove(proc);
    if (proc) ReadRecord(r);
    SaveCurrentKeys();
  };
  ind::Search(a, 1, key, {true, true, true});
  Handle* h = a.active[1];
  if (watch.failed() || h == nullptr) return finish(RecNo());
  if (RecCount() == 0) {
    ind::GoPastEnd(a);
    return finish(RecCount() + 1);
  }
  const bool found = Found();
  long r = h->cur->recno();
  bool vis = true;
  if (found) {
    ReadRecord(r);
    vis = RecordVisible();
  }
  if (found && vis) return finish(r);
  const std::string k = ind::StoredKey(key, h->soundex, h->descending);
  auto below = [&] { return ind::CompareKeys(h->cur->key(), k) < 0; };
  auto forward = [&] {
    do {
      r = ind::NextRec(a, 1);
      if (watch.failed()) return;
      ReadRecord(r);
      vis = RecordVisible();
    } while (!((!below() && vis) || h->end));
  };
  if (below() || !vis) {
    forward();
  } else {
    do {
      r = ind::PrevRec(a, 1);
      if (watch.failed()) return finish(r);
      ReadRecord(r);
      vis = RecordVisible();
    } while (!((below() && vis) || h->begin));
    // The scan back can stop at the first key only because it ran out of
    // keys; a hidden record there is no place to stand.
    if (below() || !vis) forward();
  }
  if (watch.failed()) return finish(r);
  if (h->end && (!vis || below())) {
    ind::GoPastEnd(a);
    r = RecCount() + 1;
  }
  SetFound(found);
  finish(r);
}

}  // namespace dwx
