// DOS names on the host: drives, "\" separators and case-insensitive lookup.
#include "toolkit/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/host_io.h"
#include "toolkit/strings.h"
#include "toolkit/table_internal.h"

namespace dwx {
namespace {

// Turns DOS-style names into host paths and back, and builds the file operations on that. HostPath
// walks a name one component at a time and lets MatchEntry pick the real spelling from the
// directory; DosName goes the other way, comparing a path with each mapped drive's directory.
// Erasing, renaming, copying and searching resolve their names through HostPath first, where an
// empty result means a drive without a directory. Descriptors are opened and closed through
// hostio, which counts the calls. No state is kept here apart from the process's current
// directory.
char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only the letters a to z are folded. Bytes of accented or multi-byte characters must be equal, so
// two spellings of an umlaut in different case do not match.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// A directory that cannot be opened gives an empty list, the same answer as an empty directory.
// Sorting replaces the arbitrary order of readdir, so MatchEntry picks the same entry each time
// when several differ only in case.
std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The entry of `dir` spelled like `name`: the exact spelling first, then the
// first (in name order) that differs only in case; `name` itself when none.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  std::string exact = (dir.empty() ? "" : dir + "/") + name;
  struct stat st {};
  // lstat looks at the entry itself, so a link that leads nowhere still counts as present. A hit
  // here also saves reading the whole directory.
  if (lstat(exact.c_str(), &st) == 0) return name;
  for (const std::string& n : ListDir(dir))
    if (SameName(n, name)) return n;
  return name;
}

// Blanks around the name and its case do not matter, so " prn: " is the printer. Other ports, such
// as LPT2, are taken as file names.
bool PrinterName(const std::string& n) {
  std::string u = Upper(Trim(n));
  return u == "PRN" || u == "PRN:" || u == "LPT1" || u == "LPT1:";
}

// DOS wildcards: "*" any run, "?" one character; "*.*" also matches names without a dot.
bool WildMatch(const char* p, const char* s) {
  if (*p == 0) return *s == 0;
  if (*p == '*') {
    // This applies to whatever remains of the pattern, so "AB*.*" matches "ABC" once "AB" has been
    // consumed.
    if (p[1] == '.' && p[2] == '*' && p[3] == 0) return true;
    // Tries the rest of the pattern on each tail of the name, the empty one included, so "*" can
    // stand for nothing. The end test must follow the attempt, or a final "*" would fail.
    for (const char* t = s;; ++t) {
      if (WildMatch(p + 1, t)) return true;
      if (*t == 0) return false;
    }
  }
  if (*s == 0) return *p == '.' && p[1] == '*' && p[2] == 0;  // "NAME.*" matches "NAME"
  if (*p == '?' || UpperAscii(*p) == UpperAscii(*s)) return WildMatch(p + 1, s + 1);
  return false;
}

// An absolute path without "." components and repeated separators; ".."
// takes back the component before it (none at the root).
std::string Lexical(const std::string& abs) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // The bound includes abs.size() so that the last component is handled like the others; after a
  // trailing "/" it is empty and is dropped. "/a/./b//../c" leaves a and c, giving "/a/c".
  while (pos <= abs.size()) {
    std::size_t slash = abs.find('/', pos);
    if (slash == std::string::npos) slash = abs.size();
    std::string comp = abs.substr(pos, slash - pos);
    pos = slash + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(comp);
    }
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The path with every link and ".." resolved, as the host reaches it; for a
// path that does not exist, its resolved directory and its last component;
// the lexical form when not even the directory exists.
std::string Physical(const std::string& abs) {
  // Given a null buffer, realpath allocates the result, which must be released with free.
  if (char* r = realpath(abs.c_str(), nullptr)) {
    std::string out = r;
    std::free(r);
    return out;
  }
  const std::string lex = Lexical(abs);
  // Lexical's result starts with "/", so a slash is found. If /link leads to /data,
  // "/link/new.dbf" becomes "/data/new.dbf" even before new.dbf exists.
  const std::size_t slash = lex.find_last_of('/');
  const std::string dir = slash == 0 ? "/" : lex.substr(0, slash);
  if (char* r = realpath(dir.c_str(), nullptr)) {
    std::string out = r;
    std::free(r);
    return (out == "/" ? "" : out) + lex.substr(slash);
  }
  return lex;
}

// The rest of `path` below `root` ("" for the root itself); false when the
// path is not inside it. Both absolute and normalised.
bool Below(const std::string& path, const std::string& root, std::string* rest) {
  // The root needs its own case: the general test below looks for a separator after the root's
  // name, and "/" already ends in it.
  if (root == "/") {
    *rest = path.substr(1);
    return true;
  }
  if (path == root) {
    rest->clear();
    return true;
  }
  // The separator check keeps a longer sibling out: "/srv/dos2/x" begins with "/srv/dos" but is
  // not below it.
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/') {
    *rest = path.substr(root.size() + 1);
    return true;
  }
  return false;
}

