// The block cache of a disk table: rows read at random (a record found by a
// search) are read and kept in blocks, each in the slot its number gives,
// and every write keeps them current.
#include <algorithm>
#include <cstring>

#include "toolkit/error.h"
#include "toolkit/table_layer.h"

namespace dwx::tables {
namespace {

// A read that does not follow the one before (a record found by a search)
// goes through the table's block cache: blocks of about this many bytes of
// rows (at most the buffer), as many as kBlockCacheShare buffers hold.
constexpr long kSmallRead = 4096;
constexpr long kBlockCacheShare = 32;
// How well blocks pay, from the blocks replaced: one replaced without a
// second row of it read counts kUnusedStep up, one with counts kUsedStep
// down (within 0..kUnusedMost). From kUnusedBlocks on, that is while fewer
// than about one block in nine gets a second row read, a read brings in its
// row alone; one read in kBlockRetry brings its block again, so that blocks
// come back once they pay.
constexpr long kUnusedStep = 1;
constexpr long kUsedStep = 8;
constexpr long kUnusedBlocks = 32;
constexpr long kUnusedMost = 40;
constexpr long kBlockRetry = 256;

}  // namespace

// The cached row n of the block cache, or nullptr.
char* CachedRow(Table& t, long n) {
  if (t.block_rows == 0) return nullptr;
  const long k = (n - 1) / t.block_rows, at = (n - 1) % t.block_rows;
  const std::size_t s = static_cast<std::size_t>(k % static_cast<long>(t.block_tag.size()));
  if (t.block_tag[s] != k) return nullptr;
  if (t.block_only[s] >= 0 ? at != t.block_only[s] : at >= t.block_held[s]) return nullptr;
  if (at != t.block_origin[s]) t.block_used[s] = 1;
  return t.blocks[s].data() + at * t.layout.row_length;
}

// Row n written: the block cache keeps it, or forgets the block it cannot extend.
void CacheWrite(Table& t, long n, const char* row) {
  if (char* cached = CachedRow(t, n)) {
    std::memcpy(cached, row, static_cast<std::size_t>(t.layout.row_length));
  } else if (t.block_rows > 0) {
    const long k = (n - 1) / t.block_rows;
    const std::size_t s = static_cast<std::size_t>(k % static_cast<long>(t.block_tag.size()));
    if (t.block_tag[s] == k) t.block_tag[s] = -1;
  }
}

void ForgetBlocks(Table& t) {
  std::fill(t.block_tag.begin(), t.block_tag.end(), -1);
}

// Row n read at random, through the block cache (the file holds every row:
// the caller has flushed the buffer).
const char* ReadBlock(Table& t, long n, const char* op) {
  const long rl = t.layout.row_length;
  if (t.block_rows == 0) {
    long bytes = kSmallRead < TableBufferBytes() ? kSmallRead : TableBufferBytes();
    t.block_rows = bytes / rl > 0 ? bytes / rl : 1;
    long slots = kBlockCacheShare * TableBufferBytes() / (t.block_rows * rl);
    if (slots < 1) slots = 1;
    t.blocks.assign(static_cast<std::size_t>(slots), std::vector<char>());
    t.block_tag.assign(static_cast<std::size_t>(slots), -1);
    t.block_held.assign(static_cast<std::size_t>(slots), 0);
    t.block_only.assign(static_cast<std::size_t>(slots), -1);
    t.block_origin.assign(static_cast<std::size_t>(slots), -1);
    t.block_used.assign(static_cast<std::size_t>(slots), 0);
  }
  const long k = (n - 1) / t.block_rows, first = k * t.block_rows + 1;
  const std::size_t s = static_cast<std::size_t>(k % static_cast<long>(t.block_tag.size()));
  // The block this read replaces: did a second row of it get read?
  if (t.block_tag[s] >= 0 && t.block_only[s] < 0)
    t.unused_blocks = t.block_used[s] ? std::max(0L, t.unused_blocks - kUsedStep)
                                      : std::min(kUnusedMost, t.unused_blocks + kUnusedStep);
  const bool whole = t.unused_blocks < kUnusedBlocks || ++t.single_reads % kBlockRetry == 0;
  long want = t.block_rows;
  if (want > t.count - first + 1) want = t.count - first + 1;
  if (t.blocks[s].empty()) t.blocks[s].assign(static_cast<std::size_t>(t.block_rows * rl), '\0');
  char* slot = t.blocks[s].data();
  char* row = slot + (n - first) * rl;
  t.block_tag[s] = -1;
  // Either the block up to row n at least, or row n alone.
  const int64_t got = whole ? hostio::ReadAt(t.fd, slot, static_cast<std::size_t>(want * rl),
                                             t.header_length + (first - 1) * rl)
                            : hostio::ReadAt(t.fd, row, static_cast<std::size_t>(rl),
                                             t.header_length + (n - 1) * rl);
  if (got < (whole ? (n - first + 1) * rl : rl)) {
    Fail(kErrReadFault, "Disk read error: " + t.name + " [" + op + "]");
    return nullptr;
  }
  t.block_tag[s] = k;
  t.block_held[s] = whole ? got / rl : 0;
  t.block_only[s] = whole ? -1 : n - first;
  t.block_origin[s] = n - first;
  t.block_used[s] = 0;
  return row;
}

}  // namespace dwx::tables
