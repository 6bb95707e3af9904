// Classes, interest groups and attendance of converted members.
#include <gtest/gtest.h>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/stages.h"
#include "convert/support/stage_fixture.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

const std::string kFree(1, static_cast<char>(254));

class StageGroupsTest : public StageTest {
 protected:
  // The ATTEND rows of one member: group code and attendance bits.
  std::vector<std::pair<std::string, std::vector<int>>> AttendOf(int32_t member) {
    std::vector<std::pair<std::string, std::vector<int>>> rows;
    Select(kAreaAttend);
    for (long n = 1; n <= RecCount(); ++n) {
      StageGo(kAreaAttend, n);
      if (AttendBuf.MEMBERKEY == member) {
        rows.emplace_back(AttendBuf.GROUPCODE.str(), StageBits(AttendBuf.ATTENDANCE));
      }
    }
    return rows;
  }
  std::string OrgName(long n) {
    StageGo(kAreaOrgs, n);
    return OrgsBuf.GROUPNAME.str();
  }
  std::string SigName(long n) {
    StageGo(kAreaSigs, n);
    return SigsBuf.SIGNAME.str();
  }
  std::vector<int> OrgsOf(long member) {
    StageGo(kAreaMembers, member);
    return StageBits(MembersBuf.ORGS);
  }
  std::vector<int> SigsOf(long member) {
    StageGo(kAreaMembers, member);
    return StageBits(MembersBuf.SIGS);
  }
};

std::string Marks(std::initializer_list<int> present) {
  std::string marks(60, ' ');
  for (int i : present) marks[i - 1] = 'P';
  return marks;
}