// stat follows links, so the answer describes the target. A drive without a directory and a
// missing file both give false.
bool StatPath(const std::string& name, struct stat* st) {
  std::string p = HostPath(name);
  return !p.empty() && stat(p.c_str(), st) == 0;
}

// Copies from the current position of `in` to the end. Both descriptors stay open for the caller,
// and false does not tell a read failure from a write failure.
bool CopyBytes(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    // A signal that interrupts the read before any data arrives is no error, so the read is
    // repeated.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    if (!hostio::Write(out, buf, static_cast<std::size_t>(r))) return false;
  }
}

// Sends the rest of `in` to the printer and leaves `in` open; CopyFile closes it.
bool PrintFile(const std::string& from, int in) {
  std::string prn = GetEnv("DWX_PRN");
  if (!prn.empty()) {
    // Without O_TRUNC, hostio::Open does not clear away an existing entry, so a device or link
    // named by DWX_PRN is written through. O_APPEND puts each print after the one before.
    int out = hostio::Open(prn, O_WRONLY | O_CREAT | O_APPEND);
    if (out < 0) return Fail(kErrWriteFault, "Printer not ready: " + prn + " [CopyFile]");
    bool ok = CopyBytes(in, out);
    // Close may be the first call to report a failed write, so its result counts towards success.
    if (!hostio::Close(out)) ok = false;
    if (!ok) return Fail(kErrWriteFault, "Printer write error: " + prn + " [CopyFile]");
    return true;
  }
  // popen starts a shell, so a missing lp command does not show here but as a non-zero status from
  // pclose.
  FILE* lp = popen("lp -s 2>/dev/null", "w");
  if (lp == nullptr) return Fail(kErrWriteFault, "Printer not ready: PRN [CopyFile]");
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    if (std::fwrite(buf, 1, static_cast<std::size_t>(r), lp) != static_cast<std::size_t>(r)) {
      ok = false;
      break;
    }
  }
  // Runs after a failed copy too, since it releases the stream and waits for the command. It also
  // flushes what fwrite still buffers, so success is known only now.
  int status = pclose(lp);
  if (!ok || status != 0)
    return Fail(kErrWriteFault, "Printer not ready: " + from + " -> PRN [CopyFile]");
  return true;
}

}  // namespace

std::string HostPath(const std::string& name) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  std::string base;  // "" relative to the current directory
  // Below a drive's root, as on DOS, ".." never climbs above it: a DOS name
  // on a drive stays inside that drive's directory.
  bool on_drive = false;
  int depth = 0;
  if (n.size() >= 2 && n[1] == ':' &&
      ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'))) {
    // The drive's directory becomes the base and the rest is looked up below it. With C: at
    // /srv/dos holding DWX, "c:\dwx\new.dbf" becomes "/srv/dos/DWX/new.dbf" if new.dbf does not
    // exist.
    std::string root = DriveRoot(n[0]);
    if (root.empty()) return "";
    on_drive = true;
    base = root;
    // The separators after the colon are dropped next, so "C:X" and "C:\X" mean the same: there is
    // no current directory per drive.
    n = n.substr(2);
    while (!n.empty() && n[0] == '/') n.erase(0, 1);
    if (base.size() > 1 && base.back() == '/') base.pop_back();
  } else if (!n.empty() && n[0] == '/') {
    base = "/";
    n.erase(0, 1);
  }
  std::string path = base;
  bool resolving = true;
  std::size_t pos = 0;
  while (pos <= n.size()) {
    std::size_t slash = n.find('/', pos);
    std::string comp = n.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    // After the last component, pos goes one past n.size(), which is what ends the loop.
    pos = slash == std::string::npos ? n.size() + 1 : slash + 1;
    if (comp.empty()) continue;
    // `depth` counts the named components below the drive's root. In "C:\..\A\..\B" the first ".."
    // is dropped at depth 0, while the second follows A and is kept, giving A/../B below the root.
    if (on_drive && comp == "..") {
      if (depth == 0) continue;
      --depth;
    } else if (comp != ".") {
      ++depth;
    }
    if (resolving && comp != "." && comp != "..") {
      std::string found = MatchEntry(path, comp);
      std::string probe = (path.empty() ? "" : (path == "/" ? "/" : path + "/")) + found;
      struct stat st {};
      // Once a component is missing there is no directory to search below it, so the remaining
      // components keep the spelling they were given.
      if (lstat(probe.c_str(), &st) != 0) resolving = false;
      comp = found;
    }
    if (path.empty()) {
      path = comp;
    } else if (path == "/") {
      path += comp;
    } else {
      path += "/" + comp;
    }
  }
  // An empty name, or one made of nothing but a relative path without components, means the
  // current directory. It must not come back empty, as that marks an unmapped drive.
  if (path.empty()) path = ".";
  return path;
}

