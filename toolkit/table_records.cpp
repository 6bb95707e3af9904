// The record buffer of a work area: every read goes into it, Append and
// REPLACE write it out, Zap empties the table, the deletion marks are set in
// place. Disk tables go through their file buffer (table_file.cpp); VIRTUAL
// FILE and LINKED LIST tables keep their rows in memory, charged to the
// memory budget.
#include <cstring>

#include "toolkit/dates.h"
#include "toolkit/error.h"
#include "toolkit/table_layer.h"

namespace dwx {
namespace tables {
namespace {

// Memory charged per row of an in-memory table beyond its bytes (the list link).
constexpr long kRowOverhead = 8;

// The bytes an in-memory record keeps of the buffer: a LINKED LIST's image
// (with size 0 the 16-bit count heading the buffer plus that many bytes), a
// VIRTUAL FILE's encoded row.
std::string MemoryRow(const Table& t, const uint8_t* img) {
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
    row.resize(static_cast<std::size_t>(t.layout.row_length));
    dbf::EncodeRow(t.layout, img, row.data());
  }
  return row;
}

// Append to a disk table: false when the row did not become the table's. A
// failure to write out the buffer this append filled is reported (in *ok);
// the row itself is the table's and its keys are kept.
bool AppendToDisk(Area& a, bool* ok) {
  Table& t = *a.table;
  if (t.fields.empty()) return Fail(kErrNoTable, "No fields: " + t.name + " [Append]");
  if (t.read_only) return Fail(kErrAccessDenied, "File access denied: " + t.name + " [Append]");
  dbf::EncodeRow(t.layout, Image(a), t.row.data());
  const long before = t.count;
  *ok = AppendRow(t, "Append");
  if (t.count == before) return false;
  dbf::DecodeEncodedRow(t.layout, t.row.data(), Image(a));  // the buffer as the row reads
  return true;
}

// Append to an in-memory table, its bytes charged to the memory budget.
bool AppendInMemory(Area& a) {
  Table& t = *a.table;
  if (t.kind == Kind::kVirtual && t.fields.empty())
    return Fail(kErrNoTable, "No fields: " + t.name + " [Append]");
  std::string row = MemoryRow(t, Image(a));
  long cost = static_cast<long>(row.size()) + kRowOverhead;
  if (!MemCharge(cost)) return Fail(kErrNoMemory, "Insufficient memory: " + t.name + " [Append]");
  t.charged += cost;
  t.rows.push_back(row);
  StoreInBuffer(a, row.data(), row.size());
  return true;
}

// REPLACE in an in-memory table; a LINKED LIST record may change its size.
bool ReplaceInMemory(Area& a) {
  Table& t = *a.table;
  std::string row = MemoryRow(t, Image(a));
  std::string& old = t.rows[static_cast<std::size_t>(a.recno - 1)];
  if (t.kind == Kind::kList) {
    long delta = static_cast<long>(row.size()) - static_cast<long>(old.size());
    if (delta > 0 && !MemCharge(delta))
      return Fail(kErrNoMemory, "Insufficient memory: " + t.name + " [REPLACE]");
    if (delta < 0) MemRelease(-delta);
    t.charged += delta;
  }
  old = row;
  StoreInBuffer(a, row.data(), row.size());
  SaveKeys();
  return true;
}

// A table is open in the current area and stands on one of its records;
// else "No current record".
bool NeedRecord(const char* op) {
  if (!NeedTable(op)) return false;
  const Area& a = Cur();
  if (a.eof || a.recno < 1 || a.recno > a.table->Count())
    return Fail(kErrNoRecord, "No current record: " + a.table->name + " [" + op + "]");
  return true;
}

bool Mark(bool deleted, const char* op) {
  if (!NeedRecord(op)) return false;
  Area& a = Cur();
  Table& t = *a.table;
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
  const int century = CenturyOn() ? 1 : 0;
  if (t.blank_century != century) {
    t.blank.assign(static_cast<std::size_t>(t.layout.image_size), 0);
    dbf::BlankImage(t.layout, t.blank.data());
    t.blank_century = century;
  }
  std::memcpy(img, t.blank.data(), t.blank.size());
}

// Stored bytes of row n of any table kind (n valid), and their count: valid
// until the next operation on the table; nullptr on a read error.
const char* FetchRow(Table& t, long n, const char* op, std::size_t* size) {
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

bool ReadInto(int area_no, long n, const char* op) {
  Area& a = Layer().areas[static_cast<std::size_t>(area_no)];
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
  if (Layer().read_observer != nullptr) Layer().read_observer(area_no, a.recno);
  return true;
}

}  // namespace tables

using namespace tables;

void ClearRecord() {
  Area& a = Cur();
  if (!a.table) return;
  BlankBuffer(a);
}

bool Append() {
  if (!NeedTable("Append")) return false;
  Area& a = Cur();
  Table& t = *a.table;
  bool ok = true;
  if (t.kind == Kind::kDbf ? !AppendToDisk(a, &ok) : !AppendInMemory(a)) return false;
  a.recno = t.Count();
  a.eof = false;
  a.bof = false;
  if (t.kind == Kind::kDbf && Indexed()) Engine()->UpdateKeysOnAppend();
  SaveKeys();
  return ok;
}

bool REPLACE() {
  if (!NeedRecord("REPLACE")) return false;
  Area& a = Cur();
  Table& t = *a.table;
  if (t.kind != Kind::kDbf) return ReplaceInMemory(a);
  dbf::EncodeRow(t.layout, Image(a), t.row.data());
  if (!WriteRow(t, a.recno, t.row.data(), "REPLACE")) return false;
  dbf::DecodeEncodedRow(t.layout, t.row.data(), Image(a));
  if (Indexed()) Engine()->UpdateKeysOnReplace();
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
        !hostio::WriteAt(t.fd, &eof, 1, t.header_length))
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
  bool ok = ReadInto(Layer().current, 1, "Zap");
  if (t.kind == Kind::kDbf && Indexed()) Engine()->Reindex();
  return ok;
}

bool Deleted() {
  Area& a = Cur();
  if (!a.table || a.eof || a.table->kind == Kind::kList) return false;
  return Image(a)[0] != 0;
}

bool DeleteRecord() {
  return Mark(true, "DeleteRecord");
}
bool RecallRecord() {
  return Mark(false, "RecallRecord");
}

bool ReadRecord(long n) {
  if (!NeedTable("ReadRecord")) return false;
  return ReadInto(Layer().current, n, "ReadRecord");
}

bool RecordVisible() {
  Area& a = Cur();
  if (!a.table || a.eof) return false;
  return !(Layer().hide_deleted && Deleted());
}

}  // namespace dwx
