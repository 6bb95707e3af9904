#include "index/errors.h"

#include <cerrno>

#include "toolkit/error.h"

namespace dwx::ind {

// Beyond the shared map the engine tells a handle that is not open and a
// full disk apart; every other failure is reported as a short read.
int FileErrorCode(int err) {
  switch (err) {
    case EBADF:
      return kErrNotOpen;
    case ENOSPC:
    case EFBIG:
      return kDiskFull;
    default:
      return HostErrorCode(err, kReadPastEnd);
  }
}

}  // namespace dwx::ind
