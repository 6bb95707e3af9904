/*
 * Builds the small table the index tests run on and checks index files independently of the
 * engine's own search. Table records pass through the one global row: appends fill it, and the key
 * makers read it. ReadInd takes the file's raw bytes, cuts them into fixed-size blocks and walks
 * the tree from node 1, leaving the in-order entries and a broken rule, if there is one, in the
 * result.
 */
#include "fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "toolkit/error.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {

Row row;

// The lambda reads row when it is called, so one maker yields the key of whichever record the
// buffer then holds.
KeyMaker NameKey() {
  return [] { return PadRight(row.name.str(), 8); };
}
KeyMaker CodeKey() {
  return [] { return PadRight(row.code.str(), 4); };
}

std::string Name8(const std::string& s) {
  return PadRight(s, 8);
}

void IndexTest::SetUp() {
  InitIndexEngine();
  SetErrorStop(false);
  ClearError();
  Select(1);
}

void IndexTest::TearDown() {
  CloseDatabases();
  SetErrorStop(false);
  ClearError();
}

void IndexTest::MakeTable(const std::vector<std::string>& names) {
  Select(1);
  ASSERT_TRUE(CreateDbf("T.DBF", {{"NAME", 'C', 8, 0}, {"CODE", 'C', 4, 0}}));
  ASSERT_TRUE(USE("T.DBF", &row, sizeof row)) << ErrorMessage();
  int n = 0;
  // The modulo keeps the code within its 4 characters: record 999 gets C999, record 1000 gets C0.
  for (const auto& name : names) AppendName(name, "C" + std::to_string(++n % 1000));
}

void IndexTest::AppendName(const std::string& name, const std::string& code) {
  ClearRecord();
  row.name = name;
  row.code = code;
  ASSERT_TRUE(Append()) << ErrorMessage();
}

IndFile ReadInd(const std::string& file) {
  IndFile f;
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  f.size = static_cast<long>(bytes.size());
  if (bytes.size() < 21) {
    f.problem = "short file";
    return f;
  }
  f.header = ind::Header::Decode(bytes.data());
  f.S = f.header.key_length + 21;
  // Block 0 is the header, so nodes run from 1 to count - 1: with 8-character keys S is 29, and
  // 232 bytes give count 8 and nodes 1 to 7.
  const long count = f.size / f.S;
  for (long n = 1; n < count; ++n) {
    ind::NodeImage node;
    std::memcpy(node.b, bytes.data() + n * f.S, f.S);
    f.nodes.push_back(node);
  }
  auto node = [&](int32_t n) -> const ind::NodeImage& { return f.nodes[n - 1]; };
  std::vector<bool> seen(count, false);
  // Recursive walk with bounds; the trees of the tests are small enough.
  std::function<void(int32_t, int32_t, const std::string*, const std::string*)> visit =
      [&](int32_t n, int32_t parent, const std::string* lo, const std::string* hi) {
        if (!f.problem.empty()) return;
        // Marking visited nodes ends the recursion on a cyclic or shared link.
        if (n < 1 || n >= count || seen[n]) {
          f.problem = "bad or repeated link " + std::to_string(n);
          return;
        }
        seen[n] = true;
        const auto& x = node(n);
        const std::string key(x.key());
        if (x.own() != n) f.problem = "own number of node " + std::to_string(n);
        if (x.parent() != parent) f.problem = "parent link of node " + std::to_string(n);
        if (x.key_length() != f.header.key_length) f.problem = "key length byte";
        // The lower bound is inclusive and the upper one exclusive, so a key equal to its
        // ancestor's may stand only in the right subtree.
        if (lo && key < *lo) f.problem = "right subtree key smaller at " + std::to_string(n);
        if (hi && !(key < *hi)) f.problem = "left subtree key not smaller at " + std::to_string(n);
        if (x.left() > 0) visit(x.left(), n, lo, &key);
        f.walk.push_back({x.recno(), key});
        if (x.right() > 0) visit(x.right(), n, &key, hi);
      };
  if (count < 2) {
    f.problem = "no root";
    return f;
  }
  visit(1, 0, nullptr, nullptr);
  // A first entry with record number 0 exempts the header from the comparison.
  if (f.problem.empty() && !f.walk.empty() && f.walk.front().recno != 0) {
    if (f.header.first != f.walk.front().recno) f.problem = "header first record";
    if (f.header.last != f.walk.back().recno) f.problem = "header last record";
  }
  return f;
}

}  // namespace dwx::test
