// Search and walk of an index: the descent from the root, the in-order
// neighbours, the ends, and the controlling index's positioning of its table.
#include "index/engine.h"
#include "toolkit/error.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {
namespace ind {

namespace {

// Depth up to which a descent walks node by node before the key order (when
// the tree is sound) answers where it would end; a built index is shallower.
constexpr int kShortDescent = 48;
// Matching nodes stepped back over before the key order names the first one.
constexpr int kShortWalk = 32;

bool Prefix(std::string_view node_key, const std::string& k) {
  return CompareKeys(k, node_key.substr(0, k.size())) == 0;
}

std::string Boundary(const Handle& h, bool first) {
  // The transform turns the complement of the other end into this end.
  const bool zeros = first != (h.descending && !h.soundex);
  return std::string(h.L, zeros ? '\0' : '\xFF');
}

}  // namespace

void GoPastEnd(Area& a) {
  ReadRecord(RecCount() + 1);
  LastRec(a, 1);
  Handle& h = *a.active[1];
  h.end = true;
  MakeVirtualNode(a, 1, h.cur->own());
}

bool Search(Area& a, int slot, const std::string& key, SearchMode mode) {
  ClearError();
  if (!TableOpen()) return IFail(215, "[FIND]");
  if (a.active[slot] == nullptr)
    return IFail(221, "Index not open. while searching for \"" + key + "\" in " + TableFileName() +
                          " [FIND]");
  SetFound(false);
  if (key.empty() || RecCount() == 0) return true;
  Handle& h = *a.active[slot];
  const long failures = FailureCount();
  const int32_t start = h.cur->own();
  int32_t nearest = start;
  if (!LoadNode(a, slot, 1)) return false;
  if (h.cur->recno() != 0) nearest = 1;
  std::string k = mode.transform ? StoredKey(key, h.soundex, h.descending) : key;
  if (static_cast<int>(k.size()) > h.L) k.resize(h.L);

  bool found = false;
  const long limit = h.NodeCount() + 1;
  for (long depth = 0;; ++depth) {
    const int c = CompareKeys(k, h.cur->key().substr(0, k.size()));
    if (c == 0) {
      found = true;
      break;
    }
    const int32_t link = c > 0 ? h.cur->right() : h.cur->left();
    if (link <= 0) break;
    if (depth == kShortDescent && OrderFor(h) != nullptr) {
      if (const int32_t first = OrderFirstMatch(h, k)) {
        if (!LoadNode(a, slot, first)) return false;
        found = true;
        break;
      }
      if (const int32_t leaf = OrderLeaf(h, k, true)) {
        if (!LoadNode(a, slot, leaf)) return false;
        if (mode.near) nearest = leaf;
        break;
      }
    }
    if (depth > limit) return TreeDamaged(h, "FIND");
    if (!LoadNode(a, slot, link)) return false;
    if (mode.near && h.cur->recno() > 0) nearest = link;
  }

  if (!found) {
    if (!LoadNode(a, slot, mode.near ? nearest : start)) return false;
  } else {
    SetFound(true);
    // Back to the first node whose key starts with the search key.
    for (long back = 0;; ++back) {
      const int32_t before = h.cur->own();
      PrevRec(a, slot);
      if (FailureCount() != failures) return false;
      if (h.cur->own() == before) break;
      if (!Prefix(h.cur->key(), k)) {
        NextRec(a, slot);
        break;
      }
      if (back == kShortWalk) {
        if (const int32_t first = OrderFirstMatch(h, k))
          if (!LoadNode(a, slot, first)) return false;
      }
      if (back > limit) return TreeDamaged(h, "FIND");
    }
    if (FailureCount() != failures) return false;
    if (!mode.quiet && slot == 1) {
      ReadRecord(h.cur->recno());
      while (!RecordVisible()) {
        const int32_t before = h.cur->own();
        NextRec(a, slot);
        if (FailureCount() != failures) return false;
        if (h.cur->own() == before || !Prefix(h.cur->key(), k)) break;
        ReadRecord(h.cur->recno());
      }
      if (!RecordVisible()) {
        found = false;
        SetFound(false);
      }
      SaveCurrentKeys();
      if (FailureCount() != failures) return false;
    }
  }
  if (!mode.quiet && !found) GoPastEnd(a);
  return FailureCount() == failures;
}

long NextRec(Area& a, int slot) {
  Handle& h = *a.active[slot];
  long result = h.cur->recno();
  if (RecCount() == 0) {
    h.begin = h.end = true;
    return result;
  }
  h.end = h.cur->recno() == h.header.last;
  h.begin = false;
  if (h.end) return result;
  const long limit = h.NodeCount() + 2;
  long guard = 0;
  if (h.cur->right() > 0) {
    for (;;) {
      if (!LoadNode(a, slot, h.cur->right())) return result;
      while (h.cur->left() > 0) {
        if (++guard > limit) return TreeDamaged(h, "FindNextRec");
        if (!LoadNode(a, slot, h.cur->left())) return result;
      }
      if (h.cur->recno() != 0 || h.cur->right() <= 0) break;
      if (++guard > limit) return TreeDamaged(h, "FindNextRec");
    }
    return h.cur->recno();
  }
  if (h.cur->parent() > 0) {
    const std::string k(h.cur->key());
    const int32_t back = h.cur->own();
    if (!LoadNode(a, slot, h.cur->parent())) return result;
    while (h.cur->parent() > 0 && CompareKeys(k, h.cur->key()) >= 0) {
      if (++guard > limit) return TreeDamaged(h, "FindNextRec");
      if (!LoadNode(a, slot, h.cur->parent())) return result;
    }
    if (CompareKeys(k, h.cur->key()) < 0) return h.cur->recno();
    if (!LoadNode(a, slot, back)) return result;
    return h.cur->recno();
  }
  return h.cur->recno();
}

long PrevRec(Area& a, int slot) {
  Handle& h = *a.active[slot];
  long result = h.cur->recno();
  if (RecCount() == 0) {
    h.begin = h.end = true;
    return result;
  }
  h.begin = h.cur->recno() == h.header.first;
  h.end = false;
  if (h.begin) return result;
  const long limit = h.NodeCount() + 2;
  long guard = 0;
  if (h.cur->left() > 0) {
    for (;;) {
      if (!LoadNode(a, slot, h.cur->left())) return result;
      while (h.cur->right() > 0) {
        if (++guard > limit) return TreeDamaged(h, "FindPrevRec");
        if (!LoadNode(a, slot, h.cur->right())) return result;
      }
      if (h.cur->recno() != 0 || h.cur->left() <= 0) break;
      if (++guard > limit) return TreeDamaged(h, "FindPrevRec");
    }
    return h.cur->recno();
  }
  if (h.cur->parent() > 0) {
    if (h.cur->own() == -1) {
      if (!LoadNode(a, slot, h.cur->parent())) return result;
      return h.cur->recno();
    }
    const std::string k(h.cur->key());
    const int32_t back = h.cur->own();
    if (!LoadNode(a, slot, h.cur->parent())) return result;
    while (h.cur->parent() > 0 && CompareKeys(k, h.cur->key()) < 0) {
      if (++guard > limit) return TreeDamaged(h, "FindPrevRec");
      if (!LoadNode(a, slot, h.cur->parent())) return result;
    }
    if (CompareKeys(k, h.cur->key()) >= 0) return h.cur->recno();
    if (!LoadNode(a, slot, back)) return result;
    return h.cur->recno();
  }
  return h.cur->recno();
}

long FirstRec(Area& a, int slot) {
  Handle* h = a.active[slot];
  if (h == nullptr) return IFail(221, "Index not open. [GoTop/FindFirstRec]"), 0;
  Search(a, slot, Boundary(*h, true), {true, true, true});
  h->begin = h->header.first == 0;
  h->end = h->header.last == 0;
  return h->cur->recno();
}

long LastRec(Area& a, int slot) {
  Handle* h = a.active[slot];
  if (h == nullptr) return IFail(221, "Index not open. [GoBottom/FindLastRec]"), 0;
  Search(a, slot, Boundary(*h, false), {true, true, true});
  h->begin = h->header.first == 0;
  h->end = h->header.last == 0;
  return h->cur->recno();
}

}  // namespace ind

