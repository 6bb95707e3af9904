// Opening indexes into order slots, choosing the controlling order, closing,
// and the engine's registration with the table layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "index/cache.h"
#include "index/engine.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/index_hooks.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {
namespace ind {

namespace {

// Reads the node size from the first 21 bytes of a file that is not open yet.
bool ReadNodeSize(const std::string& name, long* size) {
  const int fd = hostio::Open(HostPath(name), O_RDONLY);
  if (fd < 0) return Fail(FileErrorCode(errno), "Unable to open index: " + name);
  uint8_t head[kHeaderBytes];
  const ssize_t n = ::read(fd, head, sizeof head);
  const int read_errno = errno;
  if (n != kHeaderBytes) {
    hostio::Close(fd);
    return Fail(n < 0 ? FileErrorCode(read_errno) : kReadPastEnd,
                "Error reading index file: " + name);
  }
  if (!hostio::Close(fd)) return Fail(FileErrorCode(errno), "Error closing index file: " + name);
  *size = head[10] + kNodeFieldBytes;
  return true;
}

// The file's length and the first bytes of its header record.
bool ReadHead(int fd, int64_t* size, uint8_t* head, long bytes, int* error) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = FileErrorCode(errno);
    return false;
  }
  *size = st.st_size;
  const int64_t got = hostio::ReadAt(fd, head, static_cast<size_t>(bytes), 0);
  if (got != bytes) {
    *error = got < 0 ? FileErrorCode(errno) : kReadPastEnd;
    return false;
  }
  return true;
}

void Release(Area& a, int slot, Handle* h) {
  CacheDetach(*h);
  if (h->fd >= 0) hostio::Close(h->fd);
  MemRelease(h->charged);
  if (slot == 1) {
    if (a.cache) MemRelease(kCacheBytes);
    if (a.scratch_present) MemRelease(kNodeImageBytes);
    a.cache = false;
    a.scratch_present = false;
  }
  for (int k = 1; k <= kSlots; ++k) {
    if (a.active[k] == h) a.active[k] = nullptr;
    if (a.opened[k] == h) a.opened[k] = nullptr;
  }
  delete h;
}

// Step 2 of opening: the same file open in another slot or work area.
bool AlreadyOpen(const std::string& name, int slot) {
  const int here = CurrentArea();
  for (int area = 1; area <= kEngineAreas; ++area) {
    const Area& a = AreaState(area);
    for (int k = 1; k <= kSlots; ++k) {
      if (a.active[k] == nullptr || a.active[k]->name != name) continue;
      if (area == here && k == slot) continue;
      Fail(kErrBadArgument, "Index file already open: " + name + " for " + TableFileName(area) +
                                "\n\rAttempting to set index of same name for " + TableFileName() +
                                ". [Index_On]");
      return true;
    }
  }
  return false;
}

// The file opened once and closed again before anything is charged for it,
// so that a missing or locked file is reported as what it is.
bool ProbeFile(const std::string& name) {
  const int fd = hostio::Open(HostPath(name), TableReadOnly() ? O_RDONLY : O_RDWR);
  if (fd < 0) return Fail(FileErrorCode(errno), "Unable to open index: " + name);
  if (!hostio::Close(fd)) return Fail(FileErrorCode(errno), "Error closing index file: " + name);
  return true;
}

// Slot 1 brings the area's scratch node and, unless NOCACHE, its node cache.
Error ClaimAreaResources(Area& a, const Spec& spec, const std::string& name) {
  if (a.cache) {
    // The slot-1 resources belong to this handle now; keep them charged.
    return {kErrInternal, "Internal error: Cache already allocated  (L1275)."};
  }
  if (!MemCharge(kNodeImageBytes))
    return {kErrIndexMemory, "Insufficient memory to open index: " + name};
  a.scratch_present = true;
  a.scratch.Clear();
  if (!spec.nocache && MaxAvail() > kCacheBytes && MemCharge(kCacheBytes)) a.cache = true;
  return {};
}

