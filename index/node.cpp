// Node access: every node is read and written through the shared node cache
// (cache.h); the header is written to the file when the index is closed.

#include <cerrno>

#include "index/cache.h"
#include "index/engine.h"
#include "toolkit/error.h"
#include "toolkit/host_io.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::ind {

namespace {
Area g_areas[kEngineAreas + 1];
}  // namespace

Area& AreaState(int area) {
  if (area < 1 || area > kEngineAreas) area = kEngineAreas;
  Area& a = g_areas[area];
  a.number = area;
  return a;
}

Area& CurrentAreaState() {
  return AreaState(CurrentArea());
}

bool AnySlotOpen(const Area& a) {
  for (int k = 1; k <= kSlots; ++k)
    if (a.active[k] != nullptr) return true;
  return false;
}

bool ReadNode(Handle& h, int32_t n, NodeImage& dest) {
  const int64_t at = static_cast<int64_t>(n) * h.S;
  if (n < 0 || at + h.S > h.size) return Fail(kReadPastEnd, "Error reading index file: " + h.name);
  const uint8_t* bytes = CacheGet(h, n);
  if (bytes == nullptr) return false;
  std::memcpy(dest.b, bytes, h.S);
  // Past the S bytes the image reads as zeros; only a key length byte
  // beyond L (a damaged node) lets key() reach them.
  if (dest.key_length() > h.L) std::memset(dest.b + h.S, 0, sizeof dest.b - h.S);
  return true;
}

bool WriteNode(Handle& h, const NodeImage& node) {
  const int32_t n = node.own();
  if (n < 0) return Fail(kReadPastEnd, "Error reading index file: " + h.name);
  if (!CachePut(h, n, node.b)) return false;
  const int64_t end = (static_cast<int64_t>(n) + 1) * h.S;
  if (h.size < end) h.size = end;
  h.changed = true;
  return true;
}

// A failure here is a run-time error of the system, not an error code.
void WriteHeader(Handle& h) {
  uint8_t record[kNodeImageBytes] = {};
  h.header.Encode(record);
  if (!hostio::WriteAt(h.fd, record, h.S, 0))
    RunError(FileErrorCode(errno), "Error writing index file: " + h.name);
  h.changed = false;
}

bool LoadNode(Area& a, int slot, int32_t n) {
  Handle& h = *a.active[slot];
  if (n == -1) {
    h.cur = &a.scratch;
    return true;
  }
  if (n <= 0)
    return Fail(kErrInternal, "Invalid Node Number (" + std::to_string(n) + ") in DBF Area " +
                                  std::to_string(a.number) + ", Order " + std::to_string(slot) +
                                  " " + h.name);
  h.cur = &h.buffer;
  return ReadNode(h, n, h.buffer);
}

bool StoreNode(Area& a, int slot) {
  return WriteNode(*a.active[slot], *a.active[slot]->cur);
}

bool WriteImage(Area& a, int slot, const NodeImage& node) {
  return WriteNode(*a.active[slot], node);
}

void MakeVirtualNode(Area& a, int slot, int32_t parent) {
  a.scratch.Clear();
  a.scratch.set_own(-1);
  a.scratch.set_parent(parent);
  a.active[slot]->cur = &a.scratch;
}

bool TreeDamaged(Handle& h, const char* where) {
  DropFingers(h);
  return Fail(kErrInternal, "Index tree damaged: " + h.name + " [" + where + "]");
}

std::string MakeStoredKey(const Handle& h) {
  return StoredKey(h.key_maker(), h.soundex, h.descending);
}

std::string KeyLengthMessage(const Handle& h, const std::string& key) {
  return "Incorrect key length returned by user defined key maker.\r\nExpected Length= " +
         Str(h.L, 3) + "\r\nKey= [" + key + "] " + h.name;
}

}  // namespace dwx::ind
