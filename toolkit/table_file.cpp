// A disk table's file buffer: its rows read, rewritten and appended through
// one window of consecutive rows, the header's record count kept behind the
// rows it counts, and the files made durable (table_layer.h has the rules).
#include <atomic>
#include <cstring>

#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/table_layer.h"

namespace dwx {
namespace tables {
namespace {

// Appends between header rewrites while flush is off: a file cut off by a
// crash then loses at most this many rows (beyond the buffer's) to readers
// that trust the header.
constexpr long kHeaderEvery = 256;

// The rows written since the last flush as one run of bytes at its place in
// the file, with the end-of-file byte after them when they end the table;
// size 0 when there are none. It only reads the buffer and puts that byte in
// it, so the signal handler uses it too.
struct Pending {
  const char* from = nullptr;
  std::size_t size = 0;
  int64_t at = 0;
};

Pending PendingRows(Table& t) {
  Pending p;
  if (t.dirty_end <= t.dirty_first) return p;
  const long rl = t.layout.row_length;
  p.from = t.buf.data() + (t.dirty_first - t.buf_first) * rl;
  p.size = static_cast<std::size_t>((t.dirty_end - t.dirty_first) * rl);
  if (t.eof_pending) {
    t.buf[static_cast<std::size_t>((t.dirty_end - t.buf_first) * rl)] =
        static_cast<char>(dbf::kEndOfFile);
    ++p.size;
  }
  p.at = static_cast<int64_t>(t.header_length) + static_cast<int64_t>(t.dirty_first - 1) * rl;
  return p;
}

}  // namespace

// The table layer reports every failure the shared map does not name as a
// write fault.
int ErrnoCode(int e) {
  return HostErrorCode(e, kErrWriteFault);
}

std::string WriteError(const Table& t, const char* op) {
  return "Disk write error: " + t.name + " [" + op + "]";
}

bool WriteHeader(Table& t, const char* op) {
  if (t.fd < 0 || t.read_only) return true;
  dbf::Header h;
  ClockReading c = ClockNow();
  h.year = c.year;
  h.month = c.month;
  h.day = c.day;
  h.records = static_cast<uint32_t>(t.count);
  uint8_t bytes[7];
  dbf::EncodeDateAndCount(h, bytes);
  if (!hostio::WriteAt(t.fd, bytes, sizeof bytes, 1))
    return Fail(kErrWriteFault, WriteError(t, op));
  t.header_dirty = false;
  t.appends_since_header = 0;
  return true;
}

// The buffer's rows written since reach the file in one write (with the
// end-of-file byte after the table's last row when they end it); then the
// header, when the rules above want it or `header` asks. A failure is a disk
// write error of `op`; the rows stay in the buffer.
bool FlushTable(Table& t, const char* op, bool header) {
  const Pending p = PendingRows(t);
  if (p.size > 0) {
    if (!hostio::WriteAt(t.fd, p.from, p.size, p.at))
      return Fail(kErrWriteFault, WriteError(t, op));
    t.dirty_first = t.dirty_end = 0;
    t.eof_pending = false;
  }
  if (t.header_dirty && (header || Layer().flush_on || t.appends_since_header >= kHeaderEvery))
    return WriteHeader(t, op);
  return true;
}

// The buffer holds nothing (after its rows were written or the table emptied).
void DropBuffer(Table& t) {
  t.buf_first = 1;
  t.buf_rows = 0;
  t.dirty_first = t.dirty_end = 0;
  t.eof_pending = false;
}

// The buffer sized by the host settings: at least one row.
void AllocateBuffer(Table& t) {
  const long rl = t.layout.row_length;
  t.buf_cap = TableBufferBytes() / rl;
  if (t.buf_cap < 1) t.buf_cap = 1;
  t.buf.assign(static_cast<std::size_t>(t.buf_cap * rl + 1), '\0');
  t.row.assign(static_cast<std::size_t>(rl), '\0');
  DropBuffer(t);
}

// The header written and the rows on the disk; a failure is a disk write error.
bool SyncTable(Table& t, const char* op) {
  if (t.fd < 0) return true;
  if (!FlushTable(t, op, true)) return false;
  if (!t.modified) return true;
  if (!hostio::Sync(t.fd)) return Fail(kErrWriteFault, WriteError(t, op));
  t.modified = false;
  return true;
}

// Stored row n (1-based, n <= count) of a disk table, in the buffer or the
// block cache: valid until the next operation on the table.
const char* ReadRow(Table& t, long n, const char* op) {
  const long rl = t.layout.row_length;
  // A scan reads the next row; a walk through an index that mostly keeps the
  // record order reads rows in ascending order a little apart. Both read ahead,
  // the walk only while the buffer holds no rows still to write (a table being
  // written keeps its buffer for the next appends).
  const bool next = n == t.last_read + 1;
  const bool ahead = next || (t.last_read > 0 && n > t.last_read && n - t.last_read <= t.buf_cap &&
                              t.dirty_end == t.dirty_first);
  t.last_read = n;
  if (n >= t.buf_first && n < t.buf_first + t.buf_rows)
    return t.buf.data() + (n - t.buf_first) * rl;
  if (!next)
    if (const char* cached = CachedRow(t, n)) return cached;
  if (!FlushTable(t, op, false)) return nullptr;
  // A scan reads ahead as far as the buffer holds; a read elsewhere (a record
  // found by a search, a row behind the last) goes through the block cache.
  if (!ahead) return ReadBlock(t, n, op);
  long want = t.buf_cap;
  if (want > t.count - n + 1) want = t.count - n + 1;
  DropBuffer(t);
  const int64_t got =
      hostio::ReadAt(t.fd, t.buf.data(), static_cast<std::size_t>(want * rl),
                     static_cast<int64_t>(t.header_length) + static_cast<int64_t>(n - 1) * rl);
  if (got < rl) {
    Fail(kErrReadFault, "Disk read error: " + t.name + " [" + op + "]");
    return nullptr;
  }
  t.buf_first = n;
  t.buf_rows = got / rl;
  return t.buf.data();
}

// Row n (1..count) rewritten through the buffer.
bool WriteRow(Table& t, long n, const char* row, const char* op) {
  if (t.read_only) return Fail(kErrAccessDenied, "File access denied: " + t.name + " [" + op + "]");
  const long rl = t.layout.row_length;
  if (n < t.buf_first || n >= t.buf_first + t.buf_rows) {
    if (!FlushTable(t, op, false)) return false;
    DropBuffer(t);
    t.buf_first = n;
    t.buf_rows = 1;
  }
  std::memcpy(t.buf.data() + (n - t.buf_first) * rl, row, static_cast<std::size_t>(rl));
  CacheWrite(t, n, row);
  if (t.dirty_end == t.dirty_first) {
    t.dirty_first = n;
    t.dirty_end = n + 1;
  } else {
    if (n < t.dirty_first) t.dirty_first = n;
    if (n >= t.dirty_end) t.dirty_end = n + 1;
  }
  t.modified = true;
  t.written = true;
  // The rewrite that fills the buffer writes it out.
  if (t.dirty_end - t.dirty_first >= t.buf_cap) return FlushTable(t, op, false);
  return true;
}

// The encoded row t.row as the new last row, through the buffer; the append
// that fills the buffer writes it out.
bool AppendRow(Table& t, const char* op) {
  const long rl = t.layout.row_length;
  const long n = t.count + 1;
  if (t.buf_first + t.buf_rows != n || t.buf_rows >= t.buf_cap) {
    if (!FlushTable(t, op, false)) return false;
    DropBuffer(t);
    t.buf_first = n;
  }
  std::memcpy(t.buf.data() + t.buf_rows * rl, t.row.data(), static_cast<std::size_t>(rl));
  CacheWrite(t, n, t.row.data());
  // Counted only once its bytes are in the buffer (the signal handler's view).
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (t.dirty_end == t.dirty_first) t.dirty_first = n;
  t.dirty_end = n + 1;
  t.eof_pending = true;
  ++t.buf_rows;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t.count = n;
  t.modified = true;
  t.written = true;
  t.header_dirty = true;
  ++t.appends_since_header;
  if (t.buf_rows >= t.buf_cap) return FlushTable(t, op, false);
  return true;
}

// Only pwrite and write run here, which are safe in a signal handler. The
// buffer is never reallocated while the table is open, and a row is counted
// only once its bytes are in it.
void WriteOutFromSignal(Table& t) {
  if (t.fd < 0 || t.read_only) return;
  const Pending p = PendingRows(t);
  if (p.size > 0 && !hostio::WriteAtFromSignal(t.fd, p.from, p.size, p.at))
    hostio::MessageFromSignal("Disk write error: ", t.name.c_str(), " [Signal]\n");
  if (!t.header_dirty) return;
  uint8_t count[4];
  for (int i = 0; i < 4; ++i)
    count[i] = static_cast<uint8_t>(static_cast<uint32_t>(t.count) >> (8 * i));
  if (!hostio::WriteAtFromSignal(t.fd, count, sizeof count, dbf::kCountOffset))
    hostio::MessageFromSignal("Disk write error: ", t.name.c_str(), " [Signal]\n");
}

}  // namespace tables

using namespace tables;

void SetFlush(bool on) {
  Layer().flush_on = on;
  if (!on) return;
  for (int n = 1; n <= kWorkAreas; ++n) {
    Area& a = Layer().areas[static_cast<std::size_t>(n)];
    if (a.table && a.table->kind == Kind::kDbf) SyncTable(*a.table, "SetFlush");
  }
}

bool CommitToDisk() {
  for (int n = 1; n <= kWorkAreas + 1; ++n) {
    Area& a = Layer().areas[static_cast<std::size_t>(n)];
    if (a.table && a.table->kind == Kind::kDbf && !FlushTable(*a.table, "CommitToDisk", true))
      return false;
  }
  std::string failed;
  if (!hostio::SyncWritten(&failed))
    return Fail(kErrWriteFault, "Disk write error: " + DosName(failed) + " [CommitToDisk]");
  for (Area& a : Layer().areas)
    if (a.table) a.table->modified = false;
  return true;
}

}  // namespace dwx
