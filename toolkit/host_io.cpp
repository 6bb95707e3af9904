// The host's file calls: checked, counted, remembered for SyncWritten, and
// failed on purpose where DWX_FAULT asks for it.
#include "toolkit/host_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io_testing.h"

namespace dwx::hostio {
namespace {

constexpr int kKinds = 9;
constexpr const char* kKindNames[kKinds] = {"open",  "create", "read",  "write",   "sync",
                                            "close", "rename", "erase", "truncate"};

struct Fault {
  Call kind;
  long n;
  bool onwards;  // the n-th and every later call
  bool kill;
  int err;
};

// What DWX_FAULT (or SetFaults) asked for, and the calls counted since.
struct FaultSwitch {
  std::vector<Fault> faults;
  bool report_counts = false;
  bool trace = false;
  long counts[kKinds] = {};
};

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnoNames[] = {{"ENOSPC", ENOSPC}, {"EFBIG", EFBIG},   {"EIO", EIO},
                                     {"EROFS", EROFS},   {"EACCES", EACCES}, {"EPERM", EPERM},
                                     {"EDQUOT", EDQUOT}, {"ENOENT", ENOENT}, {"EMFILE", EMFILE}};

bool ParseSetting(const std::string& item, FaultSwitch* s) {
  if (item == "count" || item == "trace") {
    (item == "count" ? s->report_counts : s->trace) = true;
    return true;
  }
  const std::size_t c1 = item.find(':');
  const std::size_t c2 = c1 == std::string::npos ? c1 : item.find(':', c1 + 1);
  if (c2 == std::string::npos) return false;
  const std::string kind = item.substr(0, c1);
  std::string count = item.substr(c1 + 1, c2 - c1 - 1);
  const std::string what = item.substr(c2 + 1);
  Fault f{};
  int k = 0;
  while (k < kKinds && kind != kKindNames[k]) ++k;
  if (k == kKinds) return false;
  f.kind = static_cast<Call>(k);
  if (!count.empty() && count.back() == '+') {
    f.onwards = true;
    count.pop_back();
  }
  char* end = nullptr;
  f.n = std::strtol(count.c_str(), &end, 10);
  if (count.empty() || *end != 0 || f.n < 1) return false;
  if (what == "KILL") {
    f.kill = true;
  } else {
    for (const ErrnoName& e : kErrnoNames)
      if (what == e.name) f.err = e.value;
    if (f.err == 0) {
      const long v = std::strtol(what.c_str(), &end, 10);
      if (what.empty() || *end != 0 || v <= 0) return false;
      f.err = static_cast<int>(v);
    }
  }
  s->faults.push_back(f);
  return true;
}

bool Parse(const std::string& text, FaultSwitch* s) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    if (!item.empty() && !ParseSetting(item, s)) return false;
    start = comma + 1;
  }
  return true;
}

// What is remembered for SyncWritten.
struct Tracked {
  bool known = false;
  bool dirty = false;
  std::string name;  // as opened
  std::string abs;   // absolute, for reopening after the directory changed
};

struct Written {
  std::vector<Tracked> open;                  // by descriptor
  std::map<std::string, std::string> closed;  // absolute path -> name, closed since written
  std::set<std::string> dirs;                 // directories whose entries changed
};

// The file calls' state, one record: the fault switch and the files written.
// Threads that write files of their own beside the program's thread (an
// index build's sorts) share it: every look at it holds the lock, and only
// SyncWritten, which the program's thread makes once the others are done,
// holds it across calls that wait for the disk.
struct FileCalls {
  FaultSwitch faults;
  Written written;
  std::recursive_mutex lock;
};

void ReportCounts();

FileCalls& Calls() {
  static FileCalls* calls = [] {
    auto* c = new FileCalls;  // never destroyed: used by exit paths
    signal(SIGXFSZ, SIG_IGN);
    if (const std::string v = GetEnv("DWX_FAULT"); !Parse(v, &c->faults)) {
      std::fprintf(stderr, "DWX_FAULT not understood: %s\n", v.c_str());
      c->faults = FaultSwitch{};
    }
    std::atexit(ReportCounts);
    return c;
  }();
  return *calls;
}

FaultSwitch& Faults() {
  return Calls().faults;
}