std::string DosName(const std::string& host_path) {
  // Relative paths are returned unchanged, as only an absolute path can be placed inside a drive's
  // directory.
  if (host_path.empty() || host_path[0] != '/') return host_path;
  // Spelled as given while that is how the host reaches it too; after a ".."
  // (which may climb out of a linked directory) as the host resolves it.
  const bool climbs = ("/" + host_path + "/").find("/../") != std::string::npos;
  const std::string path = climbs ? Physical(host_path) : Lexical(host_path);
  const std::string physical = climbs ? path : Physical(host_path);
  char best = 0;
  std::string best_rest;
  for (char d = 'A'; d <= 'Z'; ++d) {
    std::string root = DriveRoot(d);
    if (root.empty()) continue;
    // A drive may be mapped to a relative directory; it is taken from the current directory
    // because Below compares absolute paths.
    if (root[0] != '/') root = CurrentDir() + "/" + root;
    std::string rest;
    // Three comparisons let links on either side match: the path as spelled against the root as
    // spelled, then against the resolved root, and finally both resolved.
    if (!Below(path, Lexical(root), &rest) && !Below(path, Physical(root), &rest) &&
        !Below(physical, Physical(root), &rest))
      continue;
    const auto depth = [](const std::string& r) {
      return r.empty() ? 0 : 1 + std::count(r.begin(), r.end(), '/');
    };
    // The fewest remaining components win: with C: at /srv and D: at /srv/dos, "/srv/dos/A" is
    // depth 2 on C: and 1 on D:, so D: is chosen. The strict comparison leaves a tie with the
    // earlier letter.
    if (best == 0 || depth(rest) < depth(best_rest)) {
      best = d;
      best_rest = rest;
    }
  }
  // A host name with a backslash in it has no DOS form that leads back to it.
  if (best == 0 || best_rest.find('\\') != std::string::npos) return host_path;
  std::replace(best_rest.begin(), best_rest.end(), '/', '\\');
  return std::string(1, best) + ":\\" + best_rest;
}

// Looks only at the spelling; whether the drive is mapped is DriveExists' question.
char DriveOf(const std::string& name) {
  if (name.size() < 2 || name[1] != ':') return 0;
  const char d = UpperAscii(name[0]);
  return d >= 'A' && d <= 'Z' ? d : 0;
}

bool DriveExists(char drive) {
  drive = UpperAscii(drive);
  return drive >= 'A' && drive <= 'Z' && !DriveRoot(drive).empty();
}

