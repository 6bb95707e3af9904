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
  Table::BlockSlot& b = t.blocks[static_cast<std::size_t>(k % static_cast<long>(t.blocks.size()))];
  if (b.tag != k) return nullptr;
  if (b.only >= 0 ? at != b.only : at >= b.held) return nullptr;
  if (at != b.origin) b.used = true;
  return b.rows.data() + at * t.layout.row_length;
}

// Row n written: the block cache keeps it, or forgets the block it cannot extend.
void CacheWrite(Table& t, long n, const char* row) {
  if (char* cached = CachedRow(t, n)) {
    std::memcpy(cached, row, static_cast<std::size_t>(t.layout.row_length));
  } else if (t.block_rows > 0) {
    const long k = (n - 1) / t.block_rows;
    Table::BlockSlot& b =
        t.blocks[static_cast<std::size_t>(k % static_cast<long>(t.blocks.size()))];
    if (b.tag == k) b.tag = -1;
  }
}

void ForgetBlocks(Table& t) {
  for (Table::BlockSlot& b : t.blocks) b.tag = -1;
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
    t.blocks.assign(static_cast<std::size_t>(slots), Table::BlockSlot());
  }
  const long k = (n - 1) / t.block_rows, first = k * t.block_rows + 1;
  Table::BlockSlot& b = t.blocks[static_cast<std::size_t>(k % static_cast<long>(t.blocks.size()))];
  // The block this read replaces: did a second row of it get read?
  if (b.tag >= 0 && b.only < 0)
    t.unused_blocks = b.used ? std::max(0L, t.unused_blocks - kUsedStep)
                             : std::min(kUnusedMost, t.unused_blocks + kUnusedStep);
  const bool whole = t.unused_blocks < kUnusedBlocks || ++t.single_reads % kBlockRetry == 0;
  long want = t.block_rows;
  if (want > t.count - first + 1) want = t.count - first + 1;
  if (b.rows.empty()) b.rows.assign(static_cast<std::size_t>(t.block_rows * rl), '\0');
  char* slot = b.rows.data();
  char* row = slot + (n - first) * rl;
  b.tag = -1;
  // Either the block up to row n at least, or row n alone.
  const int64_t got = whole ? hostio::ReadAt(t.fd, slot, static_cast<std::size_t>(want * rl),
                                             t.header_length + (first - 1) * rl)
                            : hostio::ReadAt(t.fd, row, static_cast<std::size_t>(rl),
                                             t.header_length + (n - 1) * rl);
  if (got < (whole ? (n - first + 1) * rl : rl)) {
    Fail(kErrReadFault, "Disk read error: " + t.name + " [" + op + "]");
    return nullptr;
  }
  b.tag = k;
  b.held = whole ? got / rl : 0;
  b.only = whole ? -1 : n - first;
  b.origin = n - first;
  b.used = false;
  return row;
}

}  // namespace dwx::tables
