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

namespace dwx {

// A key maker returns the key text of the current record of its table, the
// same length for every record of one index.
using KeyMaker = std::function<std::string()>;

// Registers the engine with the table layer; call once before any table work.
void InitIndexEngine();

// Builds a complete index file for the current table (it is not opened).
void Index_On(const KeyMaker& key_maker, const std::string& spec);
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

// Key transforms (exposed for tests and search keys).
std::string SoundexCode(const std::string& key);
std::string Complement(const std::string& key);

}  // namespace dwx
