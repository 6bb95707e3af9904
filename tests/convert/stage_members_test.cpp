// The flat old membership file split into families, members, their dates and
// the old-to-new key pairs.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "convert/old_data.h"
#include "convert/stages.h"
#include "convert/support/stage_fixture.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

// ConvertMembership spreads one old record per person over several tables. New keys are handed out
// from 1 in old key order, so in these tests a member's row number equals its key, and the checks
// rely on that. Log checks compare the complete log with its order, so an added or moved message
// breaks them.
class StageMembersTest : public StageTest {
 protected:
  // Sees the rows that are on the console at the time of the call; a line that has scrolled away
  // is not found.
  bool Printed(const std::string& line) const {
    const auto rows = ConsoleRows();
    return std::find(rows.begin(), rows.end(), line) != rows.end();
  }
};

// The family and member lines of a block, as the log writes them.
std::vector<std::string> Names(const std::string& family, const std::string& first,
                               const std::string& last) {
  // The empty string is the blank line that opens a block. The names are padded to 20 columns
  // because the log lines are compared with their trailing blanks.
  return {"", "In the Family: " + PadRight(family, 20),
          "   For the Member: " + PadRight(first, 20) + " " + PadRight(last, 20)};
}

void Append(std::vector<std::string>* to, const std::vector<std::string>& lines) {
  to->insert(to->end(), lines.begin(), lines.end());
}