TEST_F(StageGroupsTest, ClassesAndGroupsFoundCreatedAndShared) {
  StageWriteOldCodes(
      {StageCode("CLS", "AB", "Adult Bible Class"), StageCode("ORG", "CHOIR", "Church Choir")});
  ConvertCodes();

  // Found by prefix, second mark, marks to Sunday ordinals: slot 1 is the
  // first Sunday, slot 6 February's first (the 5th Sunday of 2026), slot 5
  // a fifth January Sunday that 2026 lacks.
  OldMemberRec a = StageMember("0000101", "Avery", "Ann", "Avery");
  a.MBCLASS = "AB";
  a.MBCLASSFLAG = "Y";
  a.MBATTEND = Marks({1, 5, 6});
  a.MBSIGS = "CHOIR XY          ABCDEF";
  // Created in the first pass, found in the second and by later members.
  OldMemberRec b = StageMember("0000201", "Brook", "Ben", "Brook");
  b.MBCLASS = "NEWCLASS";
  b.MBCLASSJOIN = StageDate("09/15/85");
  b.MBATTEND = Marks({15, 60});
  b.MBSIGS = "XY    ";
  OldMemberRec c = StageMember("0000301", "Cole", "Cal", "Cole");
  c.MBCLASS = "NEWCLASS";
  c.MBCLASSFLAG = "N";
  c.MBSIGS = "CH    ";  // the beginning of CHOIR's name
  // Lower case never matches the upper-cased names: a new row each time.
  OldMemberRec d = StageMember("0000401", "Dale", "Dee", "Dale");
  d.MBCLASS = "youth";
  d.MBSIGS = "xy    ";
  OldMemberRec e = StageMember("0000501", "Egan", "Eve", "Egan");
  StageWriteOldMembers({a, b, c, d, e});
  ConvertMembership();

  EXPECT_EQ(OrgName(2), "AB     Adult Bible C");
  EXPECT_EQ(OrgName(3), PadRight("NEWCLASS", 20));
  EXPECT_EQ(OrgName(4), PadRight("youth", 20));  // first pass
  EXPECT_EQ(OrgName(5), PadRight("youth", 20));  // second pass
  EXPECT_EQ(OrgName(6).substr(0, 1), kFree);
  for (long n : {3, 5}) {
    StageGo(kAreaOrgs, n);
    EXPECT_EQ(OrgsBuf.GROUPCODE.str(), Str(n, 3));
    EXPECT_TRUE(OrgsBuf.CLASS.get());
    EXPECT_EQ(OrgsBuf.ATTENDTYPE.str(), "S");
    EXPECT_EQ(OrgsBuf.STARTDATE.str(), "01/04/26");
  }
  EXPECT_EQ(SigName(2), "CHOIR  Church Choir ");
  EXPECT_EQ(SigName(3), "XY     (Unknown Sig?");
  EXPECT_EQ(SigName(4), "ABCDEF (Unknown Sig?");
  EXPECT_EQ(SigName(5), "xy     (Unknown Sig?");
  EXPECT_EQ(SigName(6).substr(0, 1), kFree);
  StageGo(kAreaSigs, 3);
  EXPECT_EQ(SigsBuf.SIGCODE.str(), "  3");

  EXPECT_EQ(OrgsOf(1), (std::vector<int>{1, 2, 128, 129}));
  EXPECT_EQ(OrgsOf(2), (std::vector<int>{1, 3, 128}));
  EXPECT_EQ(OrgsOf(3), (std::vector<int>{1, 3, 128}));
  EXPECT_EQ(OrgsOf(4), (std::vector<int>{1, 5, 128}));
  EXPECT_EQ(OrgsOf(5), (std::vector<int>{1, 128}));
  EXPECT_EQ(SigsOf(1), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(SigsOf(2), (std::vector<int>{3}));
  EXPECT_EQ(SigsOf(3), (std::vector<int>{2}));
  EXPECT_EQ(SigsOf(4), (std::vector<int>{5}));
  EXPECT_EQ(SigsOf(5), (std::vector<int>{}));

  using Rows = std::vector<std::pair<std::string, std::vector<int>>>;
  EXPECT_EQ(AttendOf(1), (Rows{{"  2", {0, 1, 5}}, {"  1", {}}}));
  // Slot 15: the fifth Sunday of March (the 13th of the year); slot 60 is empty.
  EXPECT_EQ(AttendOf(2), (Rows{{"  3", {0, 13}}, {"  1", {}}}));
  EXPECT_EQ(AttendOf(3), (Rows{{"  3", {}}, {"  1", {}}}));
  EXPECT_EQ(AttendOf(4), (Rows{{"  5", {}}, {"  1", {}}}));
  EXPECT_EQ(AttendOf(5), (Rows{{"  1", {}}}));

  // Join dates: the old class join date, else the start of the year.
  Select(kAreaAttend);
  for (long n = 1; n <= RecCount(); ++n) {
    StageGo(kAreaAttend, n);
    const bool old_join = AttendBuf.MEMBERKEY == 2 && AttendBuf.GROUPCODE.str() == "  3";
    EXPECT_EQ(AttendBuf.JOINDATE.str(), old_join ? "09/15/85" : "01/01/26") << n;
  }
  StageWalk(kAreaOrgs, 1, OrgsKey);
  StageWalk(kAreaSigs, 1, SigsKey);
  EXPECT_EQ(Screens(), "");
}

TEST_F(StageGroupsTest, FullPoolsAddNothingForTheMember) {
  std::vector<OldCodesRec> codes;
  for (int i = 2; i <= 127; ++i) {
    codes.push_back(StageCode("CLS", "C" + std::to_string(i), "Class"));
    codes.push_back(StageCode("ORG", "G" + std::to_string(i), "Group"));
  }
  StageWriteOldCodes(codes);
  ConvertCodes();

  OldMemberRec m = StageMember("0000101", "Full", "Fay", "Full");
  m.MBCLASS = "NOROOM";
  m.MBCLASSFLAG = "Y";
  m.MBGROUPID = "GRP1";
  m.MBATTEND = Marks({1});
  m.MBSIGS = "NEWSIGC2    ";  // a new code, then the existing class-like "C2" is no group
  StageWriteOldMembers({m});
  ConvertMembership();

  EXPECT_EQ(OrgsOf(1), (std::vector<int>{1, 128}));
  EXPECT_EQ(SigsOf(1), (std::vector<int>{}));
  Select(kAreaAttend);
  ASSERT_EQ(RecCount(), 1);
  StageGo(kAreaAttend, 1);
  EXPECT_EQ(AttendBuf.GROUPCODE.str(), "  1");
  Select(kAreaOrgs);
  EXPECT_EQ(RecCount(), 127);
  Select(kAreaSigs);
  EXPECT_EQ(RecCount(), 127);

  const std::string screens = Screens();
  EXPECT_NE(screens.find("Could not create an ORGANIZATION code for:"), std::string::npos);
  EXPECT_NE(screens.find("GRP1"), std::string::npos);
  EXPECT_NE(screens.find("Could not create a CLASS code for:"), std::string::npos);
  EXPECT_NE(screens.find("NOROOM"), std::string::npos);
  EXPECT_NE(screens.find("There are too many SIGS codes (over 127)"), std::string::npos);
  EXPECT_NE(screens.find("NEWSIG"), std::string::npos);
  EXPECT_NE(screens.find("C2"), std::string::npos);
}

}  // namespace
}  // namespace dwx::test
