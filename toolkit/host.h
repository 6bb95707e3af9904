// How the DOS-era platform meets today's host: the programs' clock, the
// memory budget, file handles and the restart stand-in. Names, drives and
// the printer are in files.h.
//
//   DWX_CLOCK="YYYY-MM-DD HH:MM:SS"  start of the programs' clock (it runs on)
//   DWX_MEMORY=bytes                 the memory budget (default 4 MiB)
//   DWX_FILES=n                      file handles DOS is said to provide
//   DWX_DRIVE_X=/dir                 host directory of drive X:
//   DWX_PRN=file                     where printing goes
//   DWX_BUFFER=bytes                 each open table's file buffer (default
//                                    64 KiB; it holds one row at least)
//   DWX_FAULT=KIND:N:ERRNO           the N-th file call of KIND fails with ERRNO
//                                    ("write:40:ENOSPC"; "write:40+:EIO" from the
//                                    40th on; "write:40:KILL" kills the process
//                                    with SIGKILL at the 40th write, before it is
//                                    done; "count" reports the calls at exit).
//                                    See host_io.h, which reads it at start-up.
//
// The programs never change these settings while they run; a test that
// changes the environment reaches them through host_testing.h.
#pragma once

#include <cstdint>
#include <string>

namespace dwx {

// The programs' clock. Setting it never touches the host clock.
struct ClockReading {
  int year, month, day, hour, minute, second;
};
ClockReading ClockNow();
void SetClockDate(int year, int month, int day);
void SetClockTime(int hour, int minute, int second);

// The memory budget, charged by the toolkit's own allocations (in-memory
// tables, node caches, sort pages, viewer lines).
long MemAvail();             // free bytes
long MaxAvail();             // largest free block (the same figure here)
bool MemCharge(long bytes);  // false (nothing charged) when the budget is short
void MemRelease(long bytes);

// File handles DOS provides: DWX_FILES, else the process's open-file limit.
int HostFileHandles();
// Raises the soft open-file limit to at least n where the hard limit allows.
void RaiseFileLimit(int n);

// The host settings (DWX_*, COMSPEC, COUNTRY, ...) are read from the
// environment once, at start-up, into one place that every question below
// answers from; the environment itself is never asked again.
std::string GetEnv(const std::string& name);  // "" when unset
// The host directory of drive X: (DWX_DRIVE_X); "" when the drive does not exist.
const std::string& DriveRoot(char drive);
// COUNTRY is 049 (or 49), the German convention.
bool GermanCountrySetting();
// Bytes of the file buffer of each open table (DWX_BUFFER; it holds one row
// at least).
long TableBufferBytes();

// Where the DOS program would restart the computer: close everything and end
// with exit code 0.
[[noreturn]] void RestartComputer();

}  // namespace dwx
