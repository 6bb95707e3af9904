#include "index/cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "index/engine.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"

namespace dwx::ind {

namespace {

constexpr int kCellBytes = 64;
// The memory budget the pool leaves to the rest of the engine: the sort
// pages of Index_On (576 KB at most), the work areas' caches and the handles.
constexpr long kReserve = 1024L * 1024;
constexpr size_t kWriteBytes = 64 * 1024;  // one write-back write at most

enum : uint8_t { kUsed = 1, kDirty = 2, kRef = 4, kWide = 8, kTail = 16 };

struct Meta {
  int32_t node = 0;
  int32_t next = -1;  // the next cell of the same bucket
  uint16_t owner = 0;
  uint8_t flags = 0;
};

// Per cell: its bytes, its meta and its share of the buckets.
constexpr long kCellCost = kCellBytes + static_cast<long>(sizeof(Meta)) + 8;

struct Owner {
  Handle* handle = nullptr;
  long cells = 0;              // cells held
  std::vector<int32_t> dirty;  // head cells marked dirty
};

struct Pool {
  long cells = 0;
  long charged = 0;
  std::vector<uint8_t> data;
  std::vector<Meta> meta;
  std::vector<int32_t> buckets;
  uint32_t mask = 0;
  long hand = 0;
  std::vector<Owner> owners;  // by owner id; 0 unused
  std::vector<uint16_t> free_ids;
  long attached = 0;
  std::vector<uint8_t> write;  // the write-back buffer
};

Pool g_pool;
long g_option = kDefaultCacheBytes;

uint32_t Bucket(uint16_t owner, int32_t node) {
  const uint32_t x =
      static_cast<uint32_t>(node) * 2654435761u ^ static_cast<uint32_t>(owner) * 40503u;
  return (x ^ (x >> 15)) & g_pool.mask;
}

int Width(const Handle& h) {
  return h.S > kCellBytes ? 2 : 1;
}

int32_t Lookup(uint16_t owner, int32_t node) {
  for (int32_t c = g_pool.buckets[Bucket(owner, node)]; c >= 0; c = g_pool.meta[c].next) {
    const Meta& m = g_pool.meta[c];
    if (m.node == node && m.owner == owner) return c;
  }
  return -1;
}

void Unlink(int32_t c) {
  Meta& m = g_pool.meta[c];
  int32_t* at = &g_pool.buckets[Bucket(m.owner, m.node)];
  while (*at >= 0 && *at != c) at = &g_pool.meta[*at].next;
  if (*at == c) *at = m.next;
  m.next = -1;
}

// Forgets the node in head cell c (clean, or dropped with its handle).
void Forget(int32_t c) {
  Meta& m = g_pool.meta[c];
  Unlink(c);
  Owner& o = g_pool.owners[m.owner];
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
      return IFail(FileErrorCode(errno), "Error writing index file: " + h.name);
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
        Meta& head = p.meta[HeadOf(c + k)];
        if ((head.flags & kUsed) && (head.flags & kRef)) {
          head.flags &= static_cast<uint8_t>(~kRef);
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
  m.flags = kUsed | kRef;
  const uint32_t b = Bucket(m.owner, n);
  m.next = p.buckets[b];
  p.buckets[b] = c;
  Owner& o = p.owners[h.owner];
  if (Width(h) == 2) {
    m.flags |= kWide;
    p.meta[c + 1] = Meta{n, -1, m.owner, static_cast<uint8_t>(kUsed | kTail)};
    o.cells += 2;
  } else {
    o.cells += 1;
  }
}

void MakePool() {
  Pool& p = g_pool;
  const long free_bytes = std::max(0L, MemAvail() - kReserve);
  long bytes = std::min(g_option, free_bytes);
  long cells = std::max(kMinCells, bytes / kCellCost) & ~1L;
  bytes = std::min(bytes, cells * kCellCost);
  p.charged = bytes > 0 && MemCharge(bytes) ? bytes : 0;
  p.cells = cells;
  p.data.assign(static_cast<size_t>(cells) * kCellBytes, 0);
  p.meta.assign(static_cast<size_t>(cells), Meta{});
  uint32_t buckets = 16;
  while (buckets < static_cast<uint32_t>(cells) * 2) buckets <<= 1;
  p.buckets.assign(buckets, -1);
  p.mask = buckets - 1;
  p.hand = 0;
  p.write.assign(kWriteBytes, 0);
}

void ReleasePool() {
  Pool& p = g_pool;
  MemRelease(p.charged);
  p.charged = 0;
  p.cells = 0;
  // The memory goes back to the host, not only to the vectors.
  std::vector<uint8_t>().swap(p.data);
  std::vector<Meta>().swap(p.meta);
  std::vector<int32_t>().swap(p.buckets);
  std::vector<uint8_t>().swap(p.write);
}

}  // namespace

}  // namespace dwx::ind

void dwx::SetIndexCacheBytes(long bytes) {
  ind::g_option = std::max(0L, bytes);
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
  o.handle = &h;
  o.cells = 0;
  o.dirty.clear();
  h.owner = id;
  return true;
}

void CacheDetach(Handle& h) {
  Pool& p = g_pool;
  if (h.owner == 0) return;
  Owner& o = p.owners[h.owner];
  o.dirty.clear();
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
  int32_t c = Lookup(static_cast<uint16_t>(h.owner), n);
  if (c >= 0) {
    p.meta[c].flags |= kRef;
    return p.data.data() + static_cast<size_t>(c) * kCellBytes;
  }
  c = Allocate(Width(h));
  if (c < 0) return nullptr;
  uint8_t* at = p.data.data() + static_cast<size_t>(c) * kCellBytes;
  const int64_t got =
      hostio::ReadAt(h.fd, at, static_cast<size_t>(h.S), static_cast<int64_t>(n) * h.S);
  if (got != h.S) {
    IFail(got < 0 ? FileErrorCode(errno) : kReadPastEnd, "Error reading index file: " + h.name);
    return nullptr;
  }
  Insert(h, c, n);
  return at;
}

bool CachePut(Handle& h, int32_t n, const uint8_t* bytes) {
  Pool& p = g_pool;
  int32_t c = Lookup(static_cast<uint16_t>(h.owner), n);
  if (c < 0) {
    c = Allocate(Width(h));
    if (c < 0) return false;
    Insert(h, c, n);
  }
  Meta& m = p.meta[c];
  std::memcpy(p.data.data() + static_cast<size_t>(c) * kCellBytes, bytes, static_cast<size_t>(h.S));
  if (!(m.flags & kDirty)) p.owners[h.owner].dirty.push_back(c);
  m.flags |= kDirty | kRef;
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

long CacheCells() {
  return g_pool.cells;
}

}  // namespace dwx::ind
