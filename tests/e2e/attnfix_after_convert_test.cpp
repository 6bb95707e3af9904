// attnfix on a database that convert made from the bundled sample: some
// attendance rows are removed (marked deleted) and exactly the memberships
// that lost their attendance row must go, with every other byte of
// MEMBERS.DBF as it was.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/tables.h"
#include "gtest/gtest.h"
#include "index/index.h"
#include "test_support/run_program.h"
#include "test_support/temp_dir.h"
#include "toolkit/record.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;

using test::RunProgram;

TEST(AttnFixAfterConvert, RemovesExactlyTheMembershipsWhoseAttendanceRowsWent) {
  setenv("DWX_KEYS", "", 1);
  InitScreen();
  InitIndexEngine();
  test::TempDir root;
  fs::create_directories("DWXO20");
  fs::copy_file(fs::path(DWX_SOURCE_DIR) / "data/REPORTS.DWX", "DWXO20/REPORTS.DWX");
  fs::copy(fs::path(DWX_SOURCE_DIR) / "data/old-sample", "DWX");
  const fs::path db = root.path() / "DWXO20";
  const std::map<std::string, std::string> env = {{"DWX_DRIVE_C", root.path().string()},
                                                  {"DWX_FILES", "255"},
                                                  {"DWX_CLOCK", "2026-12-20 10:00:00"}};
  // Path, the unknown-category box of the sample, the list box, the viewer,
  // and no printing.
  ASSERT_EQ(RunProgram(std::string(DWX_BINARY_DIR) + "/convert/convert", db,
                       "C:\\DWX<Enter><Enter><Enter><Esc>N", env),
            0);
  fs::current_path(db);

  // Remove every third attendance row, and note which pairs still have one.
  std::set<std::pair<long, int>> attended;
  Select(kAreaAttend);
  USE("ATTEND", &AttendBuf, sizeof AttendBuf);
  ASSERT_GT(RecCount(), 10);
  int removed = 0;
  for (long r = 1; r <= RecCount(); ++r) {
    ReadRecord(r);
    if (r % 3 == 0) {
      DeleteRecord();
      ++removed;
      continue;
    }
    const long member = AttendBuf.MEMBERKEY;  // packed fields are read by value
    attended.insert({member, Val(AttendBuf.GROUPCODE.str())});
  }
  CloseDatabases();
  ASSERT_GT(removed, 0);

  const std::string before = ReadFileBytes("MEMBERS.DBF");
  ASSERT_EQ(RunProgram(std::string(DWX_BINARY_DIR) + "/attnfix/attnfix", db, "YY<Enter>", env), 0);
  const std::string after = ReadFileBytes("MEMBERS.DBF");
  ASSERT_EQ(after.size(), before.size());

  // Field offsets of ORGS in the stored row, from the table's own header.
  Select(kAreaMembers);
  USE("MEMBERS", &MembersBuf, sizeof MembersBuf);
  const std::vector<FieldDef> fields = Fields();
  std::size_t orgs_offset = 1;
  for (const FieldDef& f : fields) {
    if (f.name == "ORGS") break;
    orgs_offset += f.width;
  }
  const std::size_t header = 32 * (fields.size() + 1) + 1;
  const std::size_t row_length = before.size() > header ? (before.size() - header) / RecCount() : 0;
  ASSERT_GT(row_length, 0u);

  int lost = 0;
  for (long r = 1; r <= RecCount(); ++r) {
    const std::size_t row = header + (r - 1) * row_length;
    CField<32> old_set;
    old_set.len = 32;
    before.copy(old_set.s, 32, row + orgs_offset);
    ReadRecord(r);
    const long member = MembersBuf.MEMBERKEY;
    for (int n = 0; n < 256; ++n) {
      bool expected = InSet(old_set, n);
      if (n >= 1 && n <= 127 && expected && before[row] != '*' && !attended.count({member, n})) {
        expected = false;
        ++lost;
      }
      EXPECT_EQ(InSet(MembersBuf.ORGS, n), expected) << "member " << member << " element " << n;
    }
    // Everything but the set itself is byte for byte what convert wrote.
    EXPECT_EQ(after.substr(row, orgs_offset), before.substr(row, orgs_offset));
    EXPECT_EQ(after.substr(row + orgs_offset + 32, row_length - orgs_offset - 32),
              before.substr(row + orgs_offset + 32, row_length - orgs_offset - 32));
  }
  EXPECT_GT(lost, 0);
  // The header may carry a new date of last update (bytes 1-3), nothing else.
  EXPECT_EQ(after.substr(4, header - 4), before.substr(4, header - 4));
  EXPECT_EQ(after.substr(header + RecCount() * row_length),
            before.substr(header + RecCount() * row_length));
  CloseDatabases();
}

}  // namespace
}  // namespace dwx
