/*
 * Builds an output file under a temporary name and puts it in place with a rename. Create makes
 * the file, Write or, after Release, another writer fills it, and Commit syncs it, renames it and
 * then syncs the directory. While a file is unfinished, its path also stands in a process-wide
 * table, as long as a slot is free, which the signal handler walks to unlink it. After an error
 * the leftover goes with the next Create or the destructor.
 */
#include "dwxexport/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace dwx::exporter {
namespace {

// The temporary files in being, for the signal handler. A slot holds a path
// from strdup, or null; the handler only reads the slots and unlinks.
constexpr int kSlots = 1024;
std::atomic<char*> g_temp_files[kSlots];

void RemoveTempFilesAndDie(int sig) {
  for (auto& slot : g_temp_files) {
    if (char* p = slot.load()) unlink(p);
  }
  // The signal is blocked while its handler runs, so the raised one takes effect on return, by
  // then with the default action: the parent sees a process ended by that signal.
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHandlersOnce() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_handler = RemoveTempFilesAndDie;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    return true;
  }();
  (void)installed;
}

int Register(const std::string& path) {
  InstallHandlersOnce();
  char* copy = strdup(path.c_str());
  for (int i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    if (g_temp_files[i].compare_exchange_strong(expected, copy)) return i;
  }
  free(copy);  // more files than slots: this one is only removed on the normal paths
  return -1;
}

void Unregister(int slot) {
  if (slot < 0) return;
  free(g_temp_files[slot].exchange(nullptr));
}

// The permissions a newly created file gets under the current umask.
mode_t NewFileMode() {
  // umask() tells the old mask only by setting a new one, so it is put back at once. A mask of 022
  // gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Reason() {
  return std::string(" (") + strerror(errno) + ")";
}

}  // namespace

PendingFile::~PendingFile() {
  Remove();
}

void PendingFile::Remove() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // Unlinked before the slot is emptied, so a signal in between still finds the path; a second
  // unlink merely fails.
  if (!temp_.empty()) unlink(temp_.c_str());
  Unregister(slot_);
  slot_ = -1;
  temp_.clear();
}

Status PendingFile::Create(const std::string& target) {
  Remove();
  target_ = target;
  synced_ = false;
  std::string name = target + ".tmp-XXXXXX";
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return Status::Error(target + ": cannot be written" + Reason());
  temp_ = name;
  slot_ = Register(temp_);
  // mkostemp creates the file with mode 0600, and the rename would carry that over to the target.
  if (fchmod(fd_, NewFileMode()) != 0)
    return Status::Error(temp_ + ": cannot be written" + Reason());
  return {};
}

void PendingFile::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Status PendingFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t w = write(fd_, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return Status::Error(target_ + ": write error" + Reason());
    data += w;
    size -= static_cast<std::size_t>(w);
  }
  return {};
}

Status PendingFile::Sync() {
  if (synced_) return {};
  // After Release the file is opened again just for fsync, which also covers what another
  // descriptor wrote.
  if (fd_ < 0) fd_ = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0 || fsync(fd_) != 0) return Status::Error(target_ + ": write error" + Reason());
  const int fd = fd_;
  // Forgotten before close, so that Remove does not close the same number again when close reports
  // an error.
  fd_ = -1;
  if (close(fd) != 0) return Status::Error(target_ + ": write error" + Reason());
  synced_ = true;
  return {};
}

Status PendingFile::Commit() {
  if (Status s = Sync(); !s.ok()) return s;
  if (rename(temp_.c_str(), target_.c_str()) != 0)
    return Status::Error(target_ + ": cannot be written" + Reason());
  temp_.clear();
  Unregister(slot_);
  slot_ = -1;
  // The new name reaches the disk with the directory.
  const int dir = open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

}  // namespace dwx::exporter
