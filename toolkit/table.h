// The table layer: work areas holding dBASE III tables (or in-memory tables),
// each with its record buffer, alias, position and index order slots.
//
// Work areas are numbered 1..33; one is current. Every operation below acts on
// the current work area unless it says otherwise. Failures follow error.h:
// they set ErrorCode() and a message naming the operation, and halt while the
// error stop is on; functions returning bool return false on failure.
//
// While order slot 1 of the work area holds an index (index_hooks.h), GoTop,
// GoBottom, SKIP and GO move in index order; Append and REPLACE keep every open
// index current; Zap rebuilds them; closing the table closes them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/dbf_format.h"

namespace dwx {

constexpr int kWorkAreas = 33;

// --- work areas -----------------------------------------------------------
// n = 0 selects the lowest free area; "No free workarea available [Select(0)]".
bool Select(int n);
bool SelectAlias(const std::string& alias);  // case-insensitive
int CurrentArea();
bool AreaInUse(int n);

// Opens a table in the current area (closing what was there).
//   spec:  "NAME[.EXT][ ALIAS alias][ READONLY][ VIRTUAL FILE][ LINKED LIST]"
//          default extension DBF; alias = name without extension, or the word
//          after " ALIAS ". An empty spec closes the area.
//   " READONLY": the file is opened for reading only; a write to it fails.
//   " VIRTUAL FILE": an in-memory table with the fields set by CopyStruFrom.
//   " LINKED LIST": an in-memory list of raw buffer images; with size 0 each
//          record is the 16-bit count heading the buffer plus that many bytes.
//   buffer/size: the record buffer; size must equal the image size, else
//          "Database record/buffer size mismatch: " + name. A null buffer with
//          size 0 opens the table for counting only.
bool USE(const std::string& spec, void* buffer, int size);
void CloseDatabases();  // every area
bool Set_Alias_To(const std::string& alias);
std::string Alias(int area = 0);  // 0: current area
bool CopyStruFrom(int area);      // fields of a VIRTUAL FILE from another area

// --- table definition -------------------------------------------------------
// FieldDef, the description of one field, is in dbf_format.h.
// Writes an empty table (and its DBT when it has a memo field); replaces an
// existing file of that name.
bool CreateDbf(const std::string& file, const std::vector<FieldDef>& fields);
// An empty table with the fields of the current area's table.
bool CopyStruTo(const std::string& file);
std::vector<FieldDef> Fields(int area = 0);                // the current table's fields
int RecordImageSize(const std::vector<FieldDef>& fields);  // 1 + field image sizes

// --- records ----------------------------------------------------------------
void ClearRecord();  // blank buffer: C blanks, N 0, D "  /  /  ", L false, M 0, not deleted
bool Append();       // the buffer as the new last record
bool REPLACE();      // the buffer over the current record
bool Zap();          // empties the table
bool GoTop();
bool GoBottom();
bool SKIP(long n = 1);
bool GO(long recno);  // record 0 or past the end stands at end of file
bool Eof();           // (EOF in the system's own words; the C library owns that name)
bool Bof();
long RecCount();
long RecNo();
bool Deleted();  // the current record is marked deleted
bool Found();    // set by FIND and the index searches; kept across the after-move procedure
void SetFound(bool found);

// Marking: sets or clears the deletion mark of the current record (written at once).
bool DeleteRecord();
bool RecallRecord();

void SetDeleted(bool hide);  // while on, deleted records are invisible to navigation
bool DeletedHidden();
void SetFlush(bool on);  // while on, every write goes straight to the file (header included)
// Makes the files written so far durable, before a program says its work is
// done: every open table's header is written, then the data of every file
// written (open or already closed) and the directory entries reach the disk.
// A failure is a disk write error naming the file.
bool CommitToDisk();
void SetActivityIndicator(bool on);
bool ActivityIndicatorOn();

// A condition that ends forward skipping: a forward SKIP that lands on a row
// failing it stands at end of file. It hides nothing from FIND, GoTop, GO or
// the index searches. An empty function removes it.
void Set_While_To(std::function<bool()> condition);

// The work area's after-move procedure, run after every record read.
using AfterMove = std::function<void()>;
void SetAfterMove(AfterMove proc);
AfterMove GetAfterMove();

// --- services for the index engine -------------------------------------------
// Name the table was opened with (".DBF" added when it had no extension);
// empty when no table is open in the area.
std::string TableFileName(int area = 0);
bool TableOpen(int area = 0);
// The table was opened for reading only (" READONLY", or a file that cannot
// be written): its indexes are opened for reading only too.
bool TableReadOnly(int area = 0);
// Reads record n into the buffer without consulting any index; n = 0 or
// n > RecCount() gives the blank record at end of file. The after-move
// procedure, the activity indicator and the progress bar run as for any read.
bool ReadRecord(long n);
// The current record is visible: not (marked deleted while deleted records are hidden).
bool RecordVisible();

// Observers of record reads (the screen layer's activity indicator and progress bar).
// Called with the area and the record number after every record read.
using ReadObserver = void (*)(int area, long recno);
void SetReadObserver(ReadObserver observer);

}  // namespace dwx
