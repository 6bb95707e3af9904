// Navigation: the record walks and the position. Every move goes one way,
// forward (GoTop, SKIP n > 0) or back (GoBottom, SKIP n < 0), in index order
// while slot 1 holds an index (index_hooks.h says what the engine is asked),
// else in record order, passing over the records that are not visible.
#include "toolkit/table_layer.h"

namespace dwx {
namespace tables {
namespace {

bool Visible(Table& t, long n) {
  return !(Layer().hide_deleted && RowDeleted(t, n));
}

bool GoEnd(const char* op) {
  bool ok = ReadInto(Layer().current, Cur().table->Count() + 1, op);
  if (Indexed()) Engine()->SyncIndexToRecord();
  return ok;
}

enum class Way { kForward, kBack };

// A step through the index never goes on longer than the table has rows:
// a damaged index that loops ends at end of file.
long StepLimit() {
  return Cur().table->Count() + 2;
}

long IndexStep(Way way) {
  return way == Way::kForward ? Engine()->FindNextRec() : Engine()->FindPrevRec();
}

// The index has run off its end in `way`.
bool IndexRanOff(Way way) {
  return way == Way::kForward ? Engine()->EndFlag() : Engine()->BeginFlag();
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
  return indexed ? GoEnd(op) : ReadInto(Layer().current, Cur().table->Count() + 1, op);
}

// GoTop (forward) or GoBottom (back): the first visible record from that end.
bool WalkFromEnd(bool indexed, Way way, const char* op) {
  long r = 0;
  if (indexed)
    r = way == Way::kForward ? Engine()->FindFirstRec() : Engine()->FindLastRec();
  else
    r = way == Way::kForward ? 1 : Cur().table->Count();
  r = FirstVisible(indexed, way, r);
  return r != 0 ? ReadInto(Layer().current, r, op) : WalkEnd(indexed, op);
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
    *ok = ReadInto(Layer().current, r, "SKIP");
    return true;
  }
  if (way == Way::kForward) {
    if (indexed) Engine()->SetEndFlag();
    *ok = WalkEnd(indexed, "SKIP");
  } else {
    *ok = WalkFromEnd(indexed, Way::kForward, "SKIP");
    if (indexed) Engine()->SetBeginFlag();
  }
  return false;
}

}  // namespace

bool TopInRecordOrder(const char* op) {
  return WalkFromEnd(false, Way::kForward, op);
}

}  // namespace tables

using namespace tables;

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
    ok = ReadInto(Layer().current, a.recno, "SKIP");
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
  bool ok = ReadInto(Layer().current, recno, "GO");
  if (Indexed()) Engine()->SyncIndexToRecord();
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

bool Found() {
  return Cur().found;
}
void SetFound(bool found) {
  Cur().found = found;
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

}  // namespace dwx
