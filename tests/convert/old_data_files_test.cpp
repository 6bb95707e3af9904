// The file lists of the new directory and the key maker of the old index.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "convert/old_data.h"
#include "test_support/temp_dir.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;

// Names are relative to the current directory, so a test has to hold a TempDir before it calls
// this.
void Touch(const std::string& name) {
  test::WriteFileBytes(name, "x");
}

// Tests compare this set whole, so a file wrongly erased and a file wrongly left behind both fail;
// directory order plays no part.
std::set<std::string> FilesHere() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

const char* const kNewFiles[] = {"ATTEND.DBF",   "CH_STAT.DBF", "CONFIG.DBF",  "CONFIG.DBT",
                                 "DATEDATA.DBF", "DATES.DBF",   "FAMILY.DBF",  "FUNDS.DBF",
                                 "MEMBERS.DBF",  "MEMKEYS.DBF", "ORGS.DBF",    "PLEDGES.DBF",
                                 "SHEPHERD.DBF", "SIGS.DBF",    "STEWARD.DBF", "STW_WORK.DBF"};

// Files of the new version that are not part of the sixteen, and must survive.
const char* const kKeep[] = {"REPORTS.DWX",  "FAMILY_C.IND", "1990.DBN",
                             "PROBLEMS.TXT", "CODES.DBF",    "DWX12.DOC"};

TEST(NewDataFiles, EachOfTheSixteenCountsAndIsErased) {
  for (const char* name : kNewFiles) {
    // A fresh directory for each name leaves that one file as the only thing that can turn the
    // answer true.
    test::TempDir dir;
    for (const char* keep : kKeep) Touch(keep);
    EXPECT_FALSE(NewDataFilesExist());
    Touch(name);
    EXPECT_TRUE(NewDataFilesExist()) << name;
  }
  test::TempDir dir;
  for (const char* keep : kKeep) Touch(keep);
  for (const char* name : kNewFiles) Touch(name);
  // Apart from case this begins with MEMBERS.DBF, so erasing by prefix instead of by whole name
  // would take it too.
  Touch("members.dbf.bak");
  EraseNewDataFiles();
  EXPECT_FALSE(NewDataFilesExist());
  std::set<std::string> expected(std::begin(kKeep), std::end(kKeep));
  expected.insert("members.dbf.bak");
  EXPECT_EQ(FilesHere(), expected);
}

TEST(NewDataFiles, NamesAreFoundWhateverTheirCase) {
  test::TempDir dir;
  Touch("Members.dbf");
  EXPECT_TRUE(NewDataFilesExist());
  EraseNewDataFiles();
  EXPECT_TRUE(FilesHere().empty());
}

TEST(OldLeftovers, TheThirtyOneAreErasedAndNothingElse) {
  test::TempDir dir;
  const std::set<std::string> leftovers = {
      "CODES.NDX",    "DEFAULT.NDX", "MEMBYNAM.NDX", "MEMBYNUM.NDX", "MEMBYZIP.NDX", "WORK.NDX",
      "STW-WORK.NDX", "DWX-FIX.EXE", "MEMBYNAM.IND", "MEMBYNUM.IND", "MEMBYZIP.IND", "MEMBYCLS.IND",
      "MEMBYFAM.IND", "CODES.IND",   "STATUS.IND",   "STW-WORK.IND", "STW-WRK2.IND", "DEFAULT.ING",
      "DEFAULT.IN2",  "PLEDGE.IND",  "DWX01.DOC",    "DWX02.DOC",    "DWX03.DOC",    "DWX04.DOC",
      "DWX05.DOC",    "DWX06.DOC",   "DWX07.DOC",    "DWX08.DOC",    "DWX09.DOC",    "DWX10.DOC",
      "DWX11.DOC"};
  // A set drops duplicates, so a name listed twice above would show here as 30.
  ASSERT_EQ(leftovers.size(), 31u);
  for (const std::string& name : leftovers) Touch(name);
  // DWX12.DOC follows directly on the erased DWX11.DOC, and FAMILY_C.IND shares its extension with
  // erased indexes; erasing by pattern would lose them.
  for (const char* keep : kKeep) Touch(keep);
  EraseOldLeftovers();
  EXPECT_EQ(FilesHere(), std::set<std::string>(std::begin(kKeep), std::end(kKeep)));
}

TEST(EraseIfPresent, MissingFileIsNoError) {
  test::TempDir dir;
  // Nothing is checked here directly: the call only has to return so that the test can go on.
  EraseIfPresent("NOTHERE.DBF");
  Touch("HERE.DBF");
  EraseIfPresent("here.dbf");
  EXPECT_TRUE(FilesHere().empty());
}

TEST(MemberKeyOrder, IsTheSevenCharacterMemberKey) {
  // The key maker takes its value from this shared record buffer, so the field is set directly and
  // no table is opened.
  OldMemberBuf.MBKEY = "0001202";
  EXPECT_EQ(MemberKeyOrder(), "0001202");
  // Five characters come back as seven, filled with two blanks on the right.
  OldMemberBuf.MBKEY = "00012";
  EXPECT_EQ(MemberKeyOrder(), "00012  ");
}

}  // namespace
}  // namespace dwx