// Opens h's file (its node size read already) and checks its header against
// the table: a whole header record, the version mark and key length, the
// record count, the current record's key length, and a sound tree.
Error OpenAndCheck(Handle& h) {
  const std::string& name = h.name;
  h.fd = hostio::Open(HostPath(name), TableReadOnly() ? O_RDONLY : O_RDWR);
  if (h.fd < 0) return {FileErrorCode(errno), "Error opening index file: " + name};
  if (!CacheAttach(h)) return {kErrIndexMemory, "Insufficient memory to open index: " + name};
  {
    // A damaged header may name a node size beyond the image; the header
    // needs only its first 21 bytes, but the file must hold the whole record.
    int error = 0;
    if (!ReadHead(h.fd, &h.size, h.buffer.b, std::min<long>(h.S, kNodeImageBytes), &error))
      return {error, "Error reading index file: " + name};
    if (h.size < h.S) return {kReadPastEnd, "Error reading index file: " + name};
  }
  h.header = Header::Decode(h.buffer.b);
  h.begin = h.header.first == 0;
  h.end = h.header.last == 0;
  h.L = h.header.key_length;
  if (h.L >= 1 && h.L <= kMaxKeyLength) h.samples.Reset(h.L);
  if (!MemCharge(h.L + 1)) return {kErrIndexMemory, "Insufficient memory to open index: " + name};
  h.charged += h.L + 1;
  if (h.header.mark != kVersionMark || h.L == 0 || h.L > kMaxKeyLength)
    return {kErrVersionMark, "Index file version mismatch: " + name};
  h.cur = &h.buffer;
  if (h.header.record_count != RecCount())
    return {kErrCountMismatch, "Index file corrupted. \r\nRecord count mismatch between " + name +
                                   " and " + TableFileName()};
  const std::string key = MakeStoredKey(h);
  if (static_cast<int>(key.size()) != h.L)
    return {kErrKeyLength, KeyLengthMessage(h, key) + " [Set_Index_To]"};
  // A damaged tree could send a walk round in circles or end it early; it is
  // refused here.
  if (!TreeSound(h, RecCount()))
    return {kErrInternal, "Index file corrupted. \r\nDamaged tree in " + name + " [Set_Index_To]"};
  return {};
}

// Moves slot n to its index's first record; slot 1 moves the table there
// too, past the records it does not show. False after a failure of any
// layer.
bool GoToFirst(Area& a, int n, Handle& h) {
  const FailureWatch watch;
  if (RecCount() == 0) {
    LoadNode(a, n, 1);
  } else {
    FirstRec(a, n);
    if (n == 1 && !watch.failed()) {
      ReadRecord(h.cur->recno());
      while (!RecordVisible() && !h.end && !watch.failed()) ReadRecord(NextRec(a, n));
    }
  }
  return !watch.failed();
}

void OpenIntoSlot(const KeyMaker& key_maker, const Spec& spec, int n) {
  Area& a = CurrentAreaState();
  const std::string name = FullIndexName(spec.name);
  if (AlreadyOpen(name, n)) return;
  if (a.active[n] != nullptr) {
    Fail(kErrInternal, "Internal error: IND pointer already allocated L:1145.");
    return;
  }
  if (!ProbeFile(name)) return;
  if (!MemCharge(kHandleBytes)) {
    Fail(kErrIndexMemory, "Insufficient memory to open index: " + name);
    return;
  }
  auto* h = new Handle;
  h->charged = kHandleBytes;
  h->name = name;
  h->key_maker = key_maker;
  auto fail = [&](const Error& e) {
    Release(a, n, h);
    Fail(e.code, e.message);
  };
  a.opened[AsOpened(a, n)] = h;
  a.active[n] = h;
  if (n == 1) {
    if (const Error e = ClaimAreaResources(a, spec, name); e.code != 0) return fail(e);
  }
  h->soundex = spec.soundex;
  h->descending = spec.descending;
  long size = 0;
  if (!ReadNodeSize(name, &size)) {
    Release(a, n, h);
    return;
  }
  h->S = size;
  if (const Error e = OpenAndCheck(*h); e.code != 0) return fail(e);
  // The error is copied before the release, whose own steps may record one.
  if (!GoToFirst(a, n, *h)) return fail(Error(LastError()));
  h->saved_key = MakeStoredKey(*h).substr(0, h->L);
}

// A finding about the file as a whole.
IndexFinding FileFinding(IndexFault fault, std::string text) {
  return {fault, 0, 0, std::move(text)};
}

