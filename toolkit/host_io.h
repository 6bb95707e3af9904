// The host's file calls. Every file the programs open, write, flush, close,
// truncate, rename or erase goes through these few functions, so that
//  - every result is checked in one place: a short write is finished or
//    fails, EINTR is retried, and a failure comes back as false (or -1) with
//    errno set, for the caller to report with the file's name;
//  - the files written are remembered until SyncWritten() makes them durable;
//  - a test can make the n-th call of a kind fail (DWX_FAULT, below).
// A call never reports or halts by itself, and any thread may make one. The
// seam is kept narrow (open, read and write at an offset, sequential write,
// sync, close, rename, erase) so that buffering can later be put behind it.
//
// Fault switch, read once at start-up from the environment:
//
//   DWX_FAULT=KIND:N:ERRNO    the N-th call of KIND fails with ERRNO, once
//   DWX_FAULT=KIND:N+:ERRNO   the N-th and every later call of KIND fail
//   DWX_FAULT=KIND:N:KILL     the process kills itself (SIGKILL) at the N-th
//                             call of KIND, before doing it
//   DWX_FAULT=count           at exit, the number of calls of each kind go to
//                             standard error: "host calls: open=3 create=..."
//   DWX_FAULT=trace           every call goes to standard error with its
//                             number and file: "host: write 17 MEMBERS.DBF"
//
// KIND is open (opening an existing file), create (an open that may create
// the file), read, write, sync, close, rename, erase or truncate; ERRNO is a
// name (ENOSPC, EFBIG, EIO, EROFS, EACCES, EPERM, EDQUOT, ENOENT, EMFILE) or
// a number; N counts from 1. Several settings may be given, separated by
// commas: "write:40:ENOSPC,count".
//
// A test that sets the switch or reads the counts while it runs does so
// through host_io_testing.h; the programs only read DWX_FAULT.
//
// Also at start-up, SIGXFSZ is ignored: a write beyond the file size limit
// then fails with EFBIG and is reported like any disk write error, instead of
// the signal ending the program without a word.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dwx::hostio {

// open(2) with O_CLOEXEC added; -1 with errno on failure.
int Open(const std::string& path, int flags, mode_t mode = 0666);

// Reads up to n bytes at `at`; fewer only at the end of the file. -1 on error.
int64_t ReadAt(int fd, void* data, std::size_t n, int64_t at);

// Writes all n bytes at `at`, or at the file position (Write); false on error
// (a write that makes no progress fails with ENOSPC).
bool WriteAt(int fd, const void* data, std::size_t n, int64_t at);
bool Write(int fd, const void* data, std::size_t n);

bool Truncate(int fd, int64_t length);
bool Sync(int fd);   // the file's data reaches the disk (fdatasync)
bool Close(int fd);  // the descriptor is gone whatever the result

bool Rename(const std::string& from, const std::string& to);
bool Erase(const std::string& path);

// Makes every file written through this layer since the last call durable:
// the data of open and of closed files, and the directory entries of files
// created, renamed or erased. False on the first failure, with errno set and
// `*failed` naming the file as it was opened.
bool SyncWritten(std::string* failed);

// True while the fault switch fails, kills, counts or traces calls: work
// that could run on several threads then runs on one, in its given order, so
// that the n-th call of a kind is the same call every run.
bool CallsWatched();

// For a signal handler: pwrite of all n bytes, nothing counted or kept.
bool WriteAtFromSignal(int fd, const void* data, std::size_t n, int64_t at);
// For a signal handler: the texts written to standard error.
void MessageFromSignal(const char* a, const char* b = "", const char* c = "");

}  // namespace dwx::hostio
