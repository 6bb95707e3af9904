// Fuzzes the reading of CONFIG.SYS as the check reads it: any bytes as the
// file, loaded into the line table (ReadConfigSys), its lines taken back
// (ConfigSysLines) and scanned for FILES= and BUFFERS= lines (ScanConfigSys),
// once with the whole memory budget and once with only 1,000 bytes left.
//
// Checked, a breach aborting with a line on standard error (a finding):
//  - the lines are the file's lines exactly: a line ends at CR LF, a lone LF
//    or a lone CR, the last may have no end, a Ctrl-Z that is the last byte
//    is not text, and every other byte (NUL, Ctrl-Z, bytes from 128 on) is
//    kept, however long the line; the check writes back every line it does
//    not replace from these;
//  - a load cut short by the memory budget says so, and what it loaded is the
//    beginning of the file's lines;
//  - the scan's figures agree with each other;
//  - closing the line table gives back the memory it took.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/table.h"
#include "workstation/config_sys.h"

namespace {

constexpr const char* kName = "config-sys-fuzz";
constexpr long kSmallMemory = 1000;

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "config_sys_fuzz: %s\n", what.c_str());
  std::abort();
}

// The file's lines by the rules above, independent of the reader.
std::vector<std::string> ExpectedLines(std::string bytes) {
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.pop_back();
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(i));
      break;
    }
    lines.push_back(bytes.substr(i, end - i));
    i = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

void CheckScan(const dwx::ConfigSysScan& scan, std::size_t lines) {
  const bool none = scan.files_lines == 0;
  if (none != (scan.files_line == -1)) Finding("FILES= count and last FILES= line disagree");
  if (scan.files_line >= static_cast<int>(lines)) Finding("last FILES= line past the end");
  if (none && scan.smallest != 9999) Finding("a smallest value without a FILES= line");
  if (!none && scan.smallest > scan.value) Finding("the smallest value above the last one");
  if (scan.value < -99 || scan.value > 999) Finding("a value of more than three characters");
}

// Loads `bytes` with `memory_left` bytes of the budget left (-1: all of it).
void Load(const std::string& bytes, long memory_left) {
  using namespace dwx;
  const long free_before = MemAvail();
  const long charged = memory_left < 0 ? 0 : free_before - memory_left;
  if (charged > 0 && !MemCharge(charged)) std::abort();
  Select(5);
  const bool whole = ReadConfigSys("CONFIG.SYS");
  const std::vector<std::string> lines = ConfigSysLines();
  CheckScan(ScanConfigSys(lines), lines.size());
  CloseConfigLines();
  if (charged > 0) MemRelease(charged);
  if (CurrentArea() != 5) Finding("the work area before the check is not selected again");
  if (MemAvail() != free_before) Finding("the line table keeps memory after closing");

  const std::vector<std::string> expected = ExpectedLines(bytes);
  if (whole) {
    if (lines != expected) Finding("the lines read are not the file's lines");
    return;
  }
  if (memory_left < 0) Finding("a load with the whole budget stops early");
  if (lines.size() > expected.size()) Finding("a cut load holds more lines than the file");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    if (last ? expected[i].rfind(lines[i], 0) != 0 : lines[i] != expected[i])
      Finding("a cut load is not the beginning of the file's lines");
  }
}

void WriteSeeds(const std::string& dir) {
  const char* const seeds[] = {
      "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=20\r\nBUFFERS=10\r\n",
      "files = 40\r\nREM FILES=20\r\n",
      "FILES=20\r\nFILES=80\r\nSHELL=C:\\COMMAND.COM /P\r\n",
      "FILES=1000\nBUFFERS=30\n\x1a",
      "FILES=-5\rBUFFERS=\rlastline",
      "COUNTRY=049,437,C:\\DOS\\COUNTRY.SYS\r\nFiLeS  =  6 0\r\n",
      "",
  };
  int n = 0;
  for (const char* s : seeds)
    dwx::fuzz::WriteBytes(dir + "/config-" + std::to_string(++n) + ".sys", std::string(s));
  const std::string long_line = "REM " + std::string(600, '=') + "\r\nFILES=30\r\n";
  dwx::fuzz::WriteBytes(dir + "/config-long-line.sys", long_line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dwx::fuzz::Initialize(argc, argv, WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dwx;
  fuzz::InWorkDir here(kName);
  SetErrorStop(false);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteBytes("CONFIG.SYS", bytes);
  Load(bytes, -1);
  Load(bytes, kSmallMemory);
  SetErrorStop(true);
  ClearError();
  return 0;
}
