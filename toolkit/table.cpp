// The table layer: work areas, dBASE III tables on disk and in-memory tables.
//
// Invariants every routine keeps:
//  - an open area's record buffer holds the current record as stored (or the
//    blank record at end of file, record number RecCount() + 1);
//  - a disk table's rows go through its file buffer: a window of consecutive
//    rows as the file holds them or as written since; the rows written since
//    reach the file when the window moves, when it is full, at close, at
//    SetFlush(true) and CommitToDisk (the end of each stage), and before the
//    file is read another way. A read always sees what was written before it;
//  - the header's count never tells more rows than the file holds: it is
//    written after the rows it counts, at every flush of the buffer while
//    flush is on, else at the first flush after kHeaderEvery appends, and at
//    SetFlush(true), CommitToDisk and close.
#include "toolkit/table.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "toolkit/dates.h"
#include "toolkit/dbf_format.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/index_hooks.h"
#include "toolkit/strings.h"
#include "toolkit/table_internal.h"

namespace dwx {
namespace {

// Appends between header rewrites while flush is off: a file cut off by a
// crash then loses at most this many rows (beyond the buffer's) to readers
// that trust the header.
constexpr long kHeaderEvery = 256;
// A read that does not follow the one before (a record found by a search)
// goes through the table's block cache: blocks of about this many bytes of
// rows (at most the buffer), as many as kBlockCacheShare buffers hold.
constexpr long kSmallRead = 4096;
constexpr long kBlockCacheShare = 32;
// Memory charged per row of an in-memory table beyond its bytes (the list link).
constexpr long kRowOverhead = 8;

enum class Kind { kDbf, kVirtual, kList };

struct Table {
  Kind kind = Kind::kDbf;
  std::string name;  // as opened (".DBF" added when there was no extension)
  std::vector<FieldDef> fields;
  dbf::Layout layout;
  // Disk tables.
  int fd = -1;
  bool read_only = false;
  long header_length = 0;
  long count = 0;
  long appends_since_header = 0;
  bool header_dirty = false;
  bool modified = false;  // written since the last sync
  bool written = false;   // written since opened
  // The file buffer: rows [buf_first, buf_first + buf_rows) of the table,
  // room for buf_cap rows and an end-of-file byte after them; rows
  // [dirty_first, dirty_end) are not yet in the file, and eof_pending asks
  // for the end-of-file byte after them (they are the table's last rows).
  // Allocated once at open, so a signal handler may write it out.
  std::vector<char> buf;
  long buf_cap = 0;
  long buf_first = 1;
  long buf_rows = 0;
  long dirty_first = 0;
  long dirty_end = 0;
  bool eof_pending = false;
  long last_read = -1;  // the row read last, to tell a sequential scan
  // The block cache, allocated at the first read that is not sequential:
  // slot s holds block block_tag[s] (rows k * block_rows + 1 ... of which
  // block_held[s] are valid), -1 none; slot of block k is k % slots.
  long block_rows = 0;
  std::vector<std::vector<char>> blocks;  // a slot's room is taken at its first block
  std::vector<long> block_tag;
  std::vector<long> block_held;
  std::string row;  // one row's bytes: REPLACE's and Append's scratch
  // In-memory tables.
  std::vector<std::string> rows;
  long charged = 0;
  int list_size = 0;  // LINKED LIST image size; 0: counted records

