/*
 * Builds an index under a temporary name and renames it over the old one only after every earlier
 * step has succeeded. The first error stops the steps that follow and is the text returned.
 */
#include "dwxcheck/repair.h"

#include <cerrno>
#include <cstring>

#include "index/index.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host_io.h"
#include "toolkit/table.h"

namespace dwx::check {
namespace {

constexpr char kReadOnly[] = " READONLY";

// The toolkit's error, cleared; empty when there was none.
std::string TakeError() {
  std::string message = ErrorCode() != 0 ? ErrorMessage() : "";
  ClearError();
  return message;
}

std::string Durable() {
  std::string failed;
  if (hostio::SyncWritten(&failed)) return "";
  return "cannot be made durable: " + failed + ": " + std::strerror(errno);
}

}  // namespace

std::string RebuildIndex(const TableEntry& table, const IndexEntry& index) {
  ErrorStopOff off;
  ClearError();
  const std::string build_path = HostPath(kBuildFile);
  if (FileExists(kBuildFile)) hostio::Erase(build_path);

  std::string error;
  Select(table.area);
  if (USE(table.file + kReadOnly, table.buffer, table.size)) {
    Index_On(index.key, kBuildFile);
    error = TakeError();
    USE("", nullptr, 0);
  } else {
    error = TakeError();
  }
  // The new contents must be on disk before the rename, or a crash could leave the index's name on
  // an incomplete file. The second call does the same for the rename itself.
  if (error.empty()) error = Durable();
  const std::string target = HostPath(index.file);
  if (error.empty() && !hostio::Rename(build_path, target))
    error = std::string("cannot be renamed from ") + kBuildFile + ": " + std::strerror(errno);
  if (error.empty()) error = Durable();
  // After a successful rename nothing is left under the temporary name, even if the last sync
  // failed.
  if (!error.empty() && FileExists(kBuildFile)) hostio::Erase(build_path);
  ClearError();
  return error;
}

}  // namespace dwx::check