// The first five characters of the old key stand for the family and the last two for the person:
// 0001201 and 0001202 share family 00012, while 0001301 starts family 00013. Three live members
// therefore give two families.
TEST_F(StageMembersTest, FamiliesSplitByFamilyCode) {
  OldMemberRec john = StageMember("0001201", "Smith", "John", "Smith");
  john.MBADDRNAME = "Mr. and Mrs. John Smith";
  john.MBRESADDR = "12 Elm Street";
  john.MBRESCITY = "Springfield";
  john.MBRESSTATE = "OH";
  john.MBRESZIP = "45501";
  john.MBHOMEPHONE = "919-555-1234";
  john.MBRELATION = "Head of House";
  OldMemberRec mary = StageMember("0001202", "Smith", "Mary", "Smith");
  // The family row is filled from its first member in key order, which is John, so this text must
  // not reach family 1.
  mary.MBADDRNAME = "Not used for the family";
  OldMemberRec gone = StageMember("0001250", "Smith", "Gone", "Smith");
  // A deleted record uses up no new key: Ann, who follows it in key order, still gets member key
  // 3.
  gone.deleted = 1;
  OldMemberRec ann = StageMember("0001301", "Jones", "Ann", "Jones");
  // Ann has a mailing address and no residence address set, which makes MAILGOESTO "M" for her
  // family; John's residence address alone gives "R".
  ann.MBMAILADDR = "PO Box 7";
  ann.MBMAILCITY = "Dayton";
  ann.MBMAILSTATE = "OH";
  ann.MBWORKPHONE = "1-555-1234";
  // Written out of key order: the index gives the order.
  StageWriteOldMembers({ann, mary, gone, john});

  ConvertMembership();

  Select(kAreaFamily);
  ASSERT_EQ(RecCount(), 2);
  StageGo(kAreaFamily, 1);
  EXPECT_EQ(int32_t{FamilyBuf.FAMILYKEY}, 1);
  EXPECT_EQ(RTrim(FamilyBuf.SORTNAME.str()), "Smith");
  EXPECT_EQ(RTrim(FamilyBuf.ADDRNAME.str()), "Mr. and Mrs. John Smith");
  EXPECT_EQ(RTrim(FamilyBuf.RESADDR1.str()), "12 Elm Street");
  // City and state are joined with a comma and a blank, then padded to the 33 columns of the
  // address line.
  EXPECT_EQ(FamilyBuf.RESADDR3.str(), PadRight("Springfield, OH", 33));
  EXPECT_EQ(RTrim(FamilyBuf.RES_ZIP.str()), "45501");
  EXPECT_EQ(FamilyBuf.RESPHONE.str(), "(919) 555-1234");
  EXPECT_EQ(FamilyBuf.MAILGOESTO.str(), "R");
  EXPECT_EQ(FamilyBuf.MAILADDR3.str(), std::string(33, ' '));
  StageGo(kAreaFamily, 2);
  EXPECT_EQ(int32_t{FamilyBuf.FAMILYKEY}, 2);
  EXPECT_EQ(FamilyBuf.MAILGOESTO.str(), "M");
  EXPECT_EQ(FamilyBuf.MAILADDR3.str(), PadRight("Dayton, OH", 33));

  Select(kAreaMembers);
  ASSERT_EQ(RecCount(), 3);
  const struct {
    int32_t family;
    const char* first;
    // FAMREL holds 10 characters, so "Head of House" is cut to "Head of Ho".
    const char* famrel;
  } members[] = {{1, "John", "Head of Ho"}, {1, "Mary", "          "}, {2, "Ann", "          "}};
  for (int i = 0; i < 3; ++i) {
    StageGo(kAreaMembers, i + 1);
    EXPECT_EQ(int32_t{MembersBuf.MEMBERKEY}, i + 1);
    EXPECT_EQ(int32_t{MembersBuf.FAMILYKEY}, members[i].family) << i;
    EXPECT_EQ(RTrim(MembersBuf.FIRSTNAME.str()), members[i].first);
    EXPECT_EQ(MembersBuf.FAMREL.str(), members[i].famrel);
    // Bits 1 and 128 are set although the old records name no class. Bit 1 goes with group code "
    // 1" in the ATTEND rows checked below.
    EXPECT_EQ(StageBits(MembersBuf.ORGS), (std::vector<int>{1, 128}));
    EXPECT_EQ(StageBits(MembersBuf.SIGS), std::vector<int>{});
  }
  // The buffer still holds row 3 from the loop, so this is Ann. Her number 1-555-1234 has no
  // usable area code, which leaves three blanks in the brackets.
  EXPECT_EQ(MembersBuf.WORKPHONE.str(), "(   ) 555-1234");

  Select(kAreaMemKeys);
  ASSERT_EQ(RecCount(), 3);
  // The deleted 0001250 gets no pair. Pledges and gifts carry old keys, so a record of a person
  // without a pair cannot be moved.
  const char* old_keys[] = {"0001201", "0001202", "0001301"};
  for (int i = 0; i < 3; ++i) {
    StageGo(kAreaMemKeys, i + 1);
    EXPECT_EQ(MemKeysBuf.OLDKEY.str(), old_keys[i]);
    EXPECT_EQ(int32_t{MemKeysBuf.NEWKEY}, i + 1);
  }

  // Every member is in the church body, joined at the start of the year.
  Select(kAreaAttend);
  ASSERT_EQ(RecCount(), 3);
  for (int i = 0; i < 3; ++i) {
    StageGo(kAreaAttend, i + 1);
    EXPECT_EQ(int32_t{AttendBuf.MEMBERKEY}, i + 1);
    EXPECT_EQ(AttendBuf.GROUPCODE.str(), "  1");
    EXPECT_EQ(AttendBuf.JOINDATE.str(), "01/01/26");
    EXPECT_EQ(AttendBuf.SORTCODE.str(), PadRight(i < 2 ? "Smith" : "Jones", 20));
    EXPECT_EQ(StageBits(AttendBuf.ATTENDANCE), std::vector<int>{});
  }

  StageGo(kAreaConfig, 1);
  // Keys run from 1 without gaps, so the last ones equal the row counts, 3 members and 2 families.
  EXPECT_EQ(int32_t{ConfigBuf.LASTMEMKEY}, 3);
  EXPECT_EQ(int32_t{ConfigBuf.LASTFAMKEY}, 2);

  // The rebuilt indexes are open, valid and in their orders.
  Select(kAreaFamily);
  EXPECT_EQ(CurrentOrder(), 3);
  EXPECT_EQ(StageWalk(kAreaFamily, 2, FamilyCKey), (std::vector<long>{1, 2}));
  // Family 1 is Smith and family 2 is Jones, so by name row 2 comes first.
  EXPECT_EQ(StageWalk(kAreaFamily, 3, FamilyAKey), (std::vector<long>{2, 1}));
  StageWalk(kAreaFamily, 1, FamilySKey);
  StageWalk(kAreaFamily, 4, FamilyZKey);
  Select(kAreaMembers);
  EXPECT_EQ(CurrentOrder(), 1);
  StageWalk(kAreaMembers, 1, MemCKey);
  StageWalk(kAreaMembers, 2, MemFKey);
  // Ann Jones in row 3 sorts ahead of John and Mary Smith in rows 1 and 2.
  EXPECT_EQ(StageWalk(kAreaMembers, 3, MemAKey), (std::vector<long>{3, 1, 2}));
  StageWalk(kAreaMembers, 4, MemSKey);
  StageWalk(kAreaMembers, 5, MemEKey);
  EXPECT_EQ(StageWalk(kAreaMemKeys, 1, MemKeysKey), (std::vector<long>{1, 2, 3}));
  StageWalk(kAreaAttend, 1, AttendGKey);
  StageWalk(kAreaAttend, 2, AttendMKey);
  StageWalk(kAreaDateData, 1, DateCKey);
  StageWalk(kAreaDateData, 2, DateMKey);
  EXPECT_TRUE(FileExists("MEMKEYS.IND"));

  // The opening lines have scrolled away under the counters of rows 24 and 25.
  EXPECT_TRUE(Printed("Building the Membership and Family database indexes"));
  EXPECT_TRUE(Printed("Finished converting Membership database records"));
  // Nothing to report: only the two lines after the first pass.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"", ""}));
}

