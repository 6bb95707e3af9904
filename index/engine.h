// Internal state of the index engine: one handle per open index file and,
// for each work area 1..34, its order slots, current order, node cache flag
// and scratch node. Only the index engine's own files include this header.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "index/errors.h"
#include "index/format.h"
#include "index/index.h"
#include "index/key_transform.h"
#include "index/spec.h"
#include "toolkit/error.h"

namespace dwx::ind {

constexpr int kEngineAreas = 34;
constexpr int kSlots = 16;
constexpr long kCacheBytes = 256L * kNodeImageBytes;  // 30,976
constexpr long kHandleBytes = 64 + kNodeImageBytes + kHeaderBytes;

// The default size of the shared node cache (cache.h), within the memory
// budget.
constexpr long kDefaultCacheBytes = 8L * 1024 * 1024;

// The key bounds a descent carries from node to node: every key of the
// current node's subtree is at least `lo` (the key of the deepest ancestor
// whose right subtree holds the node) and smaller than `hi` (the deepest
// ancestor whose left subtree holds it, node hi_node).
struct Bounds {
  int32_t hi_node = 0;
  bool has_lo = false;
  bool has_hi = false;
  uint8_t lo[kMaxKeyLength];
  uint8_t hi[kMaxKeyLength];
  // Narrows to the subtree on one side of a node with key k (L bytes).
  void Right(const uint8_t* k, size_t L) {
    has_lo = true;
    std::memcpy(lo, k, L);
  }
  void Left(const uint8_t* k, size_t L, int32_t node) {
    has_hi = true;
    hi_node = node;
    std::memcpy(hi, k, L);
  }
};

// A node a descent reached, with its bounds. A later descent for a key
// inside the bounds passes the node, so it may start there instead of at the
// root. Insertions keep every finger true; a deletion drops those it may
// have made false.
struct Finger {
  int32_t node = 0;   // 0: none
  uint32_t used = 0;  // for replacing the least recently used
  int32_t depth = 0;  // below node 1, as far as known
  Bounds b;
};
constexpr int kFingers = 16;

// Nodes that long descents passed, one every kSampleEvery nodes, with their
// bounds, kept in key order (search.cpp): a later descent for a key next to
// one of them may start there. A chain that ordered appends made is then
// entered near the key instead of at its top. At most kSampleBytes a handle.
class Samples {
 public:
  void Reset(int L);
  void Clear() { count_ = 0; }
  // The deepest sample next to k whose bounds admit it; -1 none.
  int Find(std::string_view k, bool whole) const;
  int32_t node(int i) const { return GetI32(At(i) + kNode); }
  int32_t depth(int i) const { return GetI32(At(i) + kDepth); }
  void CopyBounds(int i, Bounds* b) const;
  void Add(int32_t node, int32_t depth, const Bounds& b, const uint8_t* key);
  void Drop(int32_t node);

 private:
  // A sample's record: node, depth, flags (1: lo, 2: hi), then its key and
  // the bounds lo and hi, L bytes each.
  static constexpr int kNode = 0;
  static constexpr int kDepth = 4;
  static constexpr int kFlags = 8;
  static constexpr int kKey = 12;
  size_t Lo() const { return kKey + L_; }
  size_t Hi() const { return kKey + 2 * L_; }
  const uint8_t* At(int i) const { return data_.data() + static_cast<size_t>(i) * stride_; }
  uint8_t* At(int i) { return data_.data() + static_cast<size_t>(i) * stride_; }
  bool Admits(int i, std::string_view k, bool whole) const;
  size_t L_ = 0;
  size_t stride_ = 0;
  int capacity_ = 0;
  int count_ = 0;
  std::vector<uint8_t> data_;
};
constexpr int kSampleEvery = 32;
constexpr long kSampleBytes = 64 * 1024;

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
  int64_t size = 0;       // the file's length in bytes, with the nodes not yet written back
  int owner = 0;          // the handle's id in the node cache; 0 none
  // The first and last node in key order; 0 when not known.
  int32_t leftmost = 0;
  int32_t rightmost = 0;
  Finger fingers[kFingers];
  uint32_t finger_clock = 0;
  Samples samples;
  // Set when a walk met a damaged tree: every later search, step or update
  // of this handle reports it again, so a caller that goes on after the
  // first report (with the error stop off) cannot lose it.
  std::string damage;
  // Steps in one direction since the last search or insertion; a walk that
  // takes more steps than the file has records is going round in circles.
  long walk_steps = 0;
  int walk_direction = 0;  // +1 forward, -1 back, 0 none yet
  long charged = 0;

  long NodeCount() const { return S > 0 ? static_cast<long>(size / S) : 0; }
};

struct Area {
  int number = 0;
  Handle* opened[kSlots + 1] = {};
  Handle* active[kSlots + 1] = {};
  int order = 1;
  bool cache = false;
  bool scratch_present = false;
  NodeImage scratch;
  // The record whose keys the last append inserted and saved as every
  // slot's saved key, so that the saving of the current keys that follows
  // at once need not make them again; 0 none.
  long keys_saved_for = 0;
};

// The engine records its failures through the toolkit's Fail, and a routine
// that goes on with the error stop off asks a FailureWatch whether a step it
// called failed (toolkit/error.h).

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

// Tree check (order.cpp): links inside the file, no node reached twice,
// parent links right, own numbers right, key lengths L, keys inside the
// bounds their ancestors set, every record 1..records held by exactly one
// node and the header's ends those of the walk: a walk in key order visits
// every record once. A sound tree's first and last node go to the handle.
bool TreeSound(Handle& h, long records);
// The same check, noting every fault in words.
std::vector<IndexFinding> TreeFindings(const Handle& h, long records);

// Fingers (search.cpp).
void DropFingers(Handle& h);
void DropFinger(Handle& h, int32_t node);
// Where a descent for key k may start: the last or first node in key order
// when k lies beyond them, else the deepest finger whose bounds admit k, else
// node 1; with the start's bounds. `whole`: the key is compared whole (an
// insertion), else by its prefix of k.size() (a search).
struct Start {
  int32_t node = 1;
  int finger = -1;  // the finger started from
  int32_t depth = 0;
};
Start StartOfDescent(Handle& h, std::string_view k, bool whole, Bounds* b);
// Remembers where a descent from `start` ended, `steps` nodes below it.
void KeepFinger(Handle& h, const Start& start, long steps, int32_t node, const Bounds& b);
// Forgets the fingers and the ends (after a failure in the middle of a change).
void ForgetShortcuts(Handle& h);

// Open and close (open.cpp).
int AsOpened(const Area& a, int n);  // the as-opened slot behind active slot n
void ResetArrangement(Area& a);      // back to the arrangement as opened
void CloseSlot(Area& a, int slot, bool report);

}  // namespace dwx::ind
