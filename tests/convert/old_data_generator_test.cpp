// The old-data generator writes what the conversion opens: the old layouts
// with their record images, MEMBYNUM.IND in member-key order, the same bytes
// for the same seed, and bad values only when asked for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert/old_data.h"
#include "convert/support/convert_run.h"
#include "index/index.h"
#include "test_support/temp_dir.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

void Generate(const fs::path& dir, const std::string& options) {
  const std::string command = std::string(DWX_BINARY_DIR) + "/tools/make_old_data --dir " +
                              dir.string() + " " + options + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct Counts {
  long records = 0;
  long deleted = 0;
};

// Opens the table with the conversion's own record image (USE checks the
// size) and counts its records.
template <typename Rec>
Counts Count(const std::string& file, Rec* buf) {
  Counts c;
  Select(0);
  EXPECT_TRUE(USE(file, buf, sizeof(Rec))) << file;
  for (GoTop(); !Eof(); SKIP(1)) {
    ++c.records;
    c.deleted += Deleted() ? 1 : 0;
  }
  USE("", nullptr, 0);
  return c;
}

TEST(OldDataGenerator, SameSeedSameBytesOtherSeedOtherData) {
  test::TempDir dir;
  Generate(dir.path() / "A", "--members 25 --seed 5");
  Generate(dir.path() / "B", "--members 25 --seed 5");
  Generate(dir.path() / "C", "--members 25 --seed 6");
  EXPECT_EQ(test::TakeSnapshot(dir.path() / "A"), test::TakeSnapshot(dir.path() / "B"));
  EXPECT_NE(test::TakeSnapshot(dir.path() / "A")["MEMBRSHP.DBF"],
            test::TakeSnapshot(dir.path() / "C")["MEMBRSHP.DBF"]);
}

TEST(OldDataGenerator, WritesTheOldLayoutsAndTheMemberIndex) {
  test::TempDir dir;
  InitIndexEngine();
  Generate(dir.path() / "OLD", "--members 60 --seed 3 --stw-work 4 --years 1989,1990,1991");
  fs::current_path(dir.path() / "OLD");
  for (const char* f : {"CODES.DBF", "STATUS.DBF", "PLEDGE.DBF", "MEMBRSHP.DBF", "MEMBYNUM.IND",
                        "DWXSETUP.DBF", "STW-WORK.DBF", "1989.DBG", "1990.DBG", "1991.DBG"}) {
    EXPECT_TRUE(fs::exists(f)) << f;
  }
  const Counts members = Count("MEMBRSHP.DBF", &OldMemberBuf);
  EXPECT_EQ(members.records, 60);
  EXPECT_GT(members.deleted, 0);
  EXPECT_GT(Count("PLEDGE.DBF", &OldPledgeBuf).records, 0);
  EXPECT_EQ(Count("DWXSETUP.DBF", &OldSetupBuf).records, 1);
  OldStewardRec steward;
  EXPECT_EQ(Count("STW-WORK.DBF", &steward).records, 4);
  EXPECT_EQ(Count("1990.DBG", &steward).records, 180);

  // Through MEMBYNUM the members come in member-key order, every one of them.
  Select(0);
  ASSERT_TRUE(USE("MEMBRSHP.DBF", &OldMemberBuf, sizeof(OldMemberBuf)));
  Set_Index_To(MemberKeyOrder, "MEMBYNUM NOCACHE", 1);
  std::string last;
  long seen = 0;
  for (GoTop(); !Eof(); SKIP(1)) {
    const std::string key = MemberKeyOrder();
    EXPECT_LT(last, key);
    last = key;
    ++seen;
  }
  EXPECT_EQ(seen, 60);
  CloseDatabases();
}

TEST(OldDataGenerator, CleanDataHasNoDeletedRecords) {
  test::TempDir dir;
  Generate(dir.path() / "OLD", "--members 30 --clean --system");
  fs::current_path(dir.path() / "OLD");
  EXPECT_FALSE(fs::exists("DWXSETUP.DBF"));
  EXPECT_EQ(Count("SYSTEM.DBF", &OldSetupBuf).records, 1);
  EXPECT_EQ(Count("MEMBRSHP.DBF", &OldMemberBuf).deleted, 0);
  EXPECT_EQ(Count("PLEDGE.DBF", &OldPledgeBuf).deleted, 0);
  EXPECT_EQ(Count("CODES.DBF", &OldCodesBuf).deleted, 0);
}

}  // namespace
}  // namespace dwx
