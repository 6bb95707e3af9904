// A file written under a temporary name beside its target ("FILE.tmp-XXXXXX"
// in the target's directory) and renamed over the target only when it is
// complete, so that a failed or interrupted export never leaves a file under
// the target's name that looks finished. Interrupted by SIGINT, SIGTERM or
// SIGHUP, the program removes its temporary files before it ends.
#pragma once

#include <string>

#include "dwxexport/status.h"

namespace dwx::exporter {

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();  // not committed: the temporary file is removed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file, empty, and keeps it open.
  Status Create(const std::string& target);
  int fd() const { return fd_; }
  // Closes the descriptor and leaves the file to another writer (SQLite).
  void Release();
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }

  // Writes all of `data` at the end of the file.
  Status Write(const char* data, std::size_t size);
  // Puts the contents on the disk and closes the file.
  Status Sync();
  // Syncs, then renames the file over the target.
  Status Commit();

 private:
  void Remove();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool synced_ = false;
  int slot_ = -1;  // in the list of files the signal handler removes
};

}  // namespace dwx::exporter
