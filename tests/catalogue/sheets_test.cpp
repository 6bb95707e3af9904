// The data sheets against the files made from them: each table's creator
// writes the fields of its sheet, and the record buffer made from the same
// list binds the table it describes. The resolved entries name a stewardship
// table's files by its stem and leave attnfix's own index to attnfix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/database.h"
#include "catalogue/definitions.h"
#include "catalogue/support/fixture.h"
#include "catalogue/tables.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override { test::StartHeadlessOnce(); }
  void TearDown() override { CloseDatabases(); }
  test::TempDir dir_;
};

TEST_F(SheetTest, EachTableIsWrittenAsItsSheetSaysAndItsBufferBindsIt) {
  for (const TableSheet* t : kTableSheets) {
    if (t->fields.empty()) continue;  // REPORTS.DWX: the main program's layout
    SCOPED_TRACE(t->file);
    CreateTable(*t);
    const test::Dbf d = test::ReadDbf(dir_.file(t->file));
    std::vector<test::DbfField> expected;
    for (const FieldDef& f : StoredFields(*t))
      expected.push_back({f.name, f.type, f.width, f.decimals, ""});
    EXPECT_EQ(d.fields, expected);
    EXPECT_EQ(d.record_length, RowLength(t->fields));
    long rows = 0;
    if (t->pool_rows != nullptr) rows = kPoolRows;
    EXPECT_EQ(d.records, rows);

    // USE refuses a buffer whose size is not the image of the file's fields.
    Select(t->area);
    EXPECT_TRUE(USE(t->file, t->buffer, t->size));
    EXPECT_EQ(Fields().size(), t->fields.size());
    USE("", nullptr, 0);
  }
}

TEST(Entries, StewardshipTableIsNamedByItsStem) {
  struct Case {
    std::string stem;
    std::vector<std::string> files;  // the table, then its indexes in opening order
  };
  for (const Case& c :
       {Case{"", {"STEWARD.DBN", "STEWARD.MEM", "STEWARD.FUN", "STEWARD.DTE"}},
        Case{"GIFTS92", {"GIFTS92.DBN", "GIFTS92.MEM", "GIFTS92.FUN", "GIFTS92.DTE"}}}) {
    const TableEntry e = c.stem.empty() ? EntryOf(kStewardTable) : StewardshipTable(c.stem);
    std::vector<std::string> files = {e.file};
    std::vector<int> slots;
    for (const IndexEntry& ix : e.indexes) {
      files.push_back(ix.file);
      slots.push_back(ix.slot);
    }
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(slots, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(e.use_name, e.file);
    EXPECT_EQ(e.area, kAreaSteward);
  }
}

TEST(Entries, AttnfixIndexIsLeftToAttnfix) {
  std::vector<std::string> core;
  for (const TableEntry& e : DatabaseTables()) {
    core.push_back(e.file);
    for (const IndexEntry& ix : e.indexes) EXPECT_NE(ix.file, "ORGS2.IND");
  }
  EXPECT_EQ(core,
            (std::vector<std::string>{"ATTEND.DBF", "CH_STAT.DBF", "CONFIG.DBF", "DATEDATA.DBF",
                                      "DATES.DBF", "FAMILY.DBF", "FUNDS.DBF", "MEMBERS.DBF",
                                      "ORGS.DBF", "PLEDGES.DBF", "SHEPHERD.DBF", "SIGS.DBF"}));
  const std::vector<IndexEntry> own = AttnfixIndexes(kOrgsTable);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].file, "ORGS2.IND");
  EXPECT_EQ(own[0].slot, 1);
  EXPECT_EQ(ControllingIndex(kOrgsTable)->file, std::string("ORGS.IND"));
}

}  // namespace
}  // namespace dwx