using ind::Area;
using ind::CurrentAreaState;
using ind::Handle;

long FindFirstRec() {
  return ind::FirstRec(CurrentAreaState(), 1);
}
long FindLastRec() {
  return ind::LastRec(CurrentAreaState(), 1);
}

long FindNextRec() {
  Area& a = CurrentAreaState();
  if (a.active[1] == nullptr) return 0;
  return ind::NextRec(a, 1);
}

long FindPrevRec() {
  Area& a = CurrentAreaState();
  if (a.active[1] == nullptr) return 0;
  return ind::PrevRec(a, 1);
}

void FIND(const std::string& key) {
  ind::Search(CurrentAreaState(), 1, key, {});
}

void SaveCurrentKeys() {
  Area& a = CurrentAreaState();
  for (int k = 1; k <= ind::kSlots; ++k) {
    Handle* h = a.active[k];
    if (h == nullptr) continue;
    const std::string key = ind::MakeStoredKey(*h);
    if (static_cast<int>(key.size()) != h->L) {
      ind::IFail(216, ind::KeyLengthMessage(*h, key) + " [REPLACE/APPEND]");
      return;
    }
    h->saved_key = key;
  }
}

void SyncIndexToRecord() {
  Area& a = CurrentAreaState();
  Handle* h = a.active[1];
  if (h == nullptr) return;
  const long failures = ind::FailureCount();
  const long recno = RecNo();
  if (recno > RecCount()) {
    ind::LastRec(a, 1);
    h->end = true;
    ind::MakeVirtualNode(a, 1, h->cur->own());
    return;
  }
  if (recno == 0) {
    h->begin = h->end = true;
    ind::MakeVirtualNode(a, 1, 0);
    return;
  }
  const std::string key = ind::MakeStoredKey(*h);
  if (static_cast<int>(key.size()) != h->L) {
    ind::IFail(216, ind::KeyLengthMessage(*h, key) + " [GO]");
    return;
  }
  ind::Search(a, 1, key, {false, true, false});
  if (ind::FailureCount() != failures) return;
  if (!Found()) {
    ind::IFail(212, "Key: \"" + RTrim(key) + "\" not in index: " + h->name + ". [GO]");
    return;
  }
  const long limit = h->NodeCount() + 1;
  for (long steps = 0; h->cur->key() == key && h->cur->recno() != recno; ++steps) {
    const int32_t before = h->cur->own();
    ind::NextRec(a, 1);
    if (ind::FailureCount() != failures) return;
    if (h->cur->own() == before || steps > limit) break;
  }
  if (h->cur->recno() != recno)
    ind::IFail(212, "Record with key: \"" + RTrim(key) + "\" not in index: " + h->name + ". [GO]");
}

