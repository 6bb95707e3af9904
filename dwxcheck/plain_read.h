// The check's own reads of table and index files: plain read calls, which
// any thread may make, since the rows and the nodes are read beside the index
// engine (made for one thread) and outside the file layer's counts.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace dwx::check {

// Reads exactly `n` bytes at `at`; false with errno set, EIO at an early end.
inline bool ReadFully(int fd, void* data, std::size_t n, off_t at) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = pread(fd, p, n, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
    at += r;
  }
  return true;
}

}  // namespace dwx::check