// The checks of opening, steps 8 to 15, on a handle of its own, then the
// tree's: what Set_Index_To would refuse, and what a walk would meet.
std::vector<IndexFinding> CheckFile(const KeyMaker& key_maker, const Spec& spec) {
  std::vector<IndexFinding> out;
  Handle h;
  h.name = FullIndexName(spec.name);
  h.soundex = spec.soundex;
  h.descending = spec.descending;
  const std::string& name = h.name;
  // The same file open in a slot: what it has written must be in the file.
  for (int area = 1; area <= kEngineAreas; ++area)
    for (Handle* open : AreaState(area).active)
      if (open != nullptr && open->name == name) CacheFlush(*open);
  h.fd = hostio::Open(HostPath(name), O_RDONLY);
  if (h.fd < 0) {
    out.push_back(
        FileFinding(IndexFault::kUnreadable,
                    "The file cannot be opened: " + std::string(std::strerror(errno)) + "."));
    return out;
  }
  struct Closer {
    int fd;
    ~Closer() { hostio::Close(fd); }
  } closer{h.fd};
  uint8_t head[kHeaderBytes] = {};
  struct stat st;
  if (::fstat(h.fd, &st) != 0) {
    out.push_back(
        FileFinding(IndexFault::kUnreadable,
                    "The file cannot be read: " + std::string(std::strerror(errno)) + "."));
    return out;
  }
  h.size = st.st_size;
  const long size = static_cast<long>(h.size);
  const int64_t got = size < kHeaderBytes ? size : hostio::ReadAt(h.fd, head, kHeaderBytes, 0);
  if (got < 0) {
    out.push_back(
        FileFinding(IndexFault::kUnreadable,
                    "The file cannot be read: " + std::string(std::strerror(errno)) + "."));
    return out;
  }
  if (got < kHeaderBytes) {
    out.push_back(FileFinding(IndexFault::kHeader, "The file is " + std::to_string(got) +
                                                       " bytes long, shorter than a header."));
    return out;
  }
  h.header = Header::Decode(head);
  h.L = h.header.key_length;
  h.S = h.L + kNodeFieldBytes;
  if (h.header.mark != kVersionMark) {
    out.push_back(FileFinding(IndexFault::kHeader,
                              "The file does not begin with the version mark of an index."));
    return out;
  }
  if (h.L == 0 || h.L > kMaxKeyLength) {
    out.push_back(FileFinding(
        IndexFault::kHeader,
        "The header gives the key length " + std::to_string(h.L) + ", outside 1 to 100."));
    return out;
  }
  if (size < h.S) {
    out.push_back(
        FileFinding(IndexFault::kHeader, "The file is " + std::to_string(size) +
                                             " bytes long, shorter than its header record of " +
                                             std::to_string(h.S) + " bytes."));
    return out;
  }
  if (key_maker) {
    h.key_maker = key_maker;
    const std::string key = MakeStoredKey(h);
    if (static_cast<int>(key.size()) != h.L) {
      out.push_back(FileFinding(IndexFault::kHeader,
                                "The header gives the key length " + std::to_string(h.L) +
                                    "; the keys of the table are " + std::to_string(key.size()) +
                                    " characters long."));
      return out;
    }
  }
  return TreeFindings(h, RecCount());
}

}  // namespace

int AsOpened(const Area& a, int n) {
  if (a.order == 1) return n;
  if (n == 1) return a.order;
  return n == a.order ? 1 : n;
}

void ResetArrangement(Area& a) {
  for (int k = 1; k <= kSlots; ++k) a.active[k] = a.opened[k];
  if (Handle* c = a.active[1]; c != nullptr && c->cur != &c->buffer) {
    c->buffer = *c->cur;
    c->cur = &c->buffer;
  }
  a.order = 1;
}

void CloseSlot(Area& a, int slot, bool report) {
  Handle* h = a.active[slot];
  if (h == nullptr) return;
  // The header is written only over nodes that reached the file: after a
  // failed write-back the file keeps its old record count and is refused
  // (and rebuilt) when it is next opened.
  const bool flushed = CacheFlush(*h);
  int code = 0;
  std::string message;
  if (!flushed) {
    code = ErrorCode();
    message = ErrorMessage();
  }
  if (h->changed && flushed) WriteHeader(*h);
  const int fd = h->fd;
  h->fd = -1;
  const std::string name = h->name;
  Release(a, slot, h);
  if (fd >= 0 && !hostio::Close(fd) && report && flushed)
    Fail(FileErrorCode(errno), "Error closing index file: " + name);
  if (!flushed && report) Fail(code, message);
}

}  // namespace ind

