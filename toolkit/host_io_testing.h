// The file calls' seam for tests: the fault switch and the call counts of
// host_io.h, set and read while the process runs. A program takes the switch
// from DWX_FAULT at start-up (host_io.h gives its syntax), which is how the
// tests of whole programs fail or kill them at a chosen call; a test of the
// layers themselves, in its own process, sets it here between its steps.
// No program includes this header.
#pragma once

#include <string>

namespace dwx::hostio {

// The kinds of call that are counted and can be failed, in DWX_FAULT's order
// and names (open, create, read, write, sync, close, rename, erase, truncate).
enum class Call { kOpen, kCreate, kRead, kWrite, kSync, kClose, kRename, kErase, kTruncate };

// Replaces the switch with `text` (DWX_FAULT's syntax) and zeroes the counts;
// false (no fault set) when the text does not parse. The files written since
// the last SyncWritten stay remembered.
bool SetFaults(const std::string& text);

// The calls of `kind` since start-up or the last SetFaults.
long CallCount(Call kind);

}  // namespace dwx::hostio
