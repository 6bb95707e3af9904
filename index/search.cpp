// Search and walk of an index: the descent from the root, the in-order
// neighbours, the ends, and the controlling index's positioning of its table.
#include <algorithm>
#include <cstdlib>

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

Samples::~Samples() {
  CacheReturn(charged_);
}

void Samples::Reset(int L) {
  CacheReturn(charged_);
  charged_ = 0;
  L_ = static_cast<size_t>(L);
  stride_ = kKey + 2 * L_;
  blocks_.clear();
  counts_.clear();
  order_.clear();
  free_.clear();
  std::vector<uint64_t>().swap(filter_);
}

void Samples::Clear() {
  for (int id : order_) {
    counts_[static_cast<size_t>(id)] = 0;
    free_.push_back(id);
  }
  order_.clear();
  std::fill(filter_.begin(), filter_.end(), 0);
}

long Samples::count() const {
  long n = 0;
  for (int id : order_) n += counts_[static_cast<size_t>(id)];
  return n;
}

int Samples::NewBlock() {
  if (!free_.empty()) {
    const int id = free_.back();
    free_.pop_back();
    return id;
  }
  if (stride_ == 0) return -1;
  const long filter_bytes = filter_.empty() ? 65536 / 8 : 0;
  const long bytes = static_cast<long>(kSampleBlock * stride_) + filter_bytes;
  if (charged_ + bytes > kSampleBytes || !CacheLend(bytes)) return -1;
  charged_ += bytes;
  if (filter_bytes > 0) filter_.assign(65536 / 64, 0);
  blocks_.push_back(std::make_unique<uint8_t[]>(kSampleBlock * stride_));
  counts_.push_back(0);
  return static_cast<int>(blocks_.size() - 1);
}

bool Samples::Find(std::string_view k, bool whole, int32_t* node, int32_t* depth, Bounds* b) const {
  if (order_.empty()) return false;
  const size_t m = whole ? L_ : k.size();
  const auto text = [m](const uint8_t* p) {
    return std::string_view(reinterpret_cast<const char*>(p), m);
  };
  // Whether a descent for k goes right at a node with this key: every
  // sample up to the last such one in key order does.
  const auto right = [&](const uint8_t* key) {
    if (whole) return std::memcmp(key, k.data(), L_) <= 0;
    return CompareKeys(k, text(key)) > 0;
  };
  // Whether the bound a sample keeps admits k: the upper one of a sample
  // the descent goes right at, the lower one of one it goes left at.
  const auto admits = [&](const uint8_t* p, bool upper) {
    if (!(p[kFlags] & kBound)) return true;
    const uint8_t* bound = p + kKey + L_;
    if (upper)
      return whole ? std::memcmp(k.data(), bound, L_) < 0 : CompareKeys(k, text(bound)) < 0;
    return whole ? std::memcmp(k.data(), bound, L_) >= 0 : CompareKeys(k, text(bound)) > 0;
  };
  size_t lo = 0;
  size_t hi = order_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (right(Key(order_[mid], 0))) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // The first record the descent goes left at: block position and record.
  size_t pos = lo > 0 ? lo - 1 : 0;
  int i = 0;
  if (lo > 0) {
    const int block = order_[pos];
    int a = 1;
    int z = counts_[static_cast<size_t>(block)];
    while (a < z) {
      const int mid = (a + z) / 2;
      if (right(Key(block, mid))) {
        a = mid + 1;
      } else {
        z = mid;
      }
    }
    i = a;
  }
  // Of the samples on the descent's way that it goes right at, the one with
  // the greatest key is the deepest; of those it goes left at, the one with
  // the least. Samples between them and k are off the way, and their bounds
  // refuse k; a few are passed over.
  const uint8_t* best = nullptr;
  bool best_right = false;
  const auto consider = [&](const uint8_t* p, bool went_right) {
    if (((p[kFlags] & kRight) != 0) != went_right || !admits(p, went_right)) return false;
    if (best == nullptr || GetI32(p + kDepth) > GetI32(best + kDepth)) {
      best = p;
      best_right = went_right;
    }
    return true;
  };
  if (lo > 0) {
    size_t bp = pos;
    int bi = i;
    for (int back = 0; back < 8; ++back) {
      if (bi == 0) {
        if (bp == 0) break;
        --bp;
        bi = counts_[static_cast<size_t>(order_[bp])];
      }
      --bi;
      if (consider(At(order_[bp], bi), true)) break;
    }
  }
  {
    size_t fp = pos;
    int fi = i;
    for (int ahead = 0; ahead < 8; ++ahead) {
      if (fi == counts_[static_cast<size_t>(order_[fp])]) {
        if (fp + 1 == order_.size()) break;
        ++fp;
        fi = 0;
      }
      if (consider(At(order_[fp], fi), false)) break;
      ++fi;
    }
  }
  if (best == nullptr) return false;
  *node = GetI32(best + kNode);
  *depth = GetI32(best + kDepth);
  b->hi_node = 0;
  const bool bound = (best[kFlags] & kBound) != 0;
  if (best_right) {
    b->has_lo = true;
    std::memcpy(b->lo, best + kKey, L_);
    b->has_hi = bound;
    std::memcpy(b->hi, best + kKey + L_, L_);
  } else {
    b->has_hi = true;
    std::memcpy(b->hi, best + kKey, L_);
    b->has_lo = bound;
    std::memcpy(b->lo, best + kKey + L_, L_);
  }
  return true;
}

