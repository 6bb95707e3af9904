// The error codes of the index engine. Every failure of the engine records
// one of these through Fail (toolkit/error.h) with a message naming the operation;
// the codes are what the user and the programs that handle a failure see, so
// their values never change. The toolkit's own codes (toolkit/error.h) stay
// below 210.
#pragma once

namespace dwx::ind {

constexpr int kErrKeyNotInIndex = 212;  // a key is missing while repositioning
constexpr int kErrSortPageRead = 213;   // a sort page came back short
constexpr int kErrIndexBuilding = 214;  // the file to build is already open
constexpr int kErrNoDatabase = 215;     // no table open in the work area
constexpr int kErrKeyLength = 216;      // the key maker's key has the wrong length
constexpr int kErrIndexMemory = 217;    // the memory budget is spent
constexpr int kErrBadArgument = 220;    // order, file name, key maker, already open
constexpr int kErrIndexNotOpen = 221;   // the index needed is not open
constexpr int kErrCountMismatch = 222;  // record count differs from the table's
constexpr int kErrVersionMark = 223;    // not an index file of this format
constexpr int kErrInternal = 254;       // the tree or the engine is inconsistent

// The file system's codes for a failed index file call (toolkit/host.h's
// HostErrorCode), with the two the engine tells apart itself.
constexpr int kReadPastEnd = 100;  // a read that returned fewer bytes than asked
constexpr int kDiskFull = 101;     // no room left (ENOSPC, EFBIG)
// The code reported for errno after a failed index file call: a handle that
// is not open (EBADF) and a full disk as the engine's, else the host's map,
// with a short read for what it does not name.
int FileErrorCode(int err);

}  // namespace dwx::ind