using ind::Area;
using ind::CurrentAreaState;
using ind::Handle;

void Set_Index_To(const KeyMaker& key_maker, const std::string& spec, int n) {
  ClearError();
  if (n < 1 || n > ind::kSlots) {
    Fail(ind::kErrBadArgument, "Index Order parameter out of range [Set_Index_To(<>," + spec + "," +
                                   std::to_string(n) + ")]");
    return;
  }
  Area& a = CurrentAreaState();
  // Opening order 1 returns to the arrangement as opened first, so that the
  // new file replaces the index opened as order 1.
  if (n == 1 && a.order != 1) ind::ResetArrangement(a);
  if (a.active[n] != nullptr) {
    const FailureWatch watch;
    CloseIndex(n, a.number);
    if (watch.failed()) return;
  }
  if (RTrim(spec).empty()) return;
  const ind::Spec s = ind::ParseSpec(spec);
  if (!key_maker) {
    Fail(ind::kErrBadArgument, "Attempt to open index with NIL KeyMaker. [SET_INDEX_TO(<>," +
                                   s.name + "," + std::to_string(n) + ")]");
    return;
  }
  if (!TableOpen()) {
    Fail(ind::kErrNoDatabase, "Attempt to open " + s.name + " index file with no DBF file open." +
                                  " [SET_INDEX_TO(<>," + s.name + "," + std::to_string(n) + ")]");
    return;
  }
  const FailureWatch watch;
  ind::OpenIntoSlot(key_maker, s, n);
  if (!watch.failed()) SaveCurrentKeys();
}

void SET_ORDER_TO(int n) {
  ClearError();
  const std::string where = "[SET_ORDER_TO(" + std::to_string(n) + ")]";
  if (!TableOpen()) {
    Fail(ind::kErrNoDatabase, "No database open in current work area " + where);
    return;
  }
  if (n < 1 || n > ind::kSlots) {
    Fail(ind::kErrBadArgument,
         "Invalid Index Order Specified: SET_ORDER_TO. (DBF=" + TableFileName() + ") " + where);
    return;
  }
  Area& a = CurrentAreaState();
  if (a.active[1] == nullptr) {
    Fail(ind::kErrIndexNotOpen, "No primary index active. (DBF=" + TableFileName() + ") " + where);
    return;
  }
  const FailureWatch watch;
  if (CurrentOrder() != n) {
    if (a.active[n] == nullptr) {
      Fail(ind::kErrIndexNotOpen, "Index not open.. (DBF=" + TableFileName() + ") " + where);
      return;
    }
    const bool was_at_end = a.active[1]->end;
    for (int k = 1; k <= ind::kSlots; ++k) a.active[k] = a.opened[k];
    a.active[1] = a.opened[n];
    a.active[n] = a.opened[1];
    if (a.active[1] == nullptr) {
      // Only while the slot opened as order 1 has been closed meanwhile.
      ind::ResetArrangement(a);
      Fail(ind::kErrIndexNotOpen, "Index not open.. (DBF=" + TableFileName() + ") " + where);
      return;
    }
    Handle& c = *a.active[1];
    if (c.cur != &c.buffer) {
      c.buffer = *c.cur;
      c.cur = &c.buffer;
    }
    if (RecCount() == 0) {
      SaveCurrentKeys();
      a.order = n;
      return;
    }
    if (was_at_end) ind::GoPastEnd(a);
    if (watch.failed()) return;
  }
  SyncIndexToRecord();
  if (watch.failed()) return;
  SaveCurrentKeys();
  a.order = n;
}

int CurrentOrder() {
  if (!TableOpen()) {
    Fail(ind::kErrNoDatabase, "No database open in current work area [CurrentOrder]");
    return 0;
  }
  const Area& a = CurrentAreaState();
  return ind::AnySlotOpen(a) ? a.order : 0;
}

// The handle in active slot n is the one closed, wherever it stands in the
// arrangement as opened; both tables lose it.
void CloseIndex(int slot, int area) {
  if (slot < 1 || slot > ind::kSlots) return;
  ind::CloseSlot(ind::AreaState(area), slot, true);
}