std::unique_lock<std::recursive_mutex> Hold() {
  return std::unique_lock<std::recursive_mutex>(Calls().lock);
}

Written& W() {
  return Calls().written;
}

// At start-up, before the first file is touched.
[[maybe_unused]] const bool kReadAtStartUp = (Calls(), true);

void ReportCounts() {
  const FaultSwitch& s = Faults();
  if (!s.report_counts) return;
  std::fprintf(stderr, "host calls:");
  for (int k = 0; k < kKinds; ++k) std::fprintf(stderr, " %s=%ld", kKindNames[k], s.counts[k]);
  std::fprintf(stderr, "\n");
}

const std::string& NameOf(int fd);

// Counts the call; true (errno set) when the fault switch fails it. `what`
// names the file for the trace.
bool Injected(Call kind, const std::string& what) {
  const auto held = Hold();
  FaultSwitch& s = Faults();
  const long n = ++s.counts[static_cast<int>(kind)];
  if (s.trace)
    std::fprintf(stderr, "host: %s %ld %s\n", kKindNames[static_cast<int>(kind)], n, what.c_str());
  for (const Fault& f : s.faults) {
    if (f.kind != kind || !(n == f.n || (f.onwards && n > f.n))) continue;
    if (f.kill) kill(getpid(), SIGKILL);
    errno = f.err;
    return true;
  }
  return false;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string DirOf(const std::string& abs) {
  const std::size_t slash = abs.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : abs.substr(0, slash);
}

Tracked* TrackedFd(int fd) {
  Written& w = W();
  if (fd < 0 || static_cast<std::size_t>(fd) >= w.open.size() || !w.open[fd].known) return nullptr;
  return &w.open[fd];
}

const std::string& NameOf(int fd) {
  static const std::string unknown = "?";
  const Tracked* t = TrackedFd(fd);
  return t != nullptr ? t->name : unknown;
}

bool Injected(Call kind, int fd) {
  static const std::string untraced;
  const auto held = Hold();
  return Injected(kind, Faults().trace ? NameOf(fd) : untraced);
}

void MarkDirty(int fd) {
  const auto held = Hold();
  if (Tracked* t = TrackedFd(fd)) t->dirty = true;
}

// fsync of a path that is not open here; a file erased meanwhile needs none.
bool SyncPath(const std::string& abs, bool directory) {
  const int fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return errno == ENOENT;
  bool ok = !Injected(Call::kSync, abs) && (fsync(fd) == 0 || (directory && errno == EINVAL));
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

}  // namespace

int Open(const std::string& path, int flags, mode_t mode) {
  const bool creating = (flags & O_CREAT) != 0;
  if (Injected(creating ? Call::kCreate : Call::kOpen, path)) return -1;
  // A file created anew is a new file of its own directory: an entry of that
  // name that leads elsewhere (a link, a hard link, a pipe) is not written
  // through, and a link that could not be removed makes the open fail.
  const bool fresh = creating && (flags & O_TRUNC) != 0;
  if (fresh) MakeWayForNewFile(path);
  // An existing file opened as data must be a file: a pipe or a device in
  // its place is refused at once (opened without waiting), never read from
  // for ever.
  const int nonblock = creating ? 0 : O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | nonblock | (fresh ? O_NOFOLLOW : 0), mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (!creating) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int why = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      ::close(fd);
      errno = why;
      return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  const auto held = Hold();
  Written& w = W();
  if (static_cast<std::size_t>(fd) >= w.open.size()) w.open.resize(fd + 1);
  Tracked& t = w.open[fd];
  t = Tracked{};
  t.known = true;
  t.name = path;
  if ((flags & O_ACCMODE) != O_RDONLY) {
    t.abs = Absolute(path);
    if (creating) w.dirs.insert(DirOf(t.abs));
    t.dirty = (flags & O_TRUNC) != 0;
  }
  return fd;
}

int64_t ReadAt(int fd, void* data, std::size_t n, int64_t at) {
  if (Injected(Call::kRead, fd)) return -1;
  char* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<int64_t>(got);
}

namespace {

// Writes all n bytes at `at`, or at the file position when `at` is
// kAtPosition; a write that makes no progress fails with ENOSPC. Only
// write(2) and pwrite(2) run, so the signal handler's write uses it too.
constexpr int64_t kAtPosition = -1;
bool WriteAll(int fd, const void* data, std::size_t n, int64_t at) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w =
        at == kAtPosition ? ::write(fd, p, n) : pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    if (at != kAtPosition) at += w;
  }
  return true;
}

}  // namespace

