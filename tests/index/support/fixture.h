// Tables and index files for the index engine's tests: a table T.DBF with a
// NAME C(8) and a CODE C(4) field in a fresh directory, and a reader that
// walks an IND file from node 1 checking the tree's invariants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "index/format.h"
#include "index/index.h"
#include "index/key_transform.h"
#include "test_support/temp_dir.h"
#include "toolkit/record.h"

namespace dwx::test {

#pragma pack(push, 1)
struct Row {
  uint8_t deleted;
  CField<8> name;
  CField<4> code;
};
#pragma pack(pop)

extern Row row;

KeyMaker NameKey();  // the NAME field, 8 characters
KeyMaker CodeKey();  // the CODE field, 4 characters

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Creates T.DBF in area 1 with one record per name (code = "C" + number).
  void MakeTable(const std::vector<std::string>& names);
  void AppendName(const std::string& name, const std::string& code = "");
  std::string CurrentName() const { return row.name.str(); }
  TempDir dir_;  // the test's current directory
};

struct Entry {
  int32_t recno;
  std::string key;
};

struct IndFile {
  ind::Header header;
  long size = 0;  // bytes
  long S = 0;
  std::vector<ind::NodeImage> nodes;  // records 1.. as stored
  std::vector<Entry> walk;            // in-order from node 1
  std::string problem;                // first broken invariant, empty when sound
};
IndFile ReadInd(const std::string& file);

// Blank-padded to 8 characters, as the NAME field holds it.
std::string Name8(const std::string& s);

}  // namespace dwx::test
