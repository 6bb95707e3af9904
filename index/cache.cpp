#include "index/cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "index/engine.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"

namespace dwx::ind {

namespace {

constexpr int kCellBytes = 64;
// The memory budget the pool leaves to the rest of the engine: the sort
// pages of Index_On (576 KB at most), the work areas' caches and the handles.
constexpr long kReserve = 1024L * 1024;
constexpr size_t kWriteBytes = 64 * 1024;  // one write-back write at most
// The block of nodes read around a missed node when the misses of its index
// come near one another.
constexpr long kAroundBytes = 2048;
// A room (CacheRoom) the memory budget cannot spare is taken from the pool's
// last cells instead, a slot of kSlotCells cells a room, while the slots take
// at most an eighth of the pool. When none is left, the slot of a room not
// used for kIdleAsks asks (of any handle) is taken from its handle; a handle
// refused a room asks again after kRetryAsks asks.
constexpr long kSlotCells = 2048;
constexpr long kIdleAsks = 4096;
constexpr long kRetryAsks = 1024;
constexpr size_t kSlotBytes = static_cast<size_t>(kSlotCells) * kCellBytes;

enum : uint8_t { kUsed = 1, kDirty = 2, kWide = 8, kTail = 16 };

struct Meta {
  int32_t node = 0;
  int32_t next = -1;  // the next head cell of the same bucket; -1 none
  uint16_t owner = 0;
  uint8_t flags = 0;
};

// Per cell: its bytes, its meta and its share of the buckets that find a
// node's cell (two buckets a cell at most).
constexpr long kCellCost =
    kCellBytes + static_cast<long>(sizeof(Meta)) + 2 * static_cast<long>(sizeof(int32_t));

struct Owner {
  Handle* handle = nullptr;
  long cells = 0;              // cells held
  std::vector<int32_t> dirty;  // head cells marked dirty
  int32_t last_miss = 0;       // the node read from the file last; 0 none
  // Of the neighbours a block read brought in, those used before their
  // place was taken and those that went unused (halved now and then, so
  // that they follow what the index is used for now).
  long ahead_used = 0;
  long ahead_unused = 0;
  long near_misses = 0;
  uint8_t* room = nullptr;          // CacheRoom: in room_bytes, or in a slot
  std::vector<uint8_t> room_bytes;  // a room charged to the budget
  long slot = -1;                   // the pool's slot holding the room; -1 none
  long room_used = 0;               // the ask at which the room was last used
  long room_retry = 0;              // the ask after which a refused handle asks again
  bool room_refused = false;
};

struct Pool {
  long cells = 0;      // the cells the clock gives out
  long all_cells = 0;  // with those of the slots
  long charged = 0;
  std::vector<uint8_t> data;
  std::vector<Meta> meta;
  // The clock's reference marks, a bit a head cell, apart from the meta so
  // that marking a node used touches a word that stays in the processor's
  // cache.
  std::vector<uint64_t> refs;
  std::vector<uint64_t> ahead;  // a bit a head cell: a neighbour not yet used
  // The head cells of each bucket, chained through their meta; -1 none.
  std::vector<int32_t> buckets;
  uint32_t mask = 0;
  long hand = 0;
  // The owner of each slot taken from the pool's end, the first slot last
  // in the pool; 0 a slot given back while a later one is still held.
  std::vector<uint16_t> slots;
  std::vector<Owner> owners;  // by owner id; 0 unused
  std::vector<uint16_t> free_ids;
  long attached = 0;
  std::vector<uint8_t> write;  // the write-back buffer
  std::vector<uint8_t> read;   // a block read around a node
};

Pool g_pool;
long g_option = kDefaultCacheBytes;
// While the pool's room is lent (CacheLendRoom), the most it may take; -1
// while it is not. Loans nest: the room comes back with the last.
long g_lent_cap = -1;
long g_loans = 0;
// CacheRoom's asks so far.
long g_asks = 0;

uint32_t Hash(uint16_t owner, int32_t node) {
  uint32_t x = static_cast<uint32_t>(node) ^ static_cast<uint32_t>(owner) << 24;
  x *= 0x9E3779B1u;
  return (x ^ (x >> 16)) & g_pool.mask;
}

void Mark(int32_t c) {
  g_pool.refs[static_cast<uint32_t>(c) >> 6] |= uint64_t{1} << (c & 63);
}
void Unmark(int32_t c) {
  g_pool.refs[static_cast<uint32_t>(c) >> 6] &= ~(uint64_t{1} << (c & 63));
}
bool Marked(int32_t c) {
  return (g_pool.refs[static_cast<uint32_t>(c) >> 6] >> (c & 63)) & 1;
}

// Clears cell c's neighbour mark; true when it had one.
bool TakeAhead(int32_t c) {
  uint64_t& word = g_pool.ahead[static_cast<uint32_t>(c) >> 6];
  const uint64_t bit = uint64_t{1} << (c & 63);
  if (!(word & bit)) return false;
  word &= ~bit;
  return true;
}

void Halve(Owner& o) {
  if (o.ahead_used + o.ahead_unused < 8192) return;
  o.ahead_used /= 2;
  o.ahead_unused /= 2;
}

// A cell used: its mark for the clock, and a neighbour counted as used.
void Use(Owner& o, int32_t c) {
  Mark(c);
  if (TakeAhead(c)) {
    ++o.ahead_used;
    Halve(o);
  }
}

int Width(const Handle& h) {
  return h.S > kCellBytes ? 2 : 1;
}

int32_t Lookup(uint16_t owner, int32_t node) {
  const Pool& p = g_pool;
  for (int32_t c = p.buckets[Hash(owner, node)]; c >= 0; c = p.meta[c].next) {
    const Meta& m = p.meta[c];
    if (m.node == node && m.owner == owner) return c;
  }
  return -1;
}

// Head cell c, whose meta names its node and owner, joins its bucket.
void TableInsert(int32_t c) {
  Pool& p = g_pool;
  Meta& m = p.meta[c];
  int32_t& first = p.buckets[Hash(m.owner, m.node)];
  m.next = first;
  first = c;
}

// Head cell c leaves its bucket.
void TableErase(int32_t c) {
  Pool& p = g_pool;
  Meta& m = p.meta[c];
  int32_t* at = &p.buckets[Hash(m.owner, m.node)];
  while (*at >= 0 && *at != c) at = &p.meta[*at].next;
  if (*at == c) *at = m.next;
  m.next = -1;
}

// Forgets the node in head cell c (clean, or dropped with its handle).
void Forget(int32_t c) {
  Meta& m = g_pool.meta[c];
  TableErase(c);
  Owner& o = g_pool.owners[m.owner];
  if (TakeAhead(c)) {
    ++o.ahead_unused;
    Halve(o);
  }
  o.cells -= (m.flags & kWide) ? 2 : 1;
  if (m.flags & kWide) g_pool.meta[c + 1] = Meta{};
  m = Meta{};
}

bool Flush(Owner& o) {
  if (o.dirty.empty()) return true;
  Handle& h = *o.handle;
  Pool& p = g_pool;
  std::sort(o.dirty.begin(), o.dirty.end(),
            [&p](int32_t a, int32_t b) { return p.meta[a].node < p.meta[b].node; });
  const size_t S = static_cast<size_t>(h.S);
  const size_t per_write = std::max<size_t>(1, kWriteBytes / S);
  size_t i = 0;
  while (i < o.dirty.size()) {
    // A run of neighbouring nodes goes out in one write.
    const int32_t first = p.meta[o.dirty[i]].node;
    size_t n = 0;
    while (i + n < o.dirty.size() && n < per_write &&
           p.meta[o.dirty[i + n]].node == first + static_cast<int32_t>(n)) {
      std::memcpy(p.write.data() + n * S,
                  p.data.data() + static_cast<size_t>(o.dirty[i + n]) * kCellBytes, S);
      ++n;
    }
    if (!hostio::WriteAt(h.fd, p.write.data(), n * S, static_cast<int64_t>(first) * h.S)) {
      // What was not written stays dirty: the next write-back tries again.
      o.dirty.erase(o.dirty.begin(), o.dirty.begin() + static_cast<long>(i));
      return Fail(FileErrorCode(errno), "Error writing index file: " + h.name);
    }
    for (size_t k = 0; k < n; ++k) p.meta[o.dirty[i + k]].flags &= static_cast<uint8_t>(~kDirty);
    i += n;
  }
  o.dirty.clear();
  return true;
}

// Makes head cell c free, writing its owner's dirty nodes back first.
bool Evict(int32_t c) {
  Meta& m = g_pool.meta[c];
  if (!(m.flags & kUsed)) return true;
  if ((m.flags & kDirty) && !Flush(g_pool.owners[m.owner])) return false;
  Forget(c);
  return true;
}

int32_t HeadOf(int32_t c) {
  return (g_pool.meta[c].flags & kTail) ? c - 1 : c;
}

// A free place of `width` cells (two: an even cell and the next), by the
// clock rule; -1 when a write-back failed.
int32_t Allocate(int width) {
  Pool& p = g_pool;
  for (long tries = 0;; ++tries) {
    if (p.hand >= p.cells) p.hand = 0;
    if (width == 2 && (p.hand & 1)) {
      ++p.hand;
      continue;
    }
    const auto c = static_cast<int32_t>(p.hand);
    p.hand += width;
    bool used_lately = false;
    // After two sweeps every reference mark is clear; then take the place.
    if (tries < 3 * p.cells) {
      for (int k = 0; k < width; ++k) {
        const int32_t head = HeadOf(c + k);
        if ((p.meta[head].flags & kUsed) && Marked(head)) {
          Unmark(head);
          used_lately = true;
        }
      }
    }
    if (used_lately) continue;
    for (int k = 0; k < width; ++k)
      if (!Evict(HeadOf(c + k))) return -1;
    return c;
  }
}

void Insert(Handle& h, int32_t c, int32_t n) {
  Pool& p = g_pool;
  Meta& m = p.meta[c];
  m.node = n;
  m.owner = static_cast<uint16_t>(h.owner);
  m.flags = kUsed;
  Mark(c);
  TableInsert(c);
  Owner& o = p.owners[h.owner];
  if (Width(h) == 2) {
    m.flags |= kWide;
    p.meta[c + 1] = Meta{n, -1, m.owner, static_cast<uint8_t>(kUsed | kTail)};
    o.cells += 2;
  } else {
    o.cells += 1;
  }
}

// Node n, not in the pool, read with the other nodes of its block of
// kAroundBytes that the pool does not hold (at most a quarter of the pool):
// the neighbours come in unmarked, so the clock takes their places first
// unless they are used. A node the pool holds is never read over: it may be
// newer than the file.
const uint8_t* ReadAround(Handle& h, int32_t n) {
  Pool& p = g_pool;
  const long per_block = std::max(1L, kAroundBytes / h.S);
  const long cap = std::max(1L, p.cells / (4L * Width(h)));
  long first = n - n % per_block;
  long last = std::min(first + per_block, h.NodeCount()) - 1;
  first = std::max(first, 1L);
  if (last - first + 1 > cap) {
    first = std::max(first, n - cap / 2);
    last = std::min(last, first + cap - 1);
  }
  const int64_t got =
      hostio::ReadAt(h.fd, p.read.data(), static_cast<size_t>((last - first + 1) * h.S),
                     static_cast<int64_t>(first) * h.S);
  if (got < (n - first + 1) * h.S) {
    Fail(got < 0 ? FileErrorCode(errno) : kReadPastEnd, "Error reading index file: " + h.name);
    return nullptr;
  }
  const auto id = static_cast<uint16_t>(h.owner);
  const long whole = got / h.S;
  const size_t S = static_cast<size_t>(h.S);
  // The neighbours the pool holds now are left out, and so are those that
  // making room for the others writes back and forgets: the block read has
  // their older bytes.
  bool held[kAroundBytes / (kNodeFieldBytes + 1) + 1];
  for (long k = 0; k < whole; ++k) held[k] = Lookup(id, static_cast<int32_t>(first + k)) >= 0;
  for (long k = 0; k < whole; ++k) {
    const auto m = static_cast<int32_t>(first + k);
    if (m == n || held[k]) continue;
    const int32_t c = Allocate(Width(h));
    if (c < 0) return nullptr;
    std::memcpy(p.data.data() + static_cast<size_t>(c) * kCellBytes,
                p.read.data() + static_cast<size_t>(k) * S, S);
    Insert(h, c, m);
    Unmark(c);
    p.ahead[static_cast<uint32_t>(c) >> 6] |= uint64_t{1} << (c & 63);
  }
  const int32_t c = Allocate(Width(h));
  if (c < 0) return nullptr;
  uint8_t* at = p.data.data() + static_cast<size_t>(c) * kCellBytes;
  std::memcpy(at, p.read.data() + static_cast<size_t>(n - first) * S, S);
  Insert(h, c, n);
  return at;
}

void MakePool() {
  Pool& p = g_pool;
  const long free_bytes = std::max(0L, MemAvail() - kReserve);
  long bytes = std::min(g_option, free_bytes);
  if (g_lent_cap >= 0) bytes = std::min(bytes, g_lent_cap);
  long cells = std::max(kMinCells, bytes / kCellCost) & ~1L;
  bytes = std::min(bytes, cells * kCellCost);
  p.charged = bytes > 0 && MemCharge(bytes) ? bytes : 0;
  p.cells = cells;
  p.all_cells = cells;
  p.slots.clear();
  p.data.assign(static_cast<size_t>(cells) * kCellBytes, 0);
  p.meta.assign(static_cast<size_t>(cells), Meta{});
  p.refs.assign(static_cast<size_t>((cells + 63) / 64), 0);
  p.ahead.assign(p.refs.size(), 0);
  uint32_t buckets = 16;
  while (buckets <= static_cast<uint32_t>(cells)) buckets <<= 1;
  p.buckets.assign(buckets, -1);
  p.mask = buckets - 1;
  p.hand = 0;
  p.write.assign(kWriteBytes, 0);
  p.read.assign(static_cast<size_t>(kAroundBytes), 0);
}

void ReleasePool() {
  Pool& p = g_pool;
  MemRelease(p.charged);
  p.charged = 0;
  p.cells = 0;
  p.all_cells = 0;
  p.slots.clear();
  // The memory goes back to the host, not only to the vectors.
  std::vector<uint8_t>().swap(p.data);
  std::vector<Meta>().swap(p.meta);
  std::vector<uint64_t>().swap(p.refs);
  std::vector<uint64_t>().swap(p.ahead);
  std::vector<int32_t>().swap(p.buckets);
  std::vector<uint8_t>().swap(p.write);
  std::vector<uint8_t>().swap(p.read);
}

uint8_t* SlotBytes(long k) {
  Pool& p = g_pool;
  return p.data.data() + static_cast<size_t>(p.all_cells - (k + 1) * kSlotCells) * kCellBytes;
}

// A slot for owner `id`'s room: one given back, else the next kSlotCells
// cells at the pool's end, whose nodes are written back and forgotten. -1
// when the slots would take more than an eighth of the pool, or a write-back
// failed (reported).
long TakeSlot(uint16_t id) {
  Pool& p = g_pool;
  for (size_t k = 0; k < p.slots.size(); ++k) {
    if (p.slots[k] != 0) continue;
    p.slots[k] = id;
    return static_cast<long>(k);
  }
  const auto taken = static_cast<long>(p.slots.size()) + 1;
  if (taken * kSlotCells > p.all_cells / 8) {
    // The slot of the room unused the longest, if that is long enough.
    long k = -1;
    for (size_t i = 0; i < p.slots.size(); ++i) {
      const Owner& o = p.owners[p.slots[i]];
      if (g_asks - o.room_used > kIdleAsks &&
          (k < 0 || o.room_used < p.owners[p.slots[k]].room_used))
        k = static_cast<long>(i);
    }
    if (k < 0) return -1;
    Owner& from = p.owners[p.slots[static_cast<size_t>(k)]];
    from.room = nullptr;
    from.slot = -1;
    from.room_refused = false;
    p.slots[static_cast<size_t>(k)] = id;
    return k;
  }
  const long from = p.cells - kSlotCells;
  for (long c = from; c < p.cells; ++c) {
    const Meta& m = p.meta[c];
    if ((m.flags & kUsed) && !(m.flags & kTail) && !Evict(static_cast<int32_t>(c))) return -1;
  }
  for (long c = from; c < p.cells; ++c) {
    Unmark(static_cast<int32_t>(c));
    TakeAhead(static_cast<int32_t>(c));
  }
  p.cells = from;
  if (p.hand >= p.cells) p.hand = 0;
  p.slots.push_back(id);
  return taken - 1;
}

// Slot k is free again; the free slots at the end of the list go back to the
// clock.
void GiveBackSlot(long k) {
  Pool& p = g_pool;
  p.slots[static_cast<size_t>(k)] = 0;
  while (!p.slots.empty() && p.slots.back() == 0) {
    p.slots.pop_back();
    p.cells += kSlotCells;
  }
}

// Makes the pool again at the size MakePool gives it now, every node written
// back first; the owners keep their places, with no nodes. False when a
// write-back failed (reported), and the pool is as it was.
bool RemakePool() {
  Pool& p = g_pool;
  if (p.attached == 0) return true;
  for (Owner& o : p.owners)
    if (o.handle != nullptr && !Flush(o)) return false;
  for (Owner& o : p.owners) {
    o.cells = 0;
    o.dirty.clear();
    o.last_miss = 0;
    // A room in a slot goes with the pool; the handle may ask again.
    if (o.slot >= 0) {
      o.room = nullptr;
      o.slot = -1;
      o.room_refused = false;
    }
  }
  ReleasePool();
  MakePool();
  return true;
}

}  // namespace

}  // namespace dwx::ind

