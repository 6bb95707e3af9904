// Helpers shared by the fuzz targets: a private working directory, whole-file
// reads and writes, the bundled sample data, and the seed corpus each target
// writes on request.
//
// Each target calls Initialize from LLVMFuzzerInitialize and keeps an
// InWorkDir alive while it works with files.
//
// Seeds: run a target with DWX_FUZZ_SEEDS=DIR and it writes its seed corpus
// into DIR (created when missing) and exits, without fuzzing. The seeds are
// made from the sample data and from small texts in the target itself, so
// that no binary file has to be kept beside the sources.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef DWX_SOURCE_DIR
#error "the fuzz targets are built with DWX_SOURCE_DIR (fuzz/CMakeLists.txt)"
#endif

namespace dwx::fuzz {

// The directory the fuzzer was started in; libFuzzer reads and writes its
// corpus and artifacts there, by the names it was given.
inline const std::string& StartDir() {
  static const std::string* dir = [] {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) std::abort();
    auto* d = new std::string(cwd);
    std::free(cwd);
    return d;
  }();
  return *dir;
}

// A fresh directory for the target's files, the same one for the whole
// process, removed at exit; in memory (/dev/shm) where there is one, since
// every input rewrites a file and a disk file system turns that into block
// writes.
inline const std::string& WorkDir(const char* name) {
  // Never destroyed: the exit handler that removes it runs after the statics' destructors.
  static const std::string* dir = [name] {
    struct stat st;
    const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    auto* d = new std::string(std::string(base) + "/dwx-" + name + "-XXXXXX");
    if (mkdtemp(d->data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(WorkDir(nullptr), ignored);
    });
    return d;
  }();
  return *dir;
}

// While alive, the work directory is the current directory (the programs'
// files are named relative to it); afterwards libFuzzer's own directory is
// current again.
class InWorkDir {
 public:
  explicit InWorkDir(const char* name) {
    StartDir();
    if (chdir(WorkDir(name).c_str()) != 0) std::abort();
  }
  ~InWorkDir() {
    if (chdir(StartDir().c_str()) != 0) std::abort();
  }
  InWorkDir(const InWorkDir&) = delete;
  InWorkDir& operator=(const InWorkDir&) = delete;
};

inline void WriteBytes(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  WriteBytes(path, bytes.data(), bytes.size());
}

// The whole file; "" when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// A file of the source tree, e.g. "data/old-sample/MEMBRSHP.DBF".
inline std::string SourceFile(const std::string& relative) {
  return std::string(DWX_SOURCE_DIR) + "/" + relative;
}

// The first `records` rows of a dBASE III table, with the header's record
// count set to match: a smaller seed of the same layout.
inline std::string FirstRows(const std::string& table, long records) {
  if (table.size() < 12) return table;
  const auto u8 = [&table](std::size_t i) { return static_cast<unsigned char>(table[i]); };
  const std::size_t header = u8(8) | u8(9) << 8;
  const std::size_t row = u8(10) | u8(11) << 8;
  std::string out = table.substr(0, header + row * static_cast<std::size_t>(records));
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((records >> (8 * i)) & 0xFF);
  return out + '\x1A';
}

// For LLVMFuzzerInitialize. Writes the seeds through `write(dir)` and exits
// when DWX_FUZZ_SEEDS is set. Otherwise gives libFuzzer an absolute
// -artifact_prefix when it has none: a crash is written while the work
// directory is current, and must land where the fuzzer was started.
inline void Initialize(int* argc, char*** argv, void (*write)(const std::string& dir)) {
  StartDir();
  if (const char* dir = std::getenv("DWX_FUZZ_SEEDS"); dir != nullptr && *dir != '\0') {
    const std::string path = dir;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      mkdir(path.substr(0, slash).c_str(), 0755);
      if (slash == std::string::npos) break;
    }
    // Absolute, since a seed writer changes the current directory.
    char* full = realpath(dir, nullptr);
    if (full == nullptr) std::abort();
    const std::string target = full;
    std::free(full);
    write(target);
    std::exit(0);
  }
  // The flags naming where crashes go, made absolute; the prefix added when missing.
  static std::vector<std::string> kept;
  static std::vector<char*> args;
  bool has_prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      const std::size_t n = std::string(flag).size();
      if (arg.rfind(flag, 0) != 0) continue;
      if (flag[1] == 'a') has_prefix = true;
      if (arg.size() > n && arg[n] != '/') arg = flag + StartDir() + "/" + arg.substr(n);
    }
    kept.push_back(arg);
  }
  if (!has_prefix) kept.push_back("-artifact_prefix=" + StartDir() + "/");
  for (std::string& arg : kept) args.push_back(arg.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(kept.size());
  *argv = args.data();
}

}  // namespace dwx::fuzz