void Samples::Place(const uint8_t* key, size_t* pos, int* i) const {
  size_t lo = 0;
  size_t hi = order_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (std::memcmp(Key(order_[mid], 0), key, L_) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *pos = lo > 0 ? lo - 1 : 0;
  const int block = order_[*pos];
  int a = 0;
  int z = counts_[static_cast<size_t>(block)];
  while (a < z) {
    const int mid = (a + z) / 2;
    if (std::memcmp(Key(block, mid), key, L_) <= 0) {
      a = mid + 1;
    } else {
      z = mid;
    }
  }
  *i = a;
}

int Samples::Thin(size_t keep) {
  // Of eight pairs of neighbouring blocks away from `keep`, chosen at
  // random, the one whose records lie closest together keeps every other
  // record of each in its first block; the second is given back. In a chain
  // the depths tell how many nodes a pair spans; elsewhere the choice is as
  // good as a random one.
  size_t pos = order_.size();
  double closest = 0;
  for (int k = 0; k < 8; ++k) {
    clock_ = clock_ * 1664525u + 1013904223u;
    const size_t p = (clock_ >> 8) % (order_.size() - 1);
    if (p + 1 >= keep && p <= keep) continue;
    const int a = order_[p];
    const int z = order_[p + 1];
    const int records = counts_[static_cast<size_t>(a)] + counts_[static_cast<size_t>(z)];
    const int64_t span = std::llabs(
        static_cast<int64_t>(GetI32(At(z, counts_[static_cast<size_t>(z)] - 1) + kDepth)) -
        GetI32(At(a, 0) + kDepth));
    const double spread = static_cast<double>(span) / records;
    if (pos == order_.size() || spread < closest) {
      pos = p;
      closest = spread;
    }
  }
  if (pos == order_.size()) return -1;
  const int first = order_[pos];
  const int second = order_[pos + 1];
  int n = 0;
  for (const int block : {first, second}) {
    const int count = counts_[static_cast<size_t>(block)];
    for (int i = 0; i < count; i += 2, ++n)
      if (block != first || i != n) std::memmove(At(first, n), At(block, i), stride_);
  }
  counts_[static_cast<size_t>(first)] = n;
  counts_[static_cast<size_t>(second)] = 0;
  order_.erase(order_.begin() + static_cast<long>(pos) + 1);
  return second;
}

void Samples::Erase(size_t pos, int i) {
  const int block = order_[pos];
  int& n = counts_[static_cast<size_t>(block)];
  std::memmove(At(block, i), At(block, i + 1), static_cast<size_t>(n - i - 1) * stride_);
  if (--n == 0) {
    order_.erase(order_.begin() + static_cast<long>(pos));
    free_.push_back(block);
  }
}

void Samples::Add(int32_t node, int32_t depth, const Bounds& b, const uint8_t* key,
                  bool went_right) {
  if (order_.empty()) {
    const int id = NewBlock();
    if (id < 0) return;
    order_.push_back(id);
  }
  size_t pos = 0;
  int i = 0;
  Place(key, &pos, &i);
  int block = order_[pos];
  for (int j = std::max(0, i - 2); j < std::min(counts_[static_cast<size_t>(block)], i + 2); ++j)
    if (GetI32(At(block, j) + kNode) == node) return;
  if (counts_[static_cast<size_t>(block)] == kSampleBlock) {
    int id = NewBlock();
    if (id < 0 && order_.size() >= 4) {
      id = Thin(pos);
      if (id >= 0) Place(key, &pos, &i);
      block = order_[pos];
    }
    if (id >= 0) {
      // The upper half goes to a new block after this one.
      constexpr int kHalf = kSampleBlock / 2;
      std::memcpy(At(id, 0), At(block, kHalf), static_cast<size_t>(kHalf) * stride_);
      counts_[static_cast<size_t>(id)] = kHalf;
      counts_[static_cast<size_t>(block)] = kHalf;
      order_.insert(order_.begin() + static_cast<long>(pos) + 1, id);
      if (i > kHalf) {
        block = id;
        ++pos;
        i -= kHalf;
      }
    } else {
      // No room for another block: one of this block's records goes.
      clock_ = clock_ * 1664525u + 1013904223u;
      const int victim = static_cast<int>((clock_ >> 8) % static_cast<uint32_t>(kSampleBlock));
      Erase(pos, victim);
      if (victim < i) --i;
    }
  }
  int& n = counts_[static_cast<size_t>(block)];
  std::memmove(At(block, i + 1), At(block, i), static_cast<size_t>(n - i) * stride_);
  uint8_t* p = At(block, i);
  PutI32(p + kNode, node);
  PutI32(p + kDepth, depth);
  const bool bound = went_right ? b.has_hi : b.has_lo;
  p[kFlags] = static_cast<uint8_t>((went_right ? kRight : 0) | (bound ? kBound : 0));
  std::memcpy(p + kKey, key, L_);
  std::memcpy(p + kKey + L_, went_right ? b.hi : b.lo, L_);
  ++n;
  const uint32_t bit = FilterBit(node);
  filter_[bit >> 6] |= uint64_t{1} << (bit & 63);
}

void Samples::Drop(int32_t node) {
  if (filter_.empty()) return;
  const uint32_t bit = FilterBit(node);
  if (!((filter_[bit >> 6] >> (bit & 63)) & 1)) return;
  for (size_t pos = 0; pos < order_.size(); ++pos) {
    const int block = order_[pos];
    for (int i = 0; i < counts_[static_cast<size_t>(block)]; ++i) {
      if (GetI32(At(block, i) + kNode) != node) continue;
      const size_t blocks = order_.size();
      Erase(pos, i);
      if (order_.size() != blocks) {
        --pos;  // the block went; its successor is at pos now
        break;
      }
      --i;
    }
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
  int32_t sample = 0;
  int32_t sample_depth = 0;
  Bounds sample_bounds;
  if (h.samples.Find(k, whole, &sample, &sample_depth, &sample_bounds) &&
      (start.finger < 0 || sample_depth > start.depth)) {
    start.node = sample;
    start.finger = -1;
    start.depth = sample_depth;
    *b = sample_bounds;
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
  Straight straight;
  for (;; ++d->depth) {
    const int c = CompareKeys(k, h.cur->key().substr(0, k.size()));
    if (c == 0) {
      d->found = true;
      return true;
    }
    const int32_t link = c > 0 ? h.cur->right() : h.cur->left();
    if (link <= 0) return true;
    if (d->depth > limit) return ReportDamage(h, "FIND"), false;
    if (straight.Step(c > 0))
      h.samples.Add(h.cur->own(), static_cast<int32_t>(from.depth + d->depth), bounds,
                    h.cur->key_bytes(), c > 0);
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
