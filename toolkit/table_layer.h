// What the parts of the table layer share (not public): the records of an
// open table and of a work area, the one owner of the layer's state, and the
// services each part offers the others. Each part is one concern:
//
//   table_areas.cpp        the work areas: selection, aliases, closing, the
//                          switches that act on every area, the exit hook
//   table_file.cpp         a disk table's file buffer: rows read, rewritten
//                          and appended, the header's count, durability
//   table_block_cache.cpp  the rows of a disk table read at random
//   table_open.cpp         USE: opening a table, checking its header, binding
//                          the program's record buffer
//   table_create.cpp       new tables: CreateDbf, CopyStruTo, field checks
//   table_records.cpp      the record buffer: reading into it, Append,
//                          REPLACE, Zap and the deletion marks
//   table_navigation.cpp   the walks (GoTop, GoBottom, SKIP, GO) and the
//                          position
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
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/dbf_format.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/index_hooks.h"
#include "toolkit/table.h"

namespace dwx::tables {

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
  // the slot of block k (rows k * block_rows + 1 ...) is k % slots. While
  // the blocks read go unused (reads at random over a large table), a read
  // brings in its one row.
  struct BlockSlot {
    long tag = -1;           // the block held, -1 none
    long held = 0;           // rows of it valid from its first, when whole
    long only = -1;          // the one row of it held (from 0), -1: the rows `held` says
    long origin = -1;        // the row whose read brought it in
    bool used = false;       // another of its rows was read since
    std::vector<char> rows;  // the room is taken at the slot's first block
  };
  long block_rows = 0;
  std::vector<BlockSlot> blocks;
  long unused_blocks = 0;  // how badly blocks pay (table_block_cache.cpp)
  long single_reads = 0;   // rows read alone
  std::string row;         // one row's bytes: REPLACE's and Append's scratch
  // The blank record's image, made at the first blanking and again when the
  // century display has changed since (blank_century: 1 on, 0 off, -1 none).
  std::vector<uint8_t> blank;
  int blank_century = -1;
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

// The table layer's state, in one place: the work areas, the current one,
// the switches that act on every area, and the hooks. Made at the first use
// and never destroyed: the exit hook and the signal handler use it.
struct LayerState {
  std::array<Area, kWorkAreas + 2> areas;  // 1..33 used; 34 closed by the exit hook too
  int current = 1;
  bool hide_deleted = false;
  bool flush_on = false;
  bool activity_on = false;
  ReadObserver read_observer = nullptr;
  IndexEngine* index_engine = nullptr;
  bool exit_hook_added = false;
};
// Inline, since nearly every operation asks for it more than once.
inline LayerState& Layer() {
  static LayerState* const state = new LayerState;  // never destroyed: used by exit paths
  return *state;
}
inline IndexEngine* Engine() {
  return Layer().index_engine;
}

// The current work area.
inline Area& Cur() {
  LayerState& layer = Layer();
  return layer.areas[static_cast<std::size_t>(layer.current)];
}

// --- table_areas.cpp
// Area n (0: the current one), or nullptr outside 1..34.
Area* AreaAt(int area);
// Closes area n's indexes and its table, with what the area held.
void CloseArea(int n, const char* op);
// Adds the exit hook and the signal handlers at the first table opened.
void EnsureExitHook();
// A table is open in the current area; else "No database in use [op]".
bool NeedTable(const char* op);
// Slot 1 of the current area holds an index.
bool Indexed();
// The index engine keeps the current record's keys (after every move).
void SaveKeys();

// --- table_file.cpp
// The system's code for a failed host call: a write fault where the shared
// map names none.
int ErrnoCode(int e);
std::string WriteError(const Table& t, const char* op);
bool WriteHeader(Table& t, const char* op);
bool FlushTable(Table& t, const char* op, bool header);
void DropBuffer(Table& t);
void AllocateBuffer(Table& t);
bool SyncTable(Table& t, const char* op);
const char* ReadRow(Table& t, long n, const char* op);
bool WriteRow(Table& t, long n, const char* row, const char* op);
bool AppendRow(Table& t, const char* op);
// For the signal handler: the buffered rows and the count reach the file.
void WriteOutFromSignal(Table& t);

// --- table_block_cache.cpp
char* CachedRow(Table& t, long n);
void CacheWrite(Table& t, long n, const char* row);
void ForgetBlocks(Table& t);
const char* ReadBlock(Table& t, long n, const char* op);

// --- table_create.cpp
// `name`, with ".ext" added when it has no extension.
std::string WithExtension(const std::string& name, const std::string& ext);
// The DBT file that goes with a table file.
std::string MemoName(const std::string& table_name);

// --- table_records.cpp
uint8_t* Image(Area& a);
void BlankBuffer(Area& a);
const char* FetchRow(Table& t, long n, const char* op, std::size_t* size = nullptr);
bool RowDeleted(Table& t, long n);
void StoreInBuffer(Area& a, const char* row, std::size_t size);
// The one record read: buffer filled, then the after-move procedure and the
// read observer. n outside 1..count stands at end of file.
bool ReadInto(int area_no, long n, const char* op);

// --- table_navigation.cpp
// The first visible record in record order (a table just opened).
bool TopInRecordOrder(const char* op);

}  // namespace dwx::tables