  ~Table() {
    if (fd >= 0) hostio::Close(fd);  // CloseArea closes and checks it first
    MemRelease(charged);
  }
  long Count() const { return kind == Kind::kDbf ? count : static_cast<long>(rows.size()); }
};

struct Area {
  std::unique_ptr<Table> table;
  std::string alias;
  uint8_t* buffer = nullptr;  // the program's record buffer
  int size = 0;
  std::vector<uint8_t> scratch;  // the image when the area only counts
  long recno = 0;
  bool eof = true;
  bool bof = false;
  bool found = false;
  std::function<bool()> while_condition;
  AfterMove after_move;
};

std::array<Area, kWorkAreas + 2> areas;  // 1..33 used; 34 closed by the exit hook too
int current = 1;
bool hide_deleted = false;
bool flush_on = false;
bool activity_on = false;
ReadObserver read_observer = nullptr;
IndexEngine* index_engine = nullptr;
bool exit_hook_added = false;

Area& Cur() {
  return areas[static_cast<std::size_t>(current)];
}

int ResolveArea(int area) {
  return area == 0 ? current : area;
}
Area* AreaAt(int area) {
  area = ResolveArea(area);
  if (area < 1 || area > kWorkAreas + 1) return nullptr;
  return &areas[static_cast<std::size_t>(area)];
}

void CloseArea(int n, const char* op);

void CloseEverything() {
  if (index_engine != nullptr)
    for (int a = 1; a <= kWorkAreas + 1; ++a) index_engine->CloseAreaIndexes(a);
  for (int a = 1; a <= kWorkAreas + 1; ++a) CloseArea(a, "CloseDatabases");
}

// A run ended by a signal (terminal closed, kill) still leaves every table's
// buffered rows in its file and its header telling all the rows appended.
// Only pwrite and write run here, which are safe in a signal handler; then
// the signal takes its default course. The buffer is never reallocated while
// the table is open, and a row is counted only once its bytes are in it.
void WriteHeadersOnSignal(int sig) {
  for (Area& a : areas) {
    Table* t = a.table.get();
    if (t == nullptr || t->fd < 0 || t->read_only) continue;
    if (t->dirty_end > t->dirty_first) {
      const long rl = t->layout.row_length;
      const char* from = t->buf.data() + (t->dirty_first - t->buf_first) * rl;
      std::size_t n = static_cast<std::size_t>((t->dirty_end - t->dirty_first) * rl);
      if (t->eof_pending) {
        t->buf[static_cast<std::size_t>((t->dirty_end - t->buf_first) * rl)] =
            static_cast<char>(dbf::kEndOfFile);
        ++n;
      }
      if (!hostio::WriteAtFromSignal(t->fd, from, n, t->header_length + (t->dirty_first - 1) * rl))
        hostio::MessageFromSignal("Disk write error: ", t->name.c_str(), " [Signal]\n");
    }
    if (!t->header_dirty) continue;
    uint8_t count[4];
    for (int i = 0; i < 4; ++i)
      count[i] = static_cast<uint8_t>(static_cast<uint32_t>(t->count) >> (8 * i));
    if (!hostio::WriteAtFromSignal(t->fd, count, sizeof count, dbf::kCountOffset))
      hostio::MessageFromSignal("Disk write error: ", t->name.c_str(), " [Signal]\n");
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void EnsureExitHook() {
  if (exit_hook_added) return;
  exit_hook_added = true;
  AddExitHook(&CloseEverything);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
      continue;  // someone else's
    struct sigaction sa {};
    sa.sa_handler = &WriteHeadersOnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

// The table layer reports every failure the shared map does not name as a
// write fault.
int ErrnoCode(int e) {
  return HostErrorCode(e, kErrWriteFault);
}

std::string WithExtension(const std::string& name, const std::string& ext) {
  std::size_t slash = name.find_last_of("/\\:");
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return name + "." + ext;
}

std::string BaseName(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\:");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

// --- disk I/O ------------------------------------------------------------------

bool PWriteAll(int fd, const void* data, std::size_t n, off_t at) {
  return hostio::WriteAt(fd, data, n, at);
}

ssize_t PReadAll(int fd, void* data, std::size_t n, off_t at) {
  return static_cast<ssize_t>(hostio::ReadAt(fd, data, n, at));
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
  if (!PWriteAll(t.fd, bytes, sizeof bytes, 1)) return Fail(kErrWriteFault, WriteError(t, op));
  t.header_dirty = false;
  t.appends_since_header = 0;
  return true;
}

// The buffer's rows written since reach the file in one write (with the
// end-of-file byte after the table's last row when they end it); then the
// header, when the rules above want it or `header` asks. A failure is a disk
// write error of `op`; the rows stay in the buffer.
bool FlushTable(Table& t, const char* op, bool header) {
  if (t.dirty_end > t.dirty_first) {
    const long rl = t.layout.row_length;
    const char* from = t.buf.data() + (t.dirty_first - t.buf_first) * rl;
    std::size_t n = static_cast<std::size_t>((t.dirty_end - t.dirty_first) * rl);
    if (t.eof_pending) {
      t.buf[static_cast<std::size_t>((t.dirty_end - t.buf_first) * rl)] =
          static_cast<char>(dbf::kEndOfFile);
      ++n;
    }
    if (!PWriteAll(t.fd, from, n, static_cast<off_t>(t.header_length + (t.dirty_first - 1) * rl)))
      return Fail(kErrWriteFault, WriteError(t, op));
    t.dirty_first = t.dirty_end = 0;
    t.eof_pending = false;
  }
  if (t.header_dirty && (header || flush_on || t.appends_since_header >= kHeaderEvery))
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

// The cached row n of the block cache, or nullptr.
char* CachedRow(Table& t, long n) {
  if (t.block_rows == 0) return nullptr;
  const long k = (n - 1) / t.block_rows, at = (n - 1) % t.block_rows;
  const std::size_t s = static_cast<std::size_t>(k % static_cast<long>(t.block_tag.size()));
  if (t.block_tag[s] != k || at >= t.block_held[s]) return nullptr;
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
  }
  const long k = (n - 1) / t.block_rows, first = k * t.block_rows + 1;
  const std::size_t s = static_cast<std::size_t>(k % static_cast<long>(t.block_tag.size()));
  long want = t.block_rows;
  if (want > t.count - first + 1) want = t.count - first + 1;
  if (t.blocks[s].empty()) t.blocks[s].assign(static_cast<std::size_t>(t.block_rows * rl), '\0');
  char* slot = t.blocks[s].data();
  t.block_tag[s] = -1;
  ssize_t got = PReadAll(t.fd, slot, static_cast<std::size_t>(want * rl),
                         static_cast<off_t>(t.header_length + (first - 1) * rl));
  if (got < (n - first + 1) * rl) {
    Fail(kErrReadFault, "Disk read error: " + t.name + " [" + op + "]");
    return nullptr;
  }
  t.block_tag[s] = k;
  t.block_held[s] = got / rl;
  return slot + (n - first) * rl;
}

// Stored row n (1-based, n <= count) of a disk table, in the buffer or the
// block cache: valid until the next operation on the table.
const char* ReadRow(Table& t, long n, const char* op) {
  const long rl = t.layout.row_length;
  const bool sequential = n == t.last_read + 1;
  t.last_read = n;
  if (n >= t.buf_first && n < t.buf_first + t.buf_rows)
    return t.buf.data() + (n - t.buf_first) * rl;
  if (!sequential)
    if (const char* cached = CachedRow(t, n)) return cached;
  if (!FlushTable(t, op, false)) return nullptr;
  // A scan reads ahead as far as the buffer holds; a read elsewhere (a record
  // found by a search) goes through the block cache.
  if (!sequential) return ReadBlock(t, n, op);
  long want = t.buf_cap;
  if (want > t.count - n + 1) want = t.count - n + 1;
  DropBuffer(t);
  ssize_t got = PReadAll(t.fd, t.buf.data(), static_cast<std::size_t>(want * rl),
                         static_cast<off_t>(t.header_length + (n - 1) * rl));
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

// --- opening ---------------------------------------------------------------------

bool Damaged(const std::string& name, const std::string& what) {
  return Fail(kErrDamagedTable, "Table file damaged: " + name + " (" + what + ") [USE]");
}

bool KnownType(char c) {
  return c == 'C' || c == 'N' || c == 'F' || c == 'D' || c == 'L' || c == 'M';
}

// Reads and checks the header of an opened disk table.
bool LoadHeader(Table& t) {
  struct stat st {};
  if (fstat(t.fd, &st) != 0) return Fail(kErrReadFault, "Disk read error: " + t.name + " [USE]");
  if (!S_ISREG(st.st_mode))
    return Fail(kErrAccessDenied, "File access denied: " + t.name + " [USE]");
  // The same file open in another area: its file must hold the rows it
  // wrote, and its header tell the rows it appended.
  bool flushed = false;
  for (Area& other : areas)
    if (other.table && other.table->fd >= 0) {
      struct stat ot {};
      if (fstat(other.table->fd, &ot) == 0 && ot.st_dev == st.st_dev && ot.st_ino == st.st_ino) {
        FlushTable(*other.table, "USE", true);
        flushed = true;
      }
    }
  if (flushed && fstat(t.fd, &st) != 0)
    return Fail(kErrReadFault, "Disk read error: " + t.name + " [USE]");
  const long long size = st.st_size;
  uint8_t head[dbf::kHeaderSize];
  if (size < static_cast<long long>(dbf::kHeaderSize) ||
      PReadAll(t.fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
    return Damaged(t.name, "header shorter than 32 bytes");
  dbf::Header h = dbf::DecodeHeader(head);
  if (h.header_length < dbf::kHeaderSize + dbf::kDescriptorSize + 1)
    return Damaged(t.name, "header length " + std::to_string(h.header_length) + " too small");
  if (h.header_length > size)
    return Damaged(t.name, "header length " + std::to_string(h.header_length) +
                               " beyond the file size " + std::to_string(size));
  std::string rest(h.header_length - dbf::kHeaderSize, '\0');
  if (PReadAll(t.fd, rest.data(), rest.size(), dbf::kHeaderSize) !=
      static_cast<ssize_t>(rest.size()))
    return Damaged(t.name, "header cut short");
  std::vector<FieldDef> fields;
  for (std::size_t at = 0; at < rest.size() && static_cast<uint8_t>(rest[at]) != dbf::kTerminator;
       at += dbf::kDescriptorSize) {
    if (at + dbf::kDescriptorSize > rest.size())
      return Damaged(t.name, "field descriptor cut by the header length");
    FieldDef f = dbf::DecodeDescriptor(reinterpret_cast<const uint8_t*>(rest.data() + at));
    const std::string which = "field " + std::to_string(fields.size() + 1);
    if (f.name.empty()) return Damaged(t.name, which + " has no name");
    if (!KnownType(f.type))
      return Damaged(t.name, which + " (" + f.name + ") has the unknown type " +
                                 std::to_string(static_cast<unsigned char>(f.type)));
    if (f.width == 0) return Damaged(t.name, which + " (" + f.name + ") has width 0");
    if (f.type == 'F') f.type = 'N';
    if (f.type != 'N') f.decimals = 0;
    if (f.type == 'N' && f.decimals >= f.width)
      return Damaged(t.name, which + " (" + f.name + ") has more decimals than width");
    fields.push_back(f);
  }
  if (fields.empty()) return Damaged(t.name, "no field descriptors");
  t.fields = fields;
  t.layout = dbf::MakeLayout(fields);
  if (h.row_length != t.layout.row_length)
    return Damaged(t.name, "row length " + std::to_string(h.row_length) +
                               " does not match the fields (" +
                               std::to_string(t.layout.row_length) + ")");
  t.header_length = h.header_length;
  const long long held = (size - h.header_length) / h.row_length;
  t.count = static_cast<long>(h.records);
  if (static_cast<long long>(h.records) > held) {
    Warn(t.name + ": the header gives " + std::to_string(h.records) + " records, the file holds " +
         std::to_string(held) + "; reading " + std::to_string(held) + " [USE]");
    t.count = static_cast<long>(held);
  }
  return true;
}

// --- reading into the area's buffer ----------------------------------------------

uint8_t* Image(Area& a) {
  return a.buffer != nullptr ? a.buffer : a.scratch.data();
}

void BlankBuffer(Area& a) {
  Table& t = *a.table;
  uint8_t* img = Image(a);
  if (t.kind == Kind::kList) {
    if (t.list_size > 0) {
      std::memset(img, 0, static_cast<std::size_t>(t.list_size));
    } else if (a.buffer != nullptr) {
      img[0] = img[1] = 0;
    }
    return;
  }
  if (img == nullptr || t.layout.image_size > static_cast<int>(a.size ? a.size : a.scratch.size()))
    return;
  dbf::BlankImage(t.layout, img);
}

// Stored bytes of row n of any table kind (n valid), and their count: valid
// until the next operation on the table; nullptr on a read error.
const char* FetchRow(Table& t, long n, const char* op, std::size_t* size = nullptr) {
  if (t.kind != Kind::kDbf) {
    const std::string& row = t.rows[static_cast<std::size_t>(n - 1)];
    if (size != nullptr) *size = row.size();
    return row.data();
  }
  if (size != nullptr) *size = static_cast<std::size_t>(t.layout.row_length);
  return ReadRow(t, n, op);
}

bool RowDeleted(Table& t, long n) {
  if (t.kind == Kind::kList) return false;
  if (t.kind == Kind::kVirtual) return t.rows[static_cast<std::size_t>(n - 1)][0] == '*';
  const char* row = FetchRow(t, n, "SKIP");
  return row != nullptr && row[0] == '*';
}

void StoreInBuffer(Area& a, const char* row, std::size_t size) {
  Table& t = *a.table;
  uint8_t* img = Image(a);
  if (t.kind == Kind::kList) {
    if (img == nullptr) return;
    std::size_t n = t.list_size > 0 ? static_cast<std::size_t>(t.list_size) : size;
    std::memcpy(img, row, n < size ? n : size);
    return;
  }
  dbf::DecodeRow(t.layout, row, img);
}

// The one record read: buffer filled, then the after-move procedure and the
// read observer. n outside 1..count stands at end of file.
bool ReadInto(int area_no, long n, const char* op) {
  Area& a = areas[static_cast<std::size_t>(area_no)];
  Table& t = *a.table;
  const long count = t.Count();
  if (n < 1 || n > count) {
    BlankBuffer(a);
    a.recno = count + 1;
    a.eof = true;
  } else {
    std::size_t size = 0;
    const char* row = FetchRow(t, n, op, &size);
    if (row == nullptr) return false;
    StoreInBuffer(a, row, size);
    a.recno = n;
    a.eof = false;
  }
  if (a.after_move) {
    bool found = a.found;
    AfterMove proc = a.after_move;  // the procedure may replace itself
    proc();
    a.found = found;
  }
  if (read_observer != nullptr) read_observer(area_no, a.recno);
  return true;
}

bool Visible(Table& t, long n) {
  return !(hide_deleted && RowDeleted(t, n));
}

bool NeedTable(const char* op) {
  if (Cur().table) return true;
  return Fail(kErrNoTable, std::string("No database in use [") + op + "]");
}

bool Indexed() {
  return index_engine != nullptr && index_engine->HasControllingIndex(current);
}

void SaveKeys() {
  if (index_engine != nullptr && Cur().table && Cur().table->kind == Kind::kDbf)
    index_engine->SaveCurrentKeys();
}

bool GoEnd(const char* op) {
  bool ok = ReadInto(current, Cur().table->Count() + 1, op);
  if (Indexed()) index_engine->SyncIndexToRecord();
  return ok;
}

// The record walks. Every move goes one way: forward (GoTop, SKIP n > 0) or
// back (GoBottom, SKIP n < 0), in index order while slot 1 holds an index,
// else in record order, passing over the records that are not visible.
enum class Way { kForward, kBack };

// A step through the index never goes on longer than the table has rows:
// a damaged index that loops ends at end of file.
long StepLimit() {
  return Cur().table->Count() + 2;
}

long IndexStep(Way way) {
  return way == Way::kForward ? index_engine->FindNextRec() : index_engine->FindPrevRec();
}

// The index has run off its end in `way`.
bool IndexRanOff(Way way) {
  return way == Way::kForward ? index_engine->EndFlag() : index_engine->BeginFlag();
}

// The first visible record of the walk that starts at r, or 0 when the walk
// runs off the end first. In index order r is the index's record and every
// further step asks the index; in record order r is a record number.
long FirstVisible(bool indexed, Way way, long r) {
  Table& t = *Cur().table;
  for (long steps = 0;; ++steps) {
    if (r < 1 || r > t.Count()) return 0;
    if (indexed && (IndexRanOff(way) || steps > StepLimit())) return 0;
    if (Visible(t, r)) return r;
    r = indexed ? IndexStep(way) : way == Way::kForward ? r + 1 : r - 1;
  }
}

// Stands at end of file after a walk that ran off the end.
bool WalkEnd(bool indexed, const char* op) {
  return indexed ? GoEnd(op) : ReadInto(current, Cur().table->Count() + 1, op);
}

// GoTop (forward) or GoBottom (back): the first visible record from that end.
bool WalkFromEnd(bool indexed, Way way, const char* op) {
  long r = 0;
  if (indexed)
    r = way == Way::kForward ? index_engine->FindFirstRec() : index_engine->FindLastRec();
  else
    r = way == Way::kForward ? 1 : Cur().table->Count();
  r = FirstVisible(indexed, way, r);
  return r != 0 ? ReadInto(current, r, op) : WalkEnd(indexed, op);
}

// One step of SKIP; false when it ran off the end, standing then at end of
// file (forward) or on the first visible record (back).
bool Step(Way way, bool* ok) {
  Area& a = Cur();
  const long count = a.table->Count();
  const bool indexed = Indexed();
  long r = 0;
  if (indexed)
    r = IndexStep(way);
  else if (way == Way::kForward)
    r = a.recno + 1;
  else
    r = a.recno > count ? count : a.recno - 1;
  r = FirstVisible(indexed, way, r);
  if (r != 0) {
    *ok = ReadInto(current, r, "SKIP");
    return true;
  }
  if (way == Way::kForward) {
    if (indexed) index_engine->SetEndFlag();
    *ok = WalkEnd(indexed, "SKIP");
  } else {
    *ok = WalkFromEnd(indexed, Way::kForward, "SKIP");
    if (indexed) index_engine->SetBeginFlag();
  }
  return false;
}

// The table's header and rows are on the disk before its file is closed; a
// file written since it was opened that fails to close is a disk write error.
void CloseArea(int n, const char* op) {
  Area& a = areas[static_cast<std::size_t>(n)];
  if (!a.table) return;
  if (index_engine != nullptr && a.table->kind == Kind::kDbf) {
    int saved = current;
    current = n;
    index_engine->CloseAreaIndexes(n);
    current = saved;
  }
  if (a.table->kind == Kind::kDbf) {
    Table& t = *a.table;
    const bool synced = SyncTable(t, op);
    const int fd = t.fd;
    t.fd = -1;
    if (fd >= 0 && !hostio::Close(fd) && synced && t.written)
      Fail(kErrWriteFault, WriteError(t, op));
  }
  a.table.reset();
  a.alias.clear();
  a.buffer = nullptr;
  a.size = 0;
  a.scratch.clear();
  a.recno = 0;
  a.eof = true;
  a.bof = false;
  a.found = false;
  a.while_condition = nullptr;
  a.after_move = nullptr;
}

std::string SizeMismatch(const std::string& name) {
  return "Database record/buffer size mismatch: " + name + " [USE]";
}

// Size check and buffer binding for a table with fields.
bool BindBuffer(Area& a, void* buffer, int size) {
  Table& t = *a.table;
  if (buffer == nullptr && size == 0) {
    a.buffer = nullptr;
    a.size = 0;
    a.scratch.assign(static_cast<std::size_t>(t.layout.image_size), 0);
    return true;
  }
  if (buffer == nullptr || size != t.layout.image_size)
    return Fail(kErrBufferSize, SizeMismatch(t.name));
  a.buffer = static_cast<uint8_t*>(buffer);
  a.size = size;
  return true;
}

bool ValidName(const std::string& n) {
  if (n.empty() || n.size() > dbf::kMaxNameLength) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// The field list as stored: upper-case names, D 8, L 1, M 10, decimals for N only.
bool NormaliseFields(const std::vector<FieldDef>& in, std::vector<FieldDef>* out) {
  out->clear();
  long row = 1;
  for (FieldDef f : in) {
    if (!ValidName(f.name)) return false;
    f.name = Upper(f.name);
    f.type = static_cast<char>(Upper(std::string(1, f.type))[0]);
    switch (f.type) {
      case 'C':
        if (f.width < 1 || f.width > 255) return false;
        f.decimals = 0;
        break;
      case 'N':
        if (f.width < 1 || f.width > 20 || f.decimals < 0 || f.decimals >= f.width) return false;
        break;
      case 'D':
        f.width = 8;
        f.decimals = 0;
        break;
      case 'L':
        f.width = 1;
        f.decimals = 0;
        break;
      case 'M':
        f.width = 10;
        f.decimals = 0;
        break;
      default:
        return false;
    }
    row += f.width;
    out->push_back(f);
  }
  return !out->empty() && out->size() <= 1000 && row <= 65535;
}

bool WriteNewFile(const std::string& name, const std::string& bytes, const char* op) {
  std::string path = HostPath(name);
  if (path.empty()) return Fail(kErrPathNotFound, "Path not found: " + name + " [" + op + "]");
  // The file takes its name only when it is complete: a table cut short by
  // a full disk or a crash would be taken for an existing one by the next
  // run (the stewardship table is opened when it is there).
  const std::string part = path + "~";
  int fd = hostio::Open(part, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return Fail(ErrnoCode(errno), "Cannot create file: " + name + " [" + op + "]");
  bool ok = PWriteAll(fd, bytes.data(), bytes.size(), 0);
  if (!hostio::Close(fd)) ok = false;
  if (ok && hostio::Rename(part, path)) return true;
  const int err = errno;
  hostio::Erase(part);
  if (ok) return Fail(ErrnoCode(err), "Cannot create file: " + name + " [" + op + "]");
  return Fail(kErrWriteFault, "Disk write error: " + name + " [" + op + "]");
}

std::string MemoName(const std::string& table_name) {
  std::string n = table_name;
  std::size_t slash = n.find_last_of("/\\:");
  std::size_t dot = n.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) n.resize(dot);
  return n + ".DBT";
}

}  // namespace

// --- internal services ---------------------------------------------------------------

std::string MemoFileOf(int area) {
  Area* a = AreaAt(area);
  if (a == nullptr || !a->table || a->table->kind != Kind::kDbf) return "";
  return MemoName(a->table->name);
}

bool FlushTables(const char* op) {
  for (int n = 1; n <= kWorkAreas + 1; ++n) {
    Area& a = areas[static_cast<std::size_t>(n)];
    if (a.table && a.table->kind == Kind::kDbf && !FlushTable(*a.table, op, true)) return false;
  }
  return true;
}

std::string FreshMemoFile() {
  std::string block(512, '\0');
  block[0] = 1;  // next free block
  return block + static_cast<char>(dbf::kEndOfFile);
}

// --- work areas ----------------------------------------------------------------------

bool Select(int n) {
  if (n == 0) {
    for (int a = 1; a <= kWorkAreas; ++a)
      if (!areas[static_cast<std::size_t>(a)].table) {
        current = a;
        return true;
      }
    return Fail(kErrNoFreeArea, "No free workarea available [Select(0)]");
  }
  if (n < 1 || n > kWorkAreas)
    return Fail(kErrBadArea, "Invalid workarea number " + std::to_string(n) + " [Select]");
  current = n;
  return true;
}

bool SelectAlias(const std::string& alias) {
  std::string_view want = alias;
  while (!want.empty() && want.front() == ' ') want.remove_prefix(1);
  while (!want.empty() && want.back() == ' ') want.remove_suffix(1);
  for (int a = 1; a <= kWorkAreas; ++a) {
    Area& ar = areas[static_cast<std::size_t>(a)];
    if (ar.table && SameUpper(ar.alias, want)) {
      current = a;
      return true;
    }
  }
  return Fail(kErrNoAlias, "Alias not found: " + alias + " [SelectAlias]");
}

int CurrentArea() {
  return current;
}

bool AreaInUse(int n) {
  Area* a = AreaAt(n);
  return a != nullptr && a->table != nullptr;
}

bool USE(const std::string& spec, void* buffer, int size) {
  CloseArea(current, "USE");
  std::string s = Trim(spec);
  if (s.empty()) return true;
  EnsureExitHook();
  std::string up = Upper(s);
  bool is_virtual = false, is_list = false;
  std::string alias;
  std::size_t cut = s.size();
  auto option = [&](const std::string& word) {
    std::size_t at = up.find(word);
    if (at == std::string::npos) return false;
    if (at < cut) cut = at;
    return true;
  };
  is_virtual = option(" VIRTUAL FILE");
  is_list = option(" LINKED LIST");
  const bool read_only = option(" READONLY");  // a table only read: never opened for writing
  std::size_t at_alias = up.find(" ALIAS ");
  if (at_alias != std::string::npos) {
    if (at_alias < cut) cut = at_alias;
    std::string rest = Trim(s.substr(at_alias + 7));
    std::size_t blank = rest.find(' ');
    alias = blank == std::string::npos ? rest : rest.substr(0, blank);
  }
  std::string name = RTrim(s.substr(0, cut));
  if (name.empty()) return Fail(kErrFileNotFound, "No file name: " + spec + " [USE]");
  Area& a = Cur();
  auto t = std::make_unique<Table>();
  if (is_list || is_virtual) {
    t->kind = is_list ? Kind::kList : Kind::kVirtual;
    t->name = name;
    a.alias = alias.empty() ? BaseName(name) : alias;
    if (is_list) {
      if (size < 0 || (size > 0 && buffer == nullptr))
        return Fail(kErrBufferSize, SizeMismatch(name));
      t->list_size = size;
      a.buffer = static_cast<uint8_t*>(buffer);
      a.size = size;
      a.table = std::move(t);
    } else {
      // The fields, and with them the size check, come with CopyStruFrom.
      a.buffer = static_cast<uint8_t*>(buffer);
      a.size = size;
      a.table = std::move(t);
    }
    a.recno = 1;
    a.eof = true;
    return true;
  }
  t->name = WithExtension(name, "DBF");
  std::string path = HostPath(t->name);
  if (path.empty()) return Fail(kErrPathNotFound, "Path not found: " + t->name + " [USE]");
  t->fd = read_only ? -1 : hostio::Open(path, O_RDWR);
  if (read_only || (t->fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))) {
    t->fd = hostio::Open(path, O_RDONLY);
    t->read_only = true;
  }
  if (t->fd < 0) {
    int code = ErrnoCode(errno);
    if (code == kErrFileNotFound) return Fail(code, "File not found: " + t->name + " [USE]");
    return Fail(code, "Cannot open file: " + t->name + " [USE]");
  }
  if (!LoadHeader(*t)) return false;
  AllocateBuffer(*t);
  a.table = std::move(t);
  a.alias = alias.empty() ? BaseName(name) : alias;
  if (!BindBuffer(a, buffer, size)) {
    a.table.reset();
    a.alias.clear();
    return false;
  }
  a.found = false;
  return WalkFromEnd(false, Way::kForward, "USE");
}

void CloseDatabases() {
  for (int a = 1; a <= kWorkAreas; ++a) CloseArea(a, "CloseDatabases");
}

bool Set_Alias_To(const std::string& alias) {
  if (!NeedTable("Set_Alias_To")) return false;
  Cur().alias = Trim(alias);
  return true;
}

std::string Alias(int area) {
  Area* a = AreaAt(area);
  return a != nullptr && a->table ? a->alias : "";
}

bool CopyStruFrom(int area) {
  if (!NeedTable("CopyStruFrom")) return false;
  Area& a = Cur();
  if (a.table->kind != Kind::kVirtual)
    return Fail(kErrNoTable, "Not a virtual file: " + a.table->name + " [CopyStruFrom]");
  Area* from = AreaAt(area);
  if (from == nullptr || !from->table || from->table->fields.empty())
    return Fail(kErrNoTable,
                "No database in use in area " + std::to_string(area) + " [CopyStruFrom]");
  Table& t = *a.table;
  t.fields = from->table->fields;
  t.layout = dbf::MakeLayout(t.fields);
  MemRelease(t.charged);
  t.charged = 0;
  t.rows.clear();
  if (!BindBuffer(a, a.buffer, a.size)) {
    t.fields.clear();
    t.layout = dbf::Layout();
    return false;
  }
  return ReadInto(current, 1, "CopyStruFrom");
}

// --- definition --------------------------------------------------------------------

bool CreateDbf(const std::string& file, const std::vector<FieldDef>& fields) {
  std::vector<FieldDef> stored;
  if (!NormaliseFields(fields, &stored)) RunError(kErrBadDefinition);
  ClockReading c = ClockNow();
  std::string bytes = dbf::NewTableHeader(stored, c.year, c.month, c.day);
  bytes += static_cast<char>(dbf::kEndOfFile);
  std::string name = WithExtension(file, "DBF");
  if (!WriteNewFile(name, bytes, "CreateDbf")) return false;
  for (const FieldDef& f : stored)
    if (f.type == 'M') return WriteNewFile(MemoName(name), FreshMemoFile(), "CreateDbf");
  return true;
}

bool CopyStruTo(const std::string& file) {
  if (!NeedTable("CopyStruTo")) return false;
  if (Cur().table->fields.empty())
    return Fail(kErrNoTable, "No fields: " + Cur().table->name + " [CopyStruTo]");
  return CreateDbf(file, Cur().table->fields);
}

std::vector<FieldDef> Fields(int area) {
  Area* a = AreaAt(area);
  if (a == nullptr || !a->table) return {};
  return a->table->fields;
}

int RecordImageSize(const std::vector<FieldDef>& fields) {
  return dbf::MakeLayout(fields).image_size;
}

// --- records -----------------------------------------------------------------------

void ClearRecord() {
  Area& a = Cur();
  if (!a.table) return;
  BlankBuffer(a);
}

bool Append() {
  if (!NeedTable("Append")) return false;
  Area& a = Cur();
  Table& t = *a.table;
  uint8_t* img = Image(a);
  bool ok = true;
  if (t.kind == Kind::kDbf) {
    if (t.fields.empty()) return Fail(kErrNoTable, "No fields: " + t.name + " [Append]");
    if (t.read_only) return Fail(kErrAccessDenied, "File access denied: " + t.name + " [Append]");
    dbf::EncodeRow(t.layout, img, t.row.data());
    const long before = t.count;
    // A failure to write out the buffer this append filled is reported here;
    // the row itself is the table's and its keys are kept.
    ok = AppendRow(t, "Append");
    if (t.count == before) return false;
    StoreInBuffer(a, t.row.data(), t.row.size());
  } else {
    std::string row;
    if (t.kind == Kind::kList) {
      std::size_t n = static_cast<std::size_t>(t.list_size);
      if (n == 0) {
        uint16_t count = 0;
        if (img != nullptr) std::memcpy(&count, img, 2);
        n = 2u + count;
      }
      row.assign(n, '\0');
      if (img != nullptr) std::memcpy(row.data(), img, n);
    } else {
      if (t.fields.empty()) return Fail(kErrNoTable, "No fields: " + t.name + " [Append]");
      row.resize(static_cast<std::size_t>(t.layout.row_length));
      dbf::EncodeRow(t.layout, img, row.data());
    }
    long cost = static_cast<long>(row.size()) + kRowOverhead;
    if (!MemCharge(cost)) return Fail(kErrNoMemory, "Insufficient memory: " + t.name + " [Append]");
    t.charged += cost;
    t.rows.push_back(row);
    StoreInBuffer(a, row.data(), row.size());
  }
  a.recno = t.Count();
  a.eof = false;
  a.bof = false;
  if (t.kind == Kind::kDbf && Indexed()) index_engine->UpdateKeysOnAppend();
  SaveKeys();
  return ok;
}

bool REPLACE() {
  if (!NeedTable("REPLACE")) return false;
  Area& a = Cur();
  Table& t = *a.table;
  if (a.eof || a.recno < 1 || a.recno > t.Count())
    return Fail(kErrNoRecord, "No current record: " + t.name + " [REPLACE]");
  uint8_t* img = Image(a);
  if (t.kind == Kind::kDbf) {
    dbf::EncodeRow(t.layout, img, t.row.data());
    if (!WriteRow(t, a.recno, t.row.data(), "REPLACE")) return false;
    StoreInBuffer(a, t.row.data(), t.row.size());
    if (Indexed()) index_engine->UpdateKeysOnReplace();
    SaveKeys();
    return true;
  }
  std::string row;
  if (t.kind == Kind::kList) {
    std::size_t n = static_cast<std::size_t>(t.list_size);
    if (n == 0) {
      uint16_t count = 0;
      if (img != nullptr) std::memcpy(&count, img, 2);
      n = 2u + count;
    }
    row.assign(n, '\0');
    if (img != nullptr) std::memcpy(row.data(), img, n);
    std::string& old = t.rows[static_cast<std::size_t>(a.recno - 1)];
    long delta = static_cast<long>(row.size()) - static_cast<long>(old.size());
    if (delta > 0 && !MemCharge(delta))
      return Fail(kErrNoMemory, "Insufficient memory: " + t.name + " [REPLACE]");
    if (delta < 0) MemRelease(-delta);
    t.charged += delta;
    old = row;
  } else {
    row.resize(static_cast<std::size_t>(t.layout.row_length));
    dbf::EncodeRow(t.layout, img, row.data());
    t.rows[static_cast<std::size_t>(a.recno - 1)] = row;
  }
  StoreInBuffer(a, row.data(), row.size());
  SaveKeys();
  return true;
}

bool Zap() {
  if (!NeedTable("Zap")) return false;
  Area& a = Cur();
  Table& t = *a.table;
  if (t.kind == Kind::kDbf) {
    if (t.read_only) return Fail(kErrAccessDenied, "File access denied: " + t.name + " [Zap]");
    char eof = static_cast<char>(dbf::kEndOfFile);
    DropBuffer(t);  // its rows go with the rest
    ForgetBlocks(t);
    t.last_read = -1;
    if (!hostio::Truncate(t.fd, t.header_length) ||
        !PWriteAll(t.fd, &eof, 1, static_cast<off_t>(t.header_length)))
      return Fail(kErrWriteFault, WriteError(t, "Zap"));
    t.count = 0;
    t.modified = true;
    t.written = true;
    if (!WriteHeader(t, "Zap")) return false;
  } else {
    t.rows.clear();
    MemRelease(t.charged);
    t.charged = 0;
  }
  bool ok = ReadInto(current, 1, "Zap");
  if (t.kind == Kind::kDbf && Indexed()) index_engine->Reindex();
  return ok;
}

bool GoTop() {
  if (!NeedTable("GoTop")) return false;
  Cur().bof = false;
  bool ok = WalkFromEnd(Indexed(), Way::kForward, "GoTop");
  if (Cur().eof) Cur().bof = true;  // nothing to stand on
  SaveKeys();
  return ok;
}

bool GoBottom() {
  if (!NeedTable("GoBottom")) return false;
  Cur().bof = false;
  bool ok = WalkFromEnd(Indexed(), Way::kBack, "GoBottom");
  if (Cur().eof) Cur().bof = true;
  SaveKeys();
  return ok;
}

bool SKIP(long n) {
  if (!NeedTable("SKIP")) return false;
  Area& a = Cur();
  bool ok = true;
  a.bof = false;
  if (n == 0) {
    ok = ReadInto(current, a.recno, "SKIP");
  } else if (n > 0) {
    for (long i = 0; i < n && ok; ++i) {
      if (a.eof) break;
      if (!Step(Way::kForward, &ok)) break;
      if (a.while_condition && !a.while_condition()) {
        ok = GoEnd("SKIP");
        break;
      }
    }
  } else {
    for (long i = 0; i < -n && ok; ++i) {
      if (!Step(Way::kBack, &ok)) {
        a.bof = true;
        break;
      }
    }
  }
  SaveKeys();
  return ok;
}

bool GO(long recno) {
  if (!NeedTable("GO")) return false;
  Cur().bof = false;
  bool ok = ReadInto(current, recno, "GO");
  if (Indexed()) index_engine->SyncIndexToRecord();
  SaveKeys();
  return ok;
}

bool Eof() {
  return !Cur().table || Cur().eof;
}
bool Bof() {
  return Cur().table && Cur().bof;
}
long RecCount() {
  return Cur().table ? Cur().table->Count() : 0;
}
long RecNo() {
  return Cur().table ? Cur().recno : 0;
}

bool Deleted() {
  Area& a = Cur();
  if (!a.table || a.eof || a.table->kind == Kind::kList) return false;
  return Image(a)[0] != 0;
}

bool Found() {
  return Cur().found;
}
void SetFound(bool found) {
  Cur().found = found;
}

namespace {
bool Mark(bool deleted, const char* op) {
  if (!NeedTable(op)) return false;
  Area& a = Cur();
  Table& t = *a.table;
  if (a.eof || a.recno < 1 || a.recno > t.Count())
    return Fail(kErrNoRecord, "No current record: " + t.name + " [" + op + "]");
  if (t.kind == Kind::kList) return true;
  char mark = deleted ? '*' : ' ';
  if (t.kind == Kind::kVirtual) {
    t.rows[static_cast<std::size_t>(a.recno - 1)][0] = mark;
  } else {
    const char* row = FetchRow(t, a.recno, op);
    if (row == nullptr) return false;
    std::memcpy(t.row.data(), row, t.row.size());
    t.row[0] = mark;
    if (!WriteRow(t, a.recno, t.row.data(), op)) return false;
  }
  Image(a)[0] = deleted ? 1 : 0;
  return true;
}
}  // namespace

bool DeleteRecord() {
  return Mark(true, "DeleteRecord");
}
bool RecallRecord() {
  return Mark(false, "RecallRecord");
}

void SetDeleted(bool hide) {
  hide_deleted = hide;
}
bool DeletedHidden() {
  return hide_deleted;
}

void SetFlush(bool on) {
  flush_on = on;
  if (!on) return;
  for (int n = 1; n <= kWorkAreas; ++n) {
    Area& a = areas[static_cast<std::size_t>(n)];
    if (a.table && a.table->kind == Kind::kDbf) SyncTable(*a.table, "SetFlush");
  }
}

bool CommitToDisk() {
  for (int n = 1; n <= kWorkAreas + 1; ++n) {
    Area& a = areas[static_cast<std::size_t>(n)];
    if (a.table && a.table->kind == Kind::kDbf && !FlushTable(*a.table, "CommitToDisk", true))
      return false;
  }
  std::string failed;
  if (!hostio::SyncWritten(&failed))
    return Fail(kErrWriteFault, "Disk write error: " + DosName(failed) + " [CommitToDisk]");
  for (Area& a : areas)
    if (a.table) a.table->modified = false;
  return true;
}

void SetActivityIndicator(bool on) {
  activity_on = on;
}
bool ActivityIndicatorOn() {
  return activity_on;
}

void Set_While_To(std::function<bool()> condition) {
  Cur().while_condition = std::move(condition);
}

void SetAfterMove(AfterMove proc) {
  Cur().after_move = std::move(proc);
}
AfterMove GetAfterMove() {
  return Cur().after_move;
}

std::string TableFileName(int area) {
  Area* a = AreaAt(area);
  return a != nullptr && a->table ? a->table->name : "";
}

bool TableOpen(int area) {
  return AreaInUse(area);
}

bool TableReadOnly(int area) {
  Area* a = AreaAt(area);
  return a != nullptr && a->table && a->table->read_only;
}

bool ReadRecord(long n) {
  if (!NeedTable("ReadRecord")) return false;
  return ReadInto(current, n, "ReadRecord");
}

bool RecordVisible() {
  Area& a = Cur();
  if (!a.table || a.eof) return false;
  return !(hide_deleted && Deleted());
}

void SetReadObserver(ReadObserver observer) {
  read_observer = observer;
}

void RegisterIndexEngine(IndexEngine* engine) {
  index_engine = engine;
  EnsureExitHook();
}
IndexEngine* RegisteredIndexEngine() {
  return index_engine;
}

}  // namespace dwx
