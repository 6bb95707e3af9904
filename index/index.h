// The index engine: IND files (an unbalanced binary tree, one key per node)
// over the dBASE III tables of the table layer. Every operation acts on the
// current work area; failures follow the toolkit's error convention
// (toolkit/error.h): code + message, halting while the error stop is on.
//
// A spec is a file name optionally followed by option words, each with its
// leading blank: " NOCACHE", " SOUNDEX", " DESCENDING". The extension IND is
// added when the name has none.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dwx {

// A key maker returns the key text of the current record of its table, the
// same length for every record of one index.
using KeyMaker = std::function<std::string()>;

// Registers the engine with the table layer; call once before any table work.
void InitIndexEngine();

// Builds a complete index file for the current table (it is not opened).
void Index_On(const KeyMaker& key_maker, const std::string& spec);
// Builds several index files of the current table: the files Index_On
// writes for each in turn, from one pass over the table, sorted and written
// on threads of their own. `next(k)`, when given, is called before build k
// is shown (to put up its progress caption), in order. The first build that
// fails is reported as Index_On reports it; the builds before it are made,
// those after it not.
struct IndexBuild {
  KeyMaker key_maker;
  std::string spec;
};
void Index_On_Several(const std::vector<IndexBuild>& builds,
                      const std::function<void(size_t)>& next = {});
// Closes the area's indexes, builds, and opens the new file as order 1.
void Index_On_Open(const KeyMaker& key_maker, const std::string& spec);

// Opens an index file into order slot n (1..16); an empty name closes slot n.
void Set_Index_To(const KeyMaker& key_maker, const std::string& spec, int n);
void SET_ORDER_TO(int n);
int CurrentOrder();  // 0 when no index is open
void CloseIndex(int slot, int area);
void CloseAreaIndexes(int area);
void REINDEX();
// Called by the table layer after an append / a replace of the current record
// while slot 1 holds an index.
void UpdateKeysOnAppend();
void UpdateKeysOnReplace();

// Searches the controlling index; the table layer's Found() tells the result.
void FIND(const std::string& key);
// The first visible record whose key is at or after `key` (trailing blanks
// removed); Found() tells whether the key exists at all.
void SeekVisible(const std::string& key);

long FindFirstRec();
long FindLastRec();
long FindNextRec();
long FindPrevRec();
void SyncIndexToRecord();
void SaveCurrentKeys();

// Questions about slots of the current work area.
bool SlotOpen(int n);
std::string IndexFileName(int n);  // full name; "" for an empty slot

// --- Tree check ----------------------------------------------------------------
// Whether walking an index in key order visits every record of its table
// exactly once, and when not, what stands in the way. The walk itself reports
// a damaged tree (code 254) as soon as it meets one; the check finds every
// fault at once, without moving anything, for programs that must decide before
// they walk.

enum class IndexFault {
  kUnreadable,   // the file cannot be opened or read
  kHeader,       // no index of this format, or no node can be read with its header
  kRecordCount,  // the header's record count is not the table's
  kLink,         // a link names no node of the file
  kRevisit,      // a node reached a second time: a cycle or a shared subtree
  kParent,       // a parent link that does not name the node linking to it
  kOwnNumber,    // a node's own number is not its position in the file
  kKeyLength,    // a node's key length byte is not the header's
  kKeyOrder,     // a key out of order with an ancestor's key
  kRecord,       // a record number outside 1..RecCount()
  kDuplicate,    // a record held by two nodes
  kMissing,      // a record of the table that no node holds
  kEnds,         // the header's first or last record is not that of the first or last key
};

struct IndexFinding {
  IndexFault fault;
  long node;         // the node it concerns; 0 for none
  long record;       // the table record it concerns; 0 for none
  std::string text;  // what is wrong, in words (a sentence)
};

// Checks the index in active slot n of the current work area against the
// table's record count: every link followed from node 1 names a node of the
// file whose parent link names the linking node, no node is reached twice,
// own numbers are positions, key length bytes are L, the keys ascend in walk
// order (equal keys to the right), every record 1..RecCount() is held by
// exactly one node, the header's first and last records are those of the
// first and last key and its record count is the table's. The keys are not
// compared with the records' own keys. Empty when the index is sound. No
// table: code 215; slot n empty: code 221 (the result is then empty too).
std::vector<IndexFinding> CheckIndexTree(int n);
// The same for an index file that is not open (one Set_Index_To refuses
// too), against the current work area's table; the file is only read. Spec as
// for Set_Index_To; with a key maker, the header's key length must be the
// length of the current record's key. A file that cannot be opened or read
// gives one kUnreadable finding.
std::vector<IndexFinding> CheckIndexFile(const KeyMaker& key_maker, const std::string& spec);

// --- Node cache ----------------------------------------------------------------
// Every node is read and written through one cache shared by the open indexes;
// written nodes reach their files in file order when the cache needs their
// place, when their index is closed, and at FlushIndexes. Results are the same
// whatever its size; only the speed differs.

// The cache's size in bytes (default 8 MiB), taken from the memory budget as
// far as the budget has it beyond a reserve of 1 MiB for the rest of the
// engine. It takes effect when an index opens while none is open.
void SetIndexCacheBytes(long bytes);
// Lends the cache's room to work that reads no index for a while (a batch
// of look-ups in a table's own order, a sort): written nodes go to their
// files, and the cache keeps at most `keep_bytes` of the budget until
// TakeBackIndexCacheRoom, which makes it as large as the budget then allows.
// False when a write-back failed (the error is set); the cache is as it was.
bool LendIndexCacheRoom(long keep_bytes);
bool TakeBackIndexCacheRoom();
// The largest index file whose tree check (at opening, and CheckIndexFile)
// reads the file into memory whole (default 4 MiB); the nodes of a larger
// file are read in blocks, of which at most 4 MiB are held. A checker that
// goes through many large indexes one after another may raise it.
void SetIndexCheckWholeBytes(long bytes);
// Writes every node written so far to its index file (an index's header is
// written when it is closed); false, with the error reported, when a write
// fails.
bool FlushIndexes();

}  // namespace dwx
