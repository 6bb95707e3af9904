// Table definitions: the checks of AddField, the pending definition, and the
// creators that init does not run (MEMKEYS) or whose stored layout differs
// from what they ask for (STW_WORK's date).
#include "catalogue/definitions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "catalogue/sample_reports.h"
#include "catalogue/support/fixture.h"
#include "catalogue/tables.h"
#include "toolkit/dates.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

// The arguments of one AddField call, so that each refused definition is a single row in the loop
// below.
struct FieldCase {
  const char* name;
  char type;
  int width;
  int decimals;
};

TEST(AddField, DefinitionsOutsideTheFormatStopWithRunTimeError201) {
  // Rows sit just past limits the next test accepts: N stops at width 19, at 15 decimals and at
  // two less than the width, and C at 254. So 19.16 breaks the cap of 15 although 19 - 2 allows
  // 17, while 9.8 and 3.2 break only the width rule.
  for (const FieldCase c :
       {FieldCase{"X", 'X', 5, 0}, FieldCase{"X", 'F', 5, 0}, FieldCase{"N", 'N', 20, 0},
        FieldCase{"N", 'N', 19, 16}, FieldCase{"N", 'N', 9, 8}, FieldCase{"N", 'N', 3, 2},
        FieldCase{"C", 'C', 255, 0}}) {
    SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.width) + "." +
                 std::to_string(c.decimals));
    // The block runs in a child process, so the exit under test does not end the test program. An
    // accepted definition reaches std::exit(0) and fails the check for 201.
    EXPECT_EXIT(
        {
          ClearDefinition();
          AddField(c.name, c.type, c.width, c.decimals);
          std::exit(0);
        },
        ::testing::ExitedWithCode(201), "");
  }
}

TEST(AddField, AcceptsTheLimitsAndUpperCases) {
  ClearDefinition();
  AddField("amount", 'n', 19, 15);
  AddField("MONEY", 'N', 9, 7);
  AddField("TEXT", 'c', 254, 0);
  AddField("WHEN", 'd', 10, 0);
  // Thirteen letters, of which the definition keeps the first ten.
  AddField("LONGFIELDNAME", 'L', 1, 0);
  const PendingDefinition& p = Pending();
  ASSERT_EQ(p.count, 5);
  EXPECT_STREQ(p.fields[0].name, "AMOUNT");
  EXPECT_EQ(p.fields[0].type, 'N');
  EXPECT_EQ(p.fields[0].decimals, 15);
  EXPECT_EQ(p.fields[2].type, 'C');
  EXPECT_EQ(p.fields[2].width, 254);
  EXPECT_EQ(p.fields[3].width, 10);  // as asked; stored as 8
  EXPECT_STREQ(p.fields[4].name, "LONGFIELDN");

  ClearDefinition();
  // Comparing the whole structure shows that clearing also wipes the old field entries, not just
  // the count.
  const PendingDefinition zero{};
  EXPECT_EQ(std::memcmp(&Pending(), &zero, sizeof zero), 0);
}

TEST(AddField, AtMost128Fields) {
  ClearDefinition();
  for (int i = 0; i < kMaxFields; ++i) AddField("F" + std::to_string(i), 'C', 1, 0);
  EXPECT_EQ(Pending().count, kMaxFields);
  EXPECT_EXIT(
      {
        AddField("ONEMORE", 'C', 1, 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(201), "");
}

TEST(FirstSundayFrom, MovesToTheNextSundayUnlessOnOne) {
  test::StartHeadlessOnce();
  struct Case {
    const char* date;
    const char* sunday;
  };
  // 01/01/23 is itself a Sunday and stays; 01/01/24 is a Monday and moves six days, the longest
  // move there is.
  for (const Case c :
       {Case{"01/01/23", "01/01/23"}, Case{"01/01/22", "01/02/22"}, Case{"01/01/26", "01/04/26"},
        Case{"01/01/25", "01/05/25"}, Case{"01/01/24", "01/07/24"}}) {
    EXPECT_EQ(FirstSundayFrom(c.date), c.sunday) << c.date;
  }
}

// TearDown runs before dir_ is destroyed, so tables a test leaves open are closed while their
// directory still exists.
class CreatorTest : public ::testing::Test {
 protected:
  void SetUp() override { test::StartHeadlessOnce(); }
  void TearDown() override { CloseDatabases(); }
  test::TempDir dir_;
};

TEST_F(CreatorTest, MemKeys) {
  CreateMemKeys();
  const test::Dbf d = test::ReadDbf("MEMKEYS.DBF");
  EXPECT_EQ(d.version, 3);
  // One byte for the deletion mark plus the two fields of 7.
  EXPECT_EQ(d.record_length, 15);
  EXPECT_EQ(d.records, 0);
  EXPECT_EQ(d.fields,
            (std::vector<test::DbfField>{{"OLDKEY", 'C', 7, 0, ""}, {"NEWKEY", 'N', 7, 0, ""}}));
  Select(kAreaMemKeys);
  EXPECT_TRUE(USE("MEMKEYS", &MemKeysBuf, sizeof MemKeysBuf));
}

TEST_F(CreatorTest, StewardWorkDateIsStoredInEight) {
  CreateStwWork();
  // The pending definition outlives the creation and still has the width asked for; only the file
  // has 8.
  EXPECT_EQ(Pending().fields[5].width, 10);
  const test::Dbf d = test::ReadDbf("STW_WORK.DBF");
  ASSERT_EQ(d.fields.size(), 6u);
  EXPECT_EQ(d.fields[5], (test::DbfField{"DATE", 'D', 8, 0, ""}));
  EXPECT_EQ(d.record_length, 88);
}

TEST_F(CreatorTest, PoolsLeaveTheCurrentAreaAndNoTableOpen) {
  // An area picked beforehand shows whether the creators restore the caller's selection.
  Select(5);
  CreateOrgs();
  CreateSigs();
  EXPECT_EQ(CurrentArea(), 5);
  for (int a = 1; a <= kWorkAreas; ++a) EXPECT_FALSE(AreaInUse(a)) << a;
  EXPECT_EQ(test::ReadDbf("ORGS.DBF").records, kPoolRows);
  EXPECT_EQ(test::ReadDbf("SIGS.DBF").records, kPoolRows);
}

TEST_F(CreatorTest, ShippedReportTableIsTheSampleWriterOutput) {
  WriteSampleReports("REPORTS.DWX");
  std::string written = test::ReadFileBytes("REPORTS.DWX");
  std::string shipped = test::ReadFileBytes(test::SampleReportsPath());
  ASSERT_EQ(written.size(), shipped.size());
  ASSERT_GT(written.size(), 4u);
  // Both files get the same three bytes, as the day of writing would otherwise make them differ.
  // The size check above keeps replace from throwing on an empty string.
  written.replace(1, 3, "000");  // date of last update
  shipped.replace(1, 3, "000");
  EXPECT_TRUE(written == shipped);
  const test::Dbf d = test::ReadDbf(test::SampleReportsPath());
  EXPECT_EQ(d.fields.front().type, 'C');
  Select(kAreaReports);
  EXPECT_TRUE(USE("REPORTS.DWX", &ReportsBuf, sizeof ReportsBuf));  // a 102-byte image
}

}  // namespace
}  // namespace dwx