void dwx::SetIndexCacheBytes(long bytes) {
  ind::g_option = std::max(0L, bytes);
}

bool dwx::LendIndexCacheRoom(long keep_bytes) {
  return ind::CacheLendRoom(keep_bytes);
}

bool dwx::TakeBackIndexCacheRoom() {
  return ind::CacheTakeBackRoom();
}

namespace dwx::ind {

bool CacheAttach(Handle& h) {
  Pool& p = g_pool;
  if (p.owners.empty()) p.owners.resize(1);
  uint16_t id = 0;
  if (!p.free_ids.empty()) {
    id = p.free_ids.back();
    p.free_ids.pop_back();
  } else {
    if (p.owners.size() > 65535) return false;
    id = static_cast<uint16_t>(p.owners.size());
    p.owners.emplace_back();
  }
  if (p.attached++ == 0) MakePool();
  Owner& o = p.owners[id];
  std::vector<int32_t> dirty = std::move(o.dirty);  // keeps its room
  dirty.clear();
  o = Owner{};
  o.handle = &h;
  o.dirty = std::move(dirty);
  h.owner = id;
  return true;
}

void CacheDetach(Handle& h) {
  Pool& p = g_pool;
  if (h.owner == 0) return;
  Owner& o = p.owners[h.owner];
  o.dirty.clear();
  MemRelease(static_cast<long>(o.room_bytes.size()));
  std::vector<uint8_t>().swap(o.room_bytes);
  if (o.slot >= 0) GiveBackSlot(o.slot);
  o.slot = -1;
  o.room = nullptr;
  for (long c = 0; c < p.cells && o.cells > 0; ++c) {
    const Meta& m = p.meta[c];
    if ((m.flags & kUsed) && !(m.flags & kTail) && m.owner == h.owner)
      Forget(static_cast<int32_t>(c));
  }
  o.handle = nullptr;
  p.free_ids.push_back(static_cast<uint16_t>(h.owner));
  h.owner = 0;
  if (--p.attached == 0) ReleasePool();
}

const uint8_t* CacheGet(Handle& h, int32_t n) {
  Pool& p = g_pool;
  const auto id = static_cast<uint16_t>(h.owner);
  Owner& o = p.owners[id];
  int32_t c = Lookup(id, n);
  if (c >= 0) {
    Use(o, c);
    return p.data.data() + static_cast<size_t>(c) * kCellBytes;
  }
  // A miss near the owner's last one: the walk or the run of searches goes
  // through neighbouring nodes, so their block comes in one read.
  const long per_block = kAroundBytes / h.S;
  const bool near = o.last_miss > 0 && std::labs(static_cast<long>(n) - o.last_miss) <= per_block;
  o.last_miss = n;
  // While fewer than a quarter of the neighbours are used, the misses are
  // near one another only by the tree's numbering (the levels of a descent):
  // then one near miss in 1,024 tries a block again, so that the neighbours
  // of one-off blocks do not push the used nodes out of the pool.
  if (near && (o.ahead_used * 3 >= o.ahead_unused || ++o.near_misses % 1024 == 0))
    return ReadAround(h, n);
  c = Allocate(Width(h));
  if (c < 0) return nullptr;
  uint8_t* at = p.data.data() + static_cast<size_t>(c) * kCellBytes;
  const int64_t got =
      hostio::ReadAt(h.fd, at, static_cast<size_t>(h.S), static_cast<int64_t>(n) * h.S);
  if (got != h.S) {
    Fail(got < 0 ? FileErrorCode(errno) : kReadPastEnd, "Error reading index file: " + h.name);
    return nullptr;
  }
  Insert(h, c, n);
  return at;
}

bool CachePut(Handle& h, int32_t n, const uint8_t* bytes) {
  Pool& p = g_pool;
  const auto id = static_cast<uint16_t>(h.owner);
  int32_t c = Lookup(id, n);
  if (c < 0) {
    c = Allocate(Width(h));
    if (c < 0) return false;
    Insert(h, c, n);
  }
  Meta& m = p.meta[c];
  std::memcpy(p.data.data() + static_cast<size_t>(c) * kCellBytes, bytes, static_cast<size_t>(h.S));
  if (!(m.flags & kDirty)) p.owners[h.owner].dirty.push_back(c);
  m.flags |= kDirty;
  Use(p.owners[h.owner], c);
  return true;
}

uint8_t* CachePeek(const Handle& h, int32_t n) {
  if (h.owner == 0 || g_pool.cells == 0) return nullptr;
  const int32_t c = Lookup(static_cast<uint16_t>(h.owner), n);
  return c < 0 ? nullptr : g_pool.data.data() + static_cast<size_t>(c) * kCellBytes;
}

bool CacheFlush(Handle& h) {
  if (h.owner == 0) return true;
  return Flush(g_pool.owners[h.owner]);
}

bool CacheFlushAll() {
  bool ok = true;
  for (Owner& o : g_pool.owners)
    if (o.handle != nullptr && !Flush(o)) ok = false;
  return ok;
}

uint8_t* CacheRoom(Handle& h, size_t bytes, long keep) {
  if (h.owner == 0) return nullptr;
  Owner& o = g_pool.owners[h.owner];
  ++g_asks;
  if (o.room != nullptr) return o.room;
  if (bytes == 0 || (o.room_refused && g_asks < o.room_retry)) return nullptr;
  o.room_refused = false;
  const auto charge = static_cast<long>(bytes);
  if (MemAvail() - charge >= keep && MemCharge(charge)) {
    o.room_bytes.assign(bytes, 0);
    o.room = o.room_bytes.data();
    return o.room;
  }
  const long k = bytes <= kSlotBytes ? TakeSlot(static_cast<uint16_t>(h.owner)) : -1;
  if (k < 0) {
    o.room_refused = true;
    o.room_retry = g_asks + kRetryAsks;
    return nullptr;
  }
  o.room_used = g_asks;
  o.slot = k;
  o.room = SlotBytes(k);
  std::memset(o.room, 0, bytes);
  return o.room;
}

void CacheRoomUsed(Handle& h) {
  if (h.owner != 0) g_pool.owners[h.owner].room_used = g_asks;
}

bool CacheLendRoom(long keep_bytes) {
  const long cap = std::max(0L, keep_bytes);
  if (g_loans > 0 && g_lent_cap <= cap) {
    ++g_loans;  // the pool is that small already
    return true;
  }
  const long before = g_lent_cap;
  g_lent_cap = cap;
  if (!RemakePool()) {
    g_lent_cap = before;
    return false;
  }
  ++g_loans;
  return true;
}

bool CacheTakeBackRoom() {
  if (g_loans == 0) return true;
  // A loan within another keeps the pool as small as the outer one needs
  // until the outer one ends too.
  if (--g_loans > 0) return true;
  g_lent_cap = -1;
  return RemakePool();
}

long CacheCells() {
  return g_pool.cells;
}

}  // namespace dwx::ind
