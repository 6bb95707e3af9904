/*
 * Runs the programs under test and prepares the damage and the reference bytes their results are
 * compared with. The index swaps read a whole file into a string, copy two nodes out, change the
 * copies and put them back before the file is written again. Links between nodes are left alone,
 * so each swap causes one kind of fault. A reference index is built in this process from the
 * catalogue's entries for the table and index.
 */
#include "dwxcheck/support/check_support.h"

#include <stdexcept>

#include "index/format.h"
#include "index/index.h"
#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

namespace fs = std::filesystem;

// Node n's record of an index file, by the format's header: where it starts
// and how long it is.
struct NodeAt {
  long offset;
  long size;
};

// Nodes have a fixed size S, the key length plus the node fields, and node n starts at n * S; the
// header lies at the start, so nodes count from 1. Node 2 takes the bytes from 2 * S up to 3 * S,
// and a node not wholly in the file throws.
NodeAt Locate(const std::string& file, int32_t n) {
  const ind::Header h = ind::Header::Decode(reinterpret_cast<const uint8_t*>(file.data()));
  const long S = h.key_length + ind::kNodeFieldBytes;
  if (static_cast<long>(file.size()) < (n + 1) * S) throw std::runtime_error("no such node");
  return {n * S, S};
}

ind::NodeImage Node(const std::string& file, int32_t n) {
  const NodeAt at = Locate(file, n);
  ind::NodeImage x;
  std::memcpy(x.b, file.data() + at.offset, static_cast<std::size_t>(at.size));
  return x;
}

void Put(std::string& file, int32_t n, const ind::NodeImage& x) {
  const NodeAt at = Locate(file, n);
  file.replace(static_cast<std::size_t>(at.offset), static_cast<std::size_t>(at.size),
               reinterpret_cast<const char*>(x.b), static_cast<std::size_t>(at.size));
}

}  // namespace

CapturedRun RunCheck(const std::vector<std::string>& args, const fs::path& cwd,
                     const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv = {std::string(DWX_BINARY_DIR) + "/dwxcheck/dwxcheck"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCapturing(argv, cwd, env);
}

int RunAttnfix(const fs::path& dir) {
  return RunProgram(std::string(DWX_BINARY_DIR) + "/attnfix/attnfix", dir, "YY<Enter>",
                    {{"DWX_SCREEN_DUMP", "/dev/null"}});
}

// The catalogue is searched first; only then is a .DBN name resolved by its stem, "1990" for
// 1990.DBN.
TableEntry TableOf(const std::string& file) {
  for (const TableEntry& t : DatabaseTables())
    if (t.file == file) return t;
  const std::string stem = file.substr(0, file.find('.'));
  if (file.size() > 4 && file.substr(file.size() - 4) == ".DBN") return StewardshipTable(stem);
  throw std::runtime_error("no table " + file);
}

IndexEntry IndexOf(const std::string& table, const std::string& index) {
  for (const IndexEntry& e : TableOf(table).indexes)
    if (e.file == index) return e;
  throw std::runtime_error("no index " + index + " of " + table);
}

int32_t NodeRecord(const fs::path& index, int32_t n) {
  return Node(ReadFileBytes(index), n).recno();
}

void SwapNodeRecords(const fs::path& index, int32_t a, int32_t b) {
  std::string file = ReadFileBytes(index);
  ind::NodeImage x = Node(file, a), y = Node(file, b);
  const int32_t r = x.recno();
  x.set_recno(y.recno());
  y.set_recno(r);
  Put(file, a, x);
  Put(file, b, y);
  WriteFileBytes(index, file);
}

void SwapNodeKeys(const fs::path& index, int32_t a, int32_t b) {
  std::string file = ReadFileBytes(index);
  ind::NodeImage x = Node(file, a), y = Node(file, b);
  // Copied before x gets its new key, or y would be given its own key back.
  const std::string k(x.key());
  x.set_key(y.key());
  y.set_key(k);
  Put(file, a, x);
  Put(file, b, y);
  WriteFileBytes(index, file);
}

void PatchFile(const fs::path& file, long offset, const std::string& bytes) {
  std::string data = ReadFileBytes(file);
  data.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  WriteFileBytes(file, data);
}

std::string FreshBuild(const fs::path& dir, const std::string& table, const std::string& index) {
  // The static's initializer runs InitIndexEngine on the first call only.
  static const bool engine = (InitIndexEngine(), true);
  (void)engine;
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  const TableEntry t = TableOf(table);
  const IndexEntry ix = IndexOf(table, index);
  Select(t.area);
  USE(t.file + " READONLY", t.buffer, t.size);
  Index_On(ix.key, "FRESH.IND");
  USE("", nullptr, 0);
  const std::string bytes = ReadFileBytes("FRESH.IND");
  // Removed so that callers can compare the directory's file names afterwards.
  fs::remove("FRESH.IND");
  fs::current_path(back);
  return bytes;
}

}  // namespace dwx::test