TEST_F(StageMembersTest, MaritalSexAndStatusCodes) {
  // Marital Y becomes M and N becomes S, while D, W and a blank pass unchanged. An old sex code of
  // "?" is kept without a message, as the log check shows. The last case has a code that is not
  // accepted in all three columns.
  const struct {
    const char* marital;
    const char* sex;
    const char* status;
    const char* want_marital;
    const char* want_sex;
  } cases[] = {
      {"Y", "M", "RM", "M", "M"}, {"N", "F", "  ", "S", "F"}, {"D", "?", "NM", "D", "?"},
      {" ", " ", "PR", " ", " "}, {"W", "M", "RM", "W", "M"}, {"x", "f", "ZZ", "?", "?"},
  };
  std::vector<OldMemberRec> old;
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    // Numbers 1 to 6 give the keys 0000101 to 0000601, each a family of its own, so cases[i] ends
    // up in member row i + 1. A tenth case would make the key eight characters long.
    OldMemberRec m = StageMember("0000" + std::to_string(n) + "01", "Family" + std::to_string(n),
                                 "First", "Last");
    m.MBMARITAL = c.marital;
    m.MBSEX = c.sex;
    m.MBSTATUS = c.status;
    old.push_back(m);
  }
  StageWriteOldMembers(old);
  ConvertMembership();

  for (int i = 0; i < n; ++i) {
    StageGo(kAreaMembers, i + 1);
    EXPECT_EQ(MembersBuf.MARSTATUS.str(), cases[i].want_marital) << i;
    EXPECT_EQ(MembersBuf.SEX.str(), cases[i].want_sex) << i;
    // The status is stored as it was read. Even the unknown ZZ stays in the record and is merely
    // reported.
    EXPECT_EQ(MembersBuf.CHSTATUS.str(), cases[i].status) << i;
  }
  std::vector<std::string> want = {"", ""};
  // Each message repeats the family and member heading, so one person with three bad codes gives
  // three blocks, in the order marital status, sex, church status.
  const auto names = Names("Family6", "First", "Last");
  Append(&want, names);
  Append(&want, {"   Do not recognize the Marital Status code : x",
                 "   The Marital Status code was changed to a  ?  for this person"});
  Append(&want, names);
  Append(&want, {"   Do not recognize the \"Sex\" code : f",
                 "   The Sex code was changed to a  ?  for this person."});
  Append(&want, names);
  Append(&want, {"   Unknown Church Status Code : ZZ"});
  EXPECT_EQ(LogLines(), want);
}