void CloseAreaIndexes(int area) {
  int code = 0;
  std::string message;
  Area& a = ind::AreaState(area);
  {
    ErrorStopOff off;
    ClearError();
    for (int k = 1; k <= ind::kSlots; ++k) {
      CloseIndex(k, area);
      if (ErrorCode() != 0 && code == 0) {
        code = ErrorCode();
        message = ErrorMessage();
      }
    }
    a.order = 1;
  }
  // The first failure is reported under the caller's error stop.
  if (code != 0) Fail(code, message);
}

bool FlushIndexes() {
  return ind::CacheFlushAll();
}

bool SlotOpen(int n) {
  if (n < 1 || n > ind::kSlots) return false;
  return CurrentAreaState().active[n] != nullptr;
}

std::string IndexFileName(int n) {
  if (!SlotOpen(n)) return "";
  return CurrentAreaState().active[n]->name;
}

std::vector<IndexFinding> CheckIndexTree(int n) {
  if (!TableOpen()) {
    Fail(ind::kErrNoDatabase, "No database open in current work area [CheckIndexTree]");
    return {};
  }
  if (!SlotOpen(n)) {
    Fail(ind::kErrIndexNotOpen, "Index not open. (DBF=" + TableFileName() + ") [CheckIndexTree(" +
                                    std::to_string(n) + ")]");
    return {};
  }
  return ind::TreeFindings(*CurrentAreaState().active[n], RecCount());
}

std::vector<IndexFinding> CheckIndexFile(const KeyMaker& key_maker, const std::string& spec) {
  const ind::Spec s = ind::ParseSpec(spec);
  if (!TableOpen()) {
    Fail(ind::kErrNoDatabase,
         "No database open in current work area [CheckIndexFile(" + s.name + ")]");
    return {};
  }
  return ind::CheckFile(key_maker, s);
}

namespace {

// No order slot of the area holds an index: one comparison of the slots
// with empty ones, a few instructions where a loop takes some seventy.
bool NoIndexActive(const Area& a) {
  static constexpr Handle* kEmpty[ind::kSlots] = {};
  return std::memcmp(&a.active[1], kEmpty, sizeof kEmpty) == 0;
}

class Engine final : public IndexEngine {
 public:
  bool HasControllingIndex(int area) override {
    return area >= 1 && area <= ind::kEngineAreas && ind::AreaState(area).active[1] != nullptr;
  }
  long FindFirstRec() override { return dwx::FindFirstRec(); }
  long FindLastRec() override { return dwx::FindLastRec(); }
  long FindNextRec() override { return dwx::FindNextRec(); }
  long FindPrevRec() override { return dwx::FindPrevRec(); }
  bool BeginFlag() override {
    Handle* h = CurrentAreaState().active[1];
    return h != nullptr && h->begin;
  }
  bool EndFlag() override {
    Handle* h = CurrentAreaState().active[1];
    return h != nullptr && h->end;
  }
  void SetBeginFlag() override {
    if (Handle* h = CurrentAreaState().active[1]) h->begin = true;
  }
  void SetEndFlag() override {
    if (Handle* h = CurrentAreaState().active[1]) h->end = true;
  }
  void SyncIndexToRecord() override { dwx::SyncIndexToRecord(); }
  // Right after an append whose insertions saved the new record's keys,
  // and in an area without an index, nothing is left to make.
  void SaveCurrentKeys() override {
    Area& a = CurrentAreaState();
    if (NoIndexActive(a)) {
      a.keys_saved_for = 0;
      return;
    }
    if (a.keys_saved_for != 0 && a.keys_saved_for == RecNo()) {
      a.keys_saved_for = 0;
      return;
    }
    dwx::SaveCurrentKeys();
  }
  void UpdateKeysOnAppend() override { dwx::UpdateKeysOnAppend(); }
  void UpdateKeysOnReplace() override { dwx::UpdateKeysOnReplace(); }
  void Reindex() override { dwx::REINDEX(); }
  void CloseAreaIndexes(int area) override {
    if (area >= 1 && area <= ind::kEngineAreas) ind::AreaState(area).keys_saved_for = 0;
    dwx::CloseAreaIndexes(area);
  }
};

void CloseEveryArea() {
  for (int area = 1; area <= ind::kEngineAreas; ++area) CloseAreaIndexes(area);
}

}  // namespace

void InitIndexEngine() {
  static Engine engine;
  static bool registered = false;
  RegisterIndexEngine(&engine);
  if (!registered) AddExitHook(CloseEveryArea);
  registered = true;
}

}  // namespace dwx
