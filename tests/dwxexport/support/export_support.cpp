/*
 * Runs programs as child processes and edits stored table files byte by byte for the export tests.
 * The first request for a sample database runs convert in a temporary directory; later requests
 * copy that one result, so tests can damage their copies freely. Every program goes through one
 * fork-and-exec routine that collects output in temporary files and reads it once the child has
 * ended. The edits read a whole table, find the place from its own header, and write the file back
 * at the same length.
 */
#include "dwxexport/support/export_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dwx::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, without an error.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `argv` in `cwd` with `env` added, its output kept; files it writes
// may grow to `file_limit` bytes (a full disk for the program: writes beyond
// fail with EFBIG).
ProgramRun Run(const std::vector<std::string>& argv, const fs::path& cwd,
               const std::vector<std::pair<std::string, std::string>>& env = {},
               long file_limit = -1) {
  // mkstemp writes the chosen name over the X's, so these must be writable arrays and not pointers
  // to literals.
  char out_name[] = "/tmp/dwx-export-out-XXXXXX";
  char err_name[] = "/tmp/dwx-export-err-XXXXXX";
  const int out = mkstemp(out_name);
  const int err = mkstemp(err_name);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves by _exit, so it never runs the parent's static destructors, one of which
    // deletes the shared sample.
    if (chdir(cwd.c_str()) != 0) _exit(120);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (file_limit >= 0) {
      // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG instead;
      // both this setting and the limit survive execv.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(file_limit), static_cast<rlim_t>(file_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails.
    _exit(121);
  }
  int status = 0;
  // Output goes to files, not pipes, so waiting before reading cannot block on a full pipe.
  waitpid(pid, &status, 0);
  close(out);
  close(err);
  ProgramRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadAll(out_name);
  r.err = ReadAll(err_name);
  unlink(out_name);
  unlink(err_name);
  return r;
}

// The sample converted once, in a directory removed when the program ends.
class SampleDatabase {
 public:
  SampleDatabase() {
    char name[] = "/tmp/dwx-export-sample-XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = name;
    fs::create_directories(root_ / "DWXO20");
    fs::copy_file(fs::path(DWX_SOURCE_DIR) / "data" / "REPORTS.DWX",
                  root_ / "DWXO20" / "REPORTS.DWX");
    fs::copy(fs::path(DWX_SOURCE_DIR) / "data" / "old-sample", root_ / "DWX");
    // The path of the old data, the unknown code box, the problem list,
    // the viewer and no printing.
    const ProgramRun r = Run({std::string(DWX_BINARY_DIR) + "/convert/convert"}, root_ / "DWXO20",
                             {{"DWX_KEYS", "c:\\dwx<Enter>  <Esc>N"},
                              {"DWX_CLOCK", "2026-03-10 09:00:00"},
                              {"DWX_DRIVE_C", root_.string()},
                              {"DWX_FILES", "255"},
                              {"DWX_SCREEN_DUMP", "/dev/null"}});
    if (r.code != 0) throw std::runtime_error("convert failed: " + r.err);
  }
  // The error_code form keeps a failed removal from throwing out of the destructor.
  ~SampleDatabase() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path dir() const { return root_ / "DWXO20"; }

 private:
  fs::path root_;
};

struct FieldAt {
  long offset;  // of the field in record 1
  int width;
  long row_length;
};

// Reads a little-endian number of up to four bytes from the highest down: bytes 61 02 hex give
// 0x0261, or 609. The cast stops bytes above 127 from being sign-extended.
uint32_t Le(const std::string& b, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// Where `field` sits in the stored rows, from the table's own header.
FieldAt Locate(const std::string& table, const std::string& field) {
  const long header = Le(table, 8, 2);
  const long row = Le(table, 10, 2);
  // Byte 0 of a row is the deletion mark, so fields start at 1.
  long offset = 1;
  // Field descriptors are 32 bytes each, from byte 32 until a byte 13. With a 97-byte header and a
  // first field 7 wide, the second field of record 1 lies at 97 + 8 = 105.
  for (std::size_t at = 32; at + 32 <= table.size() && table[at] != 13; at += 32) {
    const std::string name = table.substr(at, 11).c_str();
    const int width = static_cast<uint8_t>(table[at + 16]);
    if (name == field) return {header + offset, width, row};
    offset += width;
  }
  throw std::runtime_error("no field " + field);
}

}  // namespace

void CopySampleDatabase(const fs::path& dir) {
  // Built on the first call and destroyed at program exit; if the conversion throws, the next call
  // tries again.
  static const SampleDatabase sample;
  fs::create_directories(dir);
  fs::copy(sample.dir(), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

ProgramRun RunExport(const std::vector<std::string>& args, const fs::path& cwd, long file_limit) {
  std::vector<std::string> argv = {std::string(DWX_BINARY_DIR) + "/dwxexport/dwxexport"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, cwd, {}, file_limit);
}

ProgramRun RunPython(const std::vector<std::string>& args) {
  const char* python = std::getenv("DWX_PYTHON");
  std::vector<std::string> argv = {python && *python ? python : "/usr/bin/python3"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, fs::current_path());
}

// Does not descend: a subdirectory appears by name only, so changes inside it go unseen.
std::map<std::string, std::string> FilesOf(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = e.is_regular_file() ? ReadAll(e.path()) : "(directory)";
  return files;
}

void PlantField(const fs::path& file, long recno, const std::string& field,
                const std::string& bytes) {
  std::string table = ReadAll(file);
  const FieldAt f = Locate(table, field);
  std::string value = bytes.substr(0, static_cast<std::size_t>(f.width));
  value.resize(static_cast<std::size_t>(f.width), ' ');
  // Records count from 1: offset 105 and row length 50 put record 3 at 205. The value has exactly
  // the field's width, so nothing after it moves.
  table.replace(static_cast<std::size_t>(f.offset + (recno - 1) * f.row_length), value.size(),
                value);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << table;
}

void MarkDeleted(const fs::path& file, long recno) {
  std::string table = ReadAll(file);
  const long header = Le(table, 8, 2);
  // The mark is the row's first byte; the row's fields stay as they were.
  table[static_cast<std::size_t>(header + (recno - 1) * Le(table, 10, 2))] = '*';
  std::ofstream(file, std::ios::binary | std::ios::trunc) << table;
}

}  // namespace dwx::test
