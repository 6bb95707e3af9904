// Internal state of the index engine: one handle per open index file and,
// for each work area 1..34, its order slots, current order, node cache flag
// and scratch node. Only the index engine's own files include this header.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/format.h"
#include "index/index.h"

namespace dwx::ind {

constexpr int kEngineAreas = 34;
constexpr int kSlots = 16;
constexpr long kCacheBytes = 256L * kNodeImageBytes;  // 30,976
constexpr long kHandleBytes = 64 + kNodeImageBytes + kHeaderBytes;

// The key order of every node of a tree that has been checked to be a sound
// search tree (order.cpp). Equal keys stand in the order of the tree, so the
// node a descent from the root would reach is found without walking: it is
// the in-order neighbour on the side with a free link.
struct KeyOrder {
  using Map = std::multimap<std::string, int32_t>;
  Map keys;
  std::vector<Map::iterator> at;  // by node number; keys.end() for none
};

struct Handle {
  int fd = -1;
  std::string name;  // full path name
  int L = 0;
  bool descending = false;
  bool soundex = false;
  KeyMaker key_maker;
  long S = 0;
  Header header;
  NodeImage buffer;
  NodeImage* cur = &buffer;  // the node buffer or the work area's scratch node
  std::string saved_key;
  bool begin = false;
  bool end = false;
  bool changed = false;
  int32_t free_node = 0;  // released by the last deletion; 0 none
  // The file's bytes, updated with every write so that they equal the file
  // at every moment; nodes are read from here.
  std::vector<uint8_t> file;
  std::unique_ptr<KeyOrder> order;
  bool order_unsound = false;  // the tree failed the check; walk it node by node
  // Set when a walk met a damaged tree: every later search, step or update
  // of this handle reports it again, so a caller that goes on after the
  // first report (with the error stop off) cannot lose it.
  std::string damage;
  // Steps in one direction since the last search or insertion; a walk that
  // takes more steps than the file has records is going round in circles.
  long walk_steps = 0;
  int walk_direction = 0;  // +1 forward, -1 back, 0 none yet
  long charged = 0;

  long NodeCount() const { return static_cast<long>(file.size()) / S; }
};

struct Area {
  int number = 0;
  Handle* opened[kSlots + 1] = {};
  Handle* active[kSlots + 1] = {};
  int order = 1;
  bool cache = false;
  bool scratch_present = false;
  NodeImage scratch;
};

// Every failure of the engine goes through here, so that a routine can tell
// whether a step it called failed while the error stop is off.
bool IFail(int code, const std::string& message);
long FailureCount();

Area& AreaState(int area);  // 1..kEngineAreas
Area& CurrentAreaState();
bool AnySlotOpen(const Area& a);

// Record-level access (node.cpp).
bool ReadNode(Handle& h, int32_t n, NodeImage& dest);
bool WriteNode(Handle& h, const NodeImage& node);
void WriteHeader(Handle& h);
bool LoadNode(Area& a, int slot, int32_t n);
bool StoreNode(Area& a, int slot);
bool WriteImage(Area& a, int slot, const NodeImage& node);  // StoreNode of another image
void MakeVirtualNode(Area& a, int slot, int32_t parent);
bool TreeDamaged(Handle& h, const char* where);  // reports 254

// Reports the tree of h as damaged (254, naming the file and `where`) and
// marks the handle so; 0, the record number of no record.
long ReportDamage(Handle& h, const char* where);
// Repeats the report of a handle marked damaged; true when it is.
bool DamageKnown(Handle& h);
// Moves from the current node along one of its links, or to its parent;
// reports the damage when the link names no node of the file or the node
// reached does not name the node it was reached from.
bool StepDown(Area& a, int slot, int32_t link, const char* where);
bool StepUp(Area& a, int slot, const char* where);

// The current record's stored key for slot's index; the raw key too.
std::string MakeStoredKey(const Handle& h);
std::string KeyLengthMessage(const Handle& h, const std::string& key);

// Search and walk (search.cpp).
struct SearchMode {
  bool near = false;
  bool quiet = false;
  bool transform = true;
};
bool Search(Area& a, int slot, const std::string& key, SearchMode mode);
long NextRec(Area& a, int slot);
long PrevRec(Area& a, int slot);
long FirstRec(Area& a, int slot);
long LastRec(Area& a, int slot);
void GoPastEnd(Area& a);

// Key order (order.cpp).
KeyOrder* OrderFor(Handle& h);  // null when the tree is not sound
// Off: every descent walks node by node (tests compare the two ways).
void SetKeyOrderEnabled(bool on);
// Links inside the file, no node reached twice, parent links right, own
// numbers right, key lengths L, keys inside the bounds their ancestors set,
// every record 1..records held by exactly one node and the header's ends
// those of the walk: a walk in key order visits every record once.
bool TreeSound(const Handle& h, long records);
// The same check, noting every fault in words.
std::vector<IndexFinding> TreeFindings(const Handle& h, long records);
void OrderInsert(Handle& h, const std::string& key, int32_t node);
void OrderErase(Handle& h, int32_t node);
void OrderMove(Handle& h, int32_t from, int32_t to);  // content of `from` now at `to`
void OrderSwap(Handle& h, int32_t a, int32_t b);
void OrderReset(Handle& h);
// The leaf an insertion descent reaches (whole keys) or, for a missing search
// key, the last node the search descent passes (prefix keys); 0 when unknown.
int32_t OrderLeaf(Handle& h, const std::string& key, bool prefix);
// The first node in key order whose key starts with `key`; 0 when none.
int32_t OrderFirstMatch(Handle& h, const std::string& key);

// Open and close (open.cpp).
int AsOpened(const Area& a, int n);  // the as-opened slot behind active slot n
void ResetArrangement(Area& a);      // back to the arrangement as opened
void CloseSlot(Area& a, int slot, bool report);

}  // namespace dwx::ind
