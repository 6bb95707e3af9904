#include "convert/repeated_find.h"

#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

// Distinct texts kept (a parish has a few dozen funds).
constexpr std::size_t kKept = 64;

}  // namespace

RepeatedFind::RepeatedFind(int area) : area_(area) {}

void RepeatedFind::Find(const std::string& text) {
  Select(area_);
  // With deleted records visible, FIND reads one record: the first that
  // matches, or the blank one at end of file.
  if (text.empty() || DeletedHidden() || !TableOpen() || !SlotOpen(1)) {
    FIND(text);
    return;
  }
  if (RecCount() != records_) {
    known_.clear();
    records_ = RecCount();
  }
  for (const Known& k : known_) {
    if (k.text != text) continue;
    ClearError();
    SetFound(k.recno > 0);
    ReadRecord(k.recno > 0 ? k.recno : records_ + 1);
    return;
  }
  FIND(text);
  if (ErrorCode() != 0 || known_.size() >= kKept) return;
  if (Found() && !Eof()) {
    known_.push_back({text, RecNo()});
  } else if (!Found() && Eof()) {
    known_.push_back({text, 0});
  }
}

}  // namespace dwx