// The scan compares whole keys with the search key: a stored key that starts
// with it and is longer counts as greater. The forward scan stops at the first
// visible key not smaller than the search key, and the table goes past its end
// when no such key follows.
void SeekVisible(const std::string& key_in) {
  const std::string key = RTrim(key_in);
  SetFound(false);
  if (key.empty()) return;
  Area& a = CurrentAreaState();
  const AfterMove proc = GetAfterMove();
  SetAfterMove(nullptr);
  const long failures = ind::FailureCount();
  auto finish = [&](long r) {
    SetAfterMove(proc);
    if (proc) ReadRecord(r);
    SaveCurrentKeys();
  };
  ind::Search(a, 1, key, {true, true, true});
  Handle* h = a.active[1];
  if (ind::FailureCount() != failures || h == nullptr) return finish(RecNo());
  if (RecCount() == 0) {
    ind::GoPastEnd(a);
    return finish(RecCount() + 1);
  }
  const bool found = Found();
  long r = h->cur->recno();
  bool vis = true;
  if (found) {
    ReadRecord(r);
    vis = RecordVisible();
  }
  if (found && vis) return finish(r);
  const std::string k = ind::StoredKey(key, h->soundex, h->descending);
  auto below = [&] { return ind::CompareKeys(h->cur->key(), k) < 0; };
  auto forward = [&] {
    do {
      r = ind::NextRec(a, 1);
      if (ind::FailureCount() != failures) return;
      ReadRecord(r);
      vis = RecordVisible();
    } while (!((!below() && vis) || h->end));
  };
  if (below() || !vis) {
    forward();
  } else {
    do {
      r = ind::PrevRec(a, 1);
      if (ind::FailureCount() != failures) return finish(r);
      ReadRecord(r);
      vis = RecordVisible();
    } while (!((below() && vis) || h->begin));
    // The scan back can stop at the first key only because it ran out of
    // keys; a hidden record there is no place to stand.
    if (below() || !vis) forward();
  }
  if (ind::FailureCount() != failures) return finish(r);
  if (h->end && (!vis || below())) {
    ind::GoPastEnd(a);
    r = RecCount() + 1;
  }
  SetFound(found);
  finish(r);
}

}  // namespace dwx