TEST_F(StageMembersTest, DatesPhonesAndPlainFields) {
  OldMemberRec m = StageMember("0000101", "Baker", "Tom", "Baker");
  m.MBBIRTH = StageDate("03/14/35");
  m.MBANNIV = StageDate("06/  /  ");   // partial
  m.MBJOINED = StageDate("13/01/80");  // invalid
  // There is no February 31, yet the visit date is copied as it stands and nothing is logged,
  // unlike the membership date above.
  m.MBVISITDATE = StageDate("02/31/91");
  // This does not fit a form that can be converted, so the number is kept as typed and reported in
  // the log.
  m.MBHOMEPHONE = "555-12345";
  m.MBWORKPHONE = "12";
  m.MBENVELOPE = "00123 ";
  // WHOVISIT takes the first 10 of these 25 letters; the cut is not logged.
  m.MBVISITB = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  m.MBVISITA = "Communion";
  m.MBSHUTIN = "Y";
  // A small y does not count as yes, so NEEDVISIT stays false while the capital Y above sets
  // SHUTIN.
  m.MBNEEDVISIT = "y";
  m.MBHOWJOIN = "Transfer";
  OldMemberRec second = StageMember("0000201", "Cole", "Amy", "Cole");
  second.MBJOINED = StageDate("09/01/85");
  StageWriteOldMembers({m, second});
  ConvertMembership();

  StageGo(kAreaMembers, 1);
  EXPECT_EQ(int32_t{MembersBuf.ENVELOPE}, 123);
  EXPECT_EQ(MembersBuf.WHOVISIT.str(), "ABCDEFGHIJ");
  EXPECT_EQ(RTrim(MembersBuf.VISITPUR.str()), "Communion");
  EXPECT_TRUE(MembersBuf.SHUTIN.get());
  EXPECT_FALSE(MembersBuf.NEEDVISIT.get());
  EXPECT_EQ(RTrim(MembersBuf.HOWJOIN.str()), "Transfer");
  EXPECT_EQ(MembersBuf.VSTDATE.str(), "02/31/91");
  EXPECT_EQ(RTrim(MembersBuf.WORKPHONE.str()), "12");
  StageGo(kAreaFamily, 1);
  EXPECT_EQ(RTrim(FamilyBuf.RESPHONE.str()), "555-12345");
  StageGo(kAreaMembers, 2);
  // The second member was given no envelope number, which ends up as 0.
  EXPECT_EQ(int32_t{MembersBuf.ENVELOPE}, 0);

  // Only dates that converted have a row; the birthday keeps its century.
  Select(kAreaDateData);
  // Tom's birthday is row 1 with code 1. His partial anniversary and invalid membership date leave
  // no rows, so Amy's membership date, code 3, follows directly as row 2.
  ASSERT_EQ(RecCount(), 2);
  StageGo(kAreaDateData, 1);
  EXPECT_EQ(DateDataBuf.DATECODE.str(), "  1");
  EXPECT_EQ(int32_t{DateDataBuf.MEMBERKEY}, 1);
  EXPECT_EQ(DateDataBuf.DATE.str(), "03/14/35");
  EXPECT_EQ(DateDataBuf.DATE.century(), 19);
  StageGo(kAreaDateData, 2);
  EXPECT_EQ(DateDataBuf.DATECODE.str(), "  3");
  EXPECT_EQ(int32_t{DateDataBuf.MEMBERKEY}, 2);
  EXPECT_EQ(DateDataBuf.DATE.str(), "09/01/85");

  const auto names = Names("Baker", "Tom", "Baker");
  std::vector<std::string> want = {"", ""};
  Append(&want, names);
  Append(&want, {"   Could not convert the partial Anniversary date: 06/  /  ",
                 "   This date was LEFT BLANK in the new database"});
  Append(&want, names);
  Append(&want, {"   Could not convert the INVALID Membership date: 13/01/80",
                 "   This date was LEFT BLANK in the new database"});
  // The home phone is stored with the family, so its block stops at the family line, while the
  // work phone block also names the member. Both old numbers are printed padded to 12 columns.
  Append(&want, {"", "In the Family: " + PadRight("Baker", 20),
                 "Could not properly convert the home phone number: 555-12345   ",
                 "The old phone number will appear in the new data & should be corrected."});
  Append(&want, names);
  Append(&want, {"Could not properly convert the work phone number: 12          ",
                 "The old phone number will appear in the new data & should be corrected."});
  EXPECT_EQ(LogLines(), want);
}

TEST_F(StageMembersTest, NoMemberConvertedLeavesLastKeysZero) {
  OldMemberRec gone = StageMember("0000101", "Gone", "A", "B");
  gone.deleted = 1;
  StageWriteOldMembers({gone});
  ConvertMembership();
  Select(kAreaMembers);
  EXPECT_EQ(RecCount(), 0);
  StageGo(kAreaConfig, 1);
  EXPECT_EQ(int32_t{ConfigBuf.LASTMEMKEY}, 0);
  EXPECT_EQ(int32_t{ConfigBuf.LASTFAMKEY}, 0);
  // The key index is built even when no member was converted.
  EXPECT_TRUE(FileExists("MEMKEYS.IND"));
}

}  // namespace
}  // namespace dwx::test