void MakeWayForNewFile(const std::string& host_path) {
  struct stat st {};
  // lstat sees a link itself rather than its target, so a link to nothing is found and removed
  // too.
  if (host_path.empty() || lstat(host_path.c_str(), &st) != 0) return;
  // A failure to remove is left to the creation, which then reports it.
  const bool shared = S_ISREG(st.st_mode) && st.st_nlink > 1;
  if (S_ISLNK(st.st_mode) || shared || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    unlink(host_path.c_str());
}

bool FileExists(const std::string& name) {
  struct stat st {};
  // The Trim test refuses a name of blanks only, even if the host has a file called that.
  return !Trim(name).empty() && StatPath(name, &st) && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& name) {
  struct stat st {};
  return StatPath(name, &st) && S_ISDIR(st.st_mode);
}

bool EraseFile(const std::string& name) {
  std::string p = HostPath(name);
  struct stat st {};
  // stat follows links, so a link to nothing is reported as not found. A link to a file passes,
  // and hostio::Erase then removes the link, not its target.
  if (p.empty() || stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return Fail(kErrFileNotFound, "File not found: " + name + " [EraseFile]");
  if (!hostio::Erase(p))
    return Fail(kErrAccessDenied, "File access denied: " + name + " [EraseFile]");
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  std::string src = HostPath(from);
  struct stat st {};
  if (src.empty() || stat(src.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return Fail(kErrFileNotFound, "File not found: " + from + " [RenameFile]");
  std::string dst = HostPath(to);
  if (dst.empty()) return Fail(kErrPathNotFound, "Path not found: " + to + " [RenameFile]");
  struct stat dt {};
  // rename(2) would silently replace an existing file, so a target that exists under another path
  // is refused first.
  if (stat(dst.c_str(), &dt) == 0 && dst != src)
    return Fail(kErrAccessDenied, "File already exists: " + to + " [RenameFile]");
  if (!hostio::Rename(src, dst))
    return Fail(kErrAccessDenied, "File access denied: " + to + " [RenameFile]");
  return true;
}

bool CopyFile(const std::string& from, const std::string& to) {
  // Comes before either file is opened, so a failure here leaves the target untouched.
  if (!FlushTables("CopyFile")) return false;
  std::string src = HostPath(from);
  // Opened without O_CREAT, hostio::Open accepts only regular files, so a directory or pipe as
  // source ends up as "File not found".
  int in = src.empty() ? -1 : hostio::Open(src, O_RDONLY);
  if (in < 0) return Fail(kErrFileNotFound, "File not found: " + from + " [CopyFile]");
  bool ok;
  if (PrinterName(to)) {
    ok = PrintFile(from, in);
  } else {
    std::string dst = HostPath(to);
    // O_CREAT with O_TRUNC makes hostio::Open remove a link or shared file of that name first, so
    // the copy becomes a new file.
    int out = dst.empty() ? -1 : hostio::Open(dst, O_WRONLY | O_CREAT | O_TRUNC);
    if (out < 0) {
      // From here on each way out must close `in`; the early returns do it themselves.
      hostio::Close(in);
      return Fail(kErrAccessDenied, "Cannot create file: " + to + " [CopyFile]");
    }
    ok = CopyBytes(in, out);
    if (!hostio::Close(out)) ok = false;
    if (!ok) {
      hostio::Close(in);
      return Fail(kErrWriteFault, "Disk write error: " + to + " [CopyFile]");
    }
  }
  hostio::Close(in);
  return ok;
}

std::string CurrentDir() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return "";
  return buf;
}

// "X:" leads to the drive's root directory. Failure is only returned, without a call to Fail.
bool ChangeDir(const std::string& path) {
  std::string p = HostPath(Trim(path));
  if (p.empty()) return false;
  return chdir(p.c_str()) == 0;
}

std::vector<DirEntry> FindFiles(const std::string& pattern) {
  std::string pat = pattern;
  std::replace(pat.begin(), pat.end(), '\\', '/');
  std::string dir, mask = pat;
  std::size_t slash = pat.find_last_of('/');
  if (slash != std::string::npos) {
    dir = pat.substr(0, slash + 1);
    mask = pat.substr(slash + 1);
  } else if (pat.size() >= 2 && pat[1] == ':') {
    dir = pat.substr(0, 2);
    mask = pat.substr(2);
  }
  if (mask.empty()) mask = "*.*";
  std::string host_dir = dir.empty() ? "." : HostPath(dir);
  std::vector<DirEntry> out;
  if (host_dir.empty()) return out;
  // Resolved once before the loop, as the yardstick for every link found in the directory.
  const std::string dir_physical =
      Physical(host_dir[0] == '/' ? host_dir : CurrentDir() + "/" + host_dir);
  for (const std::string& n : ListDir(host_dir)) {
    if (!WildMatch(mask.c_str(), n.c_str())) continue;
    std::string full = host_dir + "/" + n;
    struct stat lst {};
    // An entry that disappeared since the directory was read is left out.
    if (lstat(full.c_str(), &lst) != 0) continue;
    DirEntry entry{n, S_ISDIR(lst.st_mode), static_cast<int64_t>(lst.st_size)};
    if (S_ISLNK(lst.st_mode)) {
      struct stat st {};
      std::string rest;
      // A link counts as local when its resolved target lies in or below the searched directory;
      // the entry then shows the target's type and size. Otherwise the flag is set and neither is
      // revealed.
      if (stat(full.c_str(), &st) != 0 ||
          !Below(Physical(full[0] == '/' ? full : CurrentDir() + "/" + full), dir_physical,
                 &rest)) {
        entry.link_elsewhere = true;
        entry.directory = false;
        entry.size = 0;
      } else {
        entry.directory = S_ISDIR(st.st_mode);
        entry.size = static_cast<int64_t>(st.st_size);
        entry.special = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
      }
    } else {
      entry.special = !S_ISDIR(lst.st_mode) && !S_ISREG(lst.st_mode);
    }
    out.push_back(entry);
  }
  // Names equal apart from case keep the order of ListDir, because the sort is stable.
  std::stable_sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    return Upper(a.name) < Upper(b.name);
  });
  return out;
}

}  // namespace dwx