bool WriteAt(int fd, const void* data, std::size_t n, int64_t at) {
  if (Injected(Call::kWrite, fd)) return false;
  MarkDirty(fd);
  return WriteAll(fd, data, n, at);
}

bool Write(int fd, const void* data, std::size_t n) {
  if (Injected(Call::kWrite, fd)) return false;
  MarkDirty(fd);
  return WriteAll(fd, data, n, kAtPosition);
}

bool Truncate(int fd, int64_t length) {
  if (Injected(Call::kTruncate, fd)) return false;
  MarkDirty(fd);
  return ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool Sync(int fd) {
  if (Injected(Call::kSync, fd)) return false;
  if (fdatasync(fd) != 0) return false;
  const auto held = Hold();
  if (Tracked* t = TrackedFd(fd)) t->dirty = false;
  return true;
}

bool Close(int fd) {
  const bool injected = Injected(Call::kClose, fd);
  {
    const auto held = Hold();
    if (Tracked* t = TrackedFd(fd)) {
      if (t->dirty) W().closed[t->abs] = t->name;
      *t = Tracked{};
    }
  }
  const int err = errno;
  // The descriptor is released even when the close reports an error.
  const bool ok = ::close(fd) == 0;
  if (injected) {
    errno = err;
    return false;
  }
  return ok;
}

bool Rename(const std::string& from, const std::string& to) {
  if (Injected(Call::kRename, from)) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  const auto held = Hold();
  Written& w = W();
  const std::string a = Absolute(from), b = Absolute(to);
  if (auto it = w.closed.find(a); it != w.closed.end()) {
    w.closed.erase(it);
    w.closed[b] = to;
  }
  for (Tracked& t : w.open)
    if (t.known && t.abs == a) t.abs = b;
  w.dirs.insert(DirOf(a));
  w.dirs.insert(DirOf(b));
  return true;
}

bool Erase(const std::string& path) {
  if (Injected(Call::kErase, path)) return false;
  if (::unlink(path.c_str()) != 0) return false;
  const auto held = Hold();
  Written& w = W();
  const std::string a = Absolute(path);
  w.closed.erase(a);
  w.dirs.insert(DirOf(a));
  return true;
}

bool SyncWritten(std::string* failed) {
  const auto held = Hold();
  Written& w = W();
  for (std::size_t fd = 0; fd < w.open.size(); ++fd) {
    Tracked& t = w.open[fd];
    if (!t.known || !t.dirty) continue;
    if (!Sync(static_cast<int>(fd))) {
      *failed = t.name;
      return false;
    }
  }
  for (auto it = w.closed.begin(); it != w.closed.end();) {
    if (!SyncPath(it->first, false)) {
      *failed = it->second;
      return false;
    }
    it = w.closed.erase(it);
  }
  for (auto it = w.dirs.begin(); it != w.dirs.end();) {
    if (!SyncPath(*it, true)) {
      *failed = *it;
      return false;
    }
    it = w.dirs.erase(it);
  }
  return true;
}

bool WriteAtFromSignal(int fd, const void* data, std::size_t n, int64_t at) {
  return WriteAll(fd, data, n, at);
}

void MessageFromSignal(const char* a, const char* b, const char* c) {
  for (const char* s : {a, b, c}) {
    std::size_t n = std::strlen(s);
    while (n > 0) {
      const ssize_t w = ::write(STDERR_FILENO, s, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      s += w;
      n -= static_cast<std::size_t>(w);
    }
  }
}

bool SetFaults(const std::string& text) {
  FaultSwitch fresh;
  const bool ok = Parse(text, &fresh);
  const auto held = Hold();
  Faults() = ok ? fresh : FaultSwitch{};
  return ok;
}

long CallCount(Call kind) {
  const auto held = Hold();
  return Faults().counts[static_cast<int>(kind)];
}

bool CallsWatched() {
  const auto held = Hold();
  const FaultSwitch& s = Faults();
  return !s.faults.empty() || s.report_counts || s.trace;
}

}  // namespace dwx::hostio
