/*
 * Runs catalogue code in a forked child or in-process behind a headless screen, and decodes the
 * files it leaves without the engines under test. A child's body calls StartSession first; console
 * lines then pass through the capture hooks into files, and Note adds results of its own. The
 * parent reads them back with ReadLines and ReadNotes after RunChild returns, since memory changed
 * in the child never reaches it. The hooks share the file-level paths and the unfinished line.
 */
#include "catalogue/support/fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "index/index.h"
#include "toolkit/host_testing.h"
#include "toolkit/output.h"
#include "toolkit/screen.h"

namespace dwx::test {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  return fs::exists(path);
}

// A '\r' before the newline stays in the line; a file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string SampleReportsPath() {
  return std::string(DWX_SOURCE_DIR) + "/data/REPORTS.DWX";
}

int RunChild(const std::function<void()>& body) {
  // Text still buffered at the fork would be written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the parent, so stdio is
    // flushed by hand just before.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 11 gives 139.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

namespace {

std::string g_lines_file;
std::string g_window_file;
std::string g_partial;

void SaveWindow() {
  std::ofstream out(g_window_file, std::ios::binary | std::ios::trunc);
  out << static_cast<int>(CellAttr(5, 5)) << "\n";
  for (int row = 4; row <= 21; ++row) {
    std::string text;
    for (int col = 1; col <= 80; ++col) text += static_cast<char>(CellChar(col, row));
    out << text << "\n";
  }
}

// Text without a line end waits in g_partial; it reaches the lines file only with the next
// CaptureWriteLn.
void CaptureWrite(const std::string& text) {
  g_partial += text;
  ConsoleWrite(text);
}

void CaptureWriteLn(const std::string& text) {
  {
    // The inner block closes the file, so the line is written out before the console call; the
    // window is saved after that call to include the new line.
    std::ofstream out(g_lines_file, std::ios::binary | std::ios::app);
    out << g_partial << text << "\n";
  }
  g_partial.clear();
  ConsoleWriteLn(text);
  if (!g_window_file.empty()) SaveWindow();
}

}  // namespace

void StartSession(const Session& s) {
  // Relative paths, the capture files' too, resolve in this directory from here on. Exit code 90
  // reports that it could not be entered.
  if (chdir(s.dir.c_str()) != 0) _exit(90);
  setenv("DWX_KEYS", s.keys.c_str(), 1);
  for (const auto& [name, value] : s.env) setenv(name.c_str(), value.c_str(), 1);
  ReloadHostSettings();
  InitScreen();
  InitIndexEngine();
  g_lines_file = s.lines_file;
  g_window_file = s.window_file;
  // With no lines file the hooks are not installed, so no window is saved either.
  if (!g_lines_file.empty()) SetConsoleSink({CaptureWrite, CaptureWriteLn});
}

void StartHeadlessOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  setenv("DWX_KEYS", "", 1);
  InitScreen();
  InitIndexEngine();
}

void Note(const std::string& file, const std::string& key, const std::string& value) {
  std::ofstream(file, std::ios::binary | std::ios::app) << key << "=" << value << "\n";
}

std::map<std::string, std::string> ReadNotes(const std::string& file) {
  std::map<std::string, std::string> notes;
  for (const std::string& line : ReadLines(file)) {
    // Splits at the first '=', so "a=b=c" gives "b=c" for "a"; a repeated key keeps its last
    // value.
    const auto eq = line.find('=');
    if (eq != std::string::npos) notes[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return notes;
}

namespace {

// The uint8_t casts stop sign extension, and the top byte is widened before its shift to avoid int
// overflow. Bytes 2C 01 00 00 give 300. The caller checks that four bytes exist.
uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
         static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
int U16(const std::string& b, std::size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

}  // namespace

Dbf ReadDbf(const std::string& path) {
  const std::string b = ReadFileBytes(path);
  Dbf d;
  if (b.size() < 32) return d;
  d.version = static_cast<uint8_t>(b[0]);
  d.records = U32(b, 4);
  d.header_length = U16(b, 8);
  d.record_length = U16(b, 10);
  std::size_t at = 32;
  while (at < b.size() && b[at] != '\r' && at + 32 <= b.size()) {
    DbfField f;
    f.raw_name = b.substr(at, 11);
    f.name = f.raw_name.substr(0, f.raw_name.find('\0'));
    f.type = b[at + 11];
    f.width = static_cast<uint8_t>(b[at + 16]);
    f.decimals = static_cast<uint8_t>(b[at + 17]);
    d.fields.push_back(f);
    at += 32;
  }
  // Whatever byte stopped the walk is kept, so a test can see a wrong terminator.
  if (at < b.size()) d.terminator = static_cast<uint8_t>(b[at]);
  for (long r = 0; r < d.records; ++r) {
    const std::size_t start = d.header_length + r * static_cast<std::size_t>(d.record_length);
    // A file cut short yields fewer rows than d.records, which keeps the header's count.
    if (start + d.record_length > b.size()) break;
    d.rows.push_back(b.substr(start, d.record_length));
  }
  return d;
}

Ind ReadInd(const std::string& path) {
  const std::string b = ReadFileBytes(path);
  Ind ind;
  if (b.size() < 21) return ind;
  ind.first = static_cast<int32_t>(U32(b, 2));
  ind.last = static_cast<int32_t>(U32(b, 6));
  ind.key_length = static_cast<uint8_t>(b[10]);
  ind.count = static_cast<int32_t>(U32(b, 13));
  // Node n starts at n * size, the header taking the place of node 0; a key length of 7 gives
  // 28-byte nodes.
  const std::size_t size = ind.key_length + 21;
  if (ind.first <= 0) return ind;
  // In-order walk from node 1 without recursion: left subtrees first.
  auto node = [&](long n, std::size_t off) { return static_cast<int32_t>(U32(b, n * size + off)); };
  std::vector<long> stack;
  long n = 1;
  std::size_t guard = 0;
  while ((n > 0 || !stack.empty()) && guard++ < 10 * b.size()) {
    // A link of zero or below, or one to a node not wholly in the file, ends the descent.
    while (n > 0 && (n + 1) * size <= b.size()) {
      stack.push_back(n);
      n = node(n, 12);
    }
    if (stack.empty()) break;
    n = stack.back();
    stack.pop_back();
    ind.keys.push_back({node(n, 0), b.substr(n * size + 21, ind.key_length)});
    // The right subtree follows its node: root 1 with left 2 and right 3 gives 2, 1, 3.
    n = node(n, 8);
  }
  return ind;
}

}  // namespace dwx::test
