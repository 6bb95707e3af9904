// Key makers of every index, on crafted rows: the text of each key, and the
// keys the index engine stores when it builds the file with that key maker.
#include "catalogue/keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "catalogue/definitions.h"
#include "catalogue/support/fixture.h"
#include "catalogue/tables.h"
#include "toolkit/host_testing.h"
#include "toolkit/output.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

using test::Ind;
using test::ReadInd;

std::string Pad(const std::string& s, std::size_t n) {
  return PadRight(s, n);
}

// These tests run in the test process itself and share its global buffers, work areas and host
// settings, so what one of them changes has to be undone before the next.
class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override { test::StartHeadlessOnce(); }
  void TearDown() override {
    // TearDown also runs after a failed assertion, so a test that stops halfway leaves no open
    // tables. Unsetting COUNTRY is not enough by itself: the settings are held in memory until
    // they are reloaded.
    CloseDatabases();
    unsetenv("COUNTRY");
    ReloadHostSettings();
  }

  // Opens a freshly created table in `area` and appends one row per filler.
  template <typename Rec>
  void Open(int area, const char* name, Rec& buf, std::vector<std::function<void()>> rows) {
    Select(area);
    USE(name, &buf, sizeof buf);
    for (auto& fill : rows) {
      // Clearing first means a field the filler does not set is blank or zero and not left over
      // from the previous row. The empty filler in the pledge test depends on this.
      ClearRecord();
      fill();
      Append();
    }
  }

  // The key maker's text for every record, by record number (index 0 = record 1).
  static std::vector<std::string> Keys(const KeyMaker& key) {
    std::vector<std::string> keys;
    // A key maker takes no arguments. It reads the global record buffer and the current record
    // number, so GO has to load the record before the call.
    for (long r = 1; r <= RecCount(); ++r) {
      GO(r);
      keys.push_back(key());
    }
    return keys;
  }

  // Builds `file` with `key` and checks that it stores exactly these keys,
  // each of length `length`, in ascending order.
  static void ExpectIndex(const KeyMaker& key, const std::string& file,
                          const std::vector<std::string>& expected, int length) {
    SCOPED_TRACE(file);
    // The text is checked twice: first as the key maker returns it, then as the index file stores
    // it. This tells a wrong key from a wrong file.
    EXPECT_EQ(Keys(key), expected);
    for (const std::string& k : expected) EXPECT_EQ(k.size(), static_cast<std::size_t>(length));
    Index_On(key, file);
    const Ind ind = ReadInd(file);
    EXPECT_EQ(ind.key_length, length);
    std::vector<std::pair<std::string, long>> want;
    for (std::size_t i = 0; i < expected.size(); ++i) want.push_back({expected[i], long(i + 1)});
    // The sort looks at the key alone and is stable, so equal keys stay in record order, as the
    // index must have them. std::string compares bytes as unsigned, which puts byte 254 after the
    // letters.
    std::stable_sort(want.begin(), want.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, long>> got;
    for (const auto& k : ind.keys) got.push_back({k.key, k.recno});
    EXPECT_EQ(got, want);
  }

  test::TempDir dir_;
};

TEST_F(KeysTest, Attendance) {
  CreateAttend();
  Open(
      kAreaAttend, "ATTEND", AttendBuf,
      {[] { AttendBuf.MEMBERKEY = 123, AttendBuf.SORTCODE = "Smith", AttendBuf.GROUPCODE = "  5"; },
       [] { AttendBuf.MEMBERKEY = 7, AttendBuf.SORTCODE = "Jones", AttendBuf.GROUPCODE = " 12"; },
       [] {
         AttendBuf.MEMBERKEY = 123, AttendBuf.SORTCODE = "Adams", AttendBuf.GROUPCODE = "  1";
       }});
  // Seven columns of member number and three of group code: 123 with group 5 becomes "    123  5".
  // No record number is added, so two rows with the same member and group would have the same key.
  ExpectIndex(AttendMKey, "ATTEND_M.IND", {"    123  5", "      7 12", "    123  1"}, 10);
  // Group, name and a six-column record number make 3 + 20 + 6 = 29. The name is taken as typed,
  // without a change to capitals.
  ExpectIndex(AttendGKey, "ATTEND_G.IND",
              {"  5" + Pad("Smith", 20) + "     1", " 12" + Pad("Jones", 20) + "     2",
               "  1" + Pad("Adams", 20) + "     3"},
              29);
}

// Bytes 0x84 and 0x94 are the small a and o with diaeresis in code page 437, and 0x8E and 0x99
// their capitals. An ASCII-only conversion would leave them alone.
TEST_F(KeysTest, ChurchStatusUpperCasesCodePage437) {
  CreateChStat();
  Open(kAreaChStat, "CH_STAT", ChStatBuf,
       {[] { ChStatBuf.CODE = "rm"; }, [] { ChStatBuf.CODE = "\x84\x94"; },
        [] { ChStatBuf.CODE = "N"; }});
  ExpectIndex(ChStatKey, "CH_STAT.IND", {"RM", "\x8E\x99", "N "}, 2);
}

TEST_F(KeysTest, MemberDates) {
  CreateDateData();
  Open(kAreaDateData, "DATEDATA", DateDataBuf,
       {[] { DateDataBuf.DATECODE = "  2", DateDataBuf.MEMBERKEY = 123; },
        [] { DateDataBuf.DATECODE = "  1", DateDataBuf.MEMBERKEY = 9999999; }});
  ExpectIndex(DateCKey, "DATE_C.IND", {"  2     1", "  1     2"}, 9);
  // 9999999 fills the seven columns completely, so it shows that the largest member number does
  // not run into the date code.
  ExpectIndex(DateMKey, "DATE_M.IND", {"    123  2     1", "9999999  1     2"}, 16);

  CreateDates();
  Open(kAreaDates, "DATES", DatesBuf,
       {[] { DatesBuf.DATECODE = "  1", DatesBuf.DATENAME = "Birthday"; },
        [] { DatesBuf.DATECODE = " 10", DatesBuf.DATENAME = "baptism"; }});
  // The name keeps its case, so Birthday sorts before baptism: a capital B is byte 0x42 and a
  // small b is 0x62.
  ExpectIndex(DatesKey, "DATES.IND", {Pad("Birthday", 20), Pad("baptism", 20)}, 20);
  ExpectIndex(DateCodeKey, "DATECODE.IND", {"  1", " 10"}, 3);
}

TEST_F(KeysTest, FamilyKeysAndPostalSort) {
  CreateFamily();
  auto family = [](char goes_to, const char* name) {
    return [=] {
      // The filler runs before Append, so RecCount is still the number of earlier rows. The first
      // family gets 40 and the seventh 46.
      FamilyBuf.FAMILYKEY = 40 + static_cast<int>(RecCount());
      FamilyBuf.SORTNAME = name;
      FamilyBuf.SHEPCODE = "  3";
      FamilyBuf.RES_ZIP = "12345";
      FamilyBuf.MAIL_ZIP = "54321-0001";
      FamilyBuf.ALT_ZIP = "99999";
      FamilyBuf.MAILGOESTO = std::string(1, goes_to);
    };
  };
  Open(kAreaFamily, "FAMILY", FamilyBuf,
       {family('M', "Jones"), family('A', "Jones"), family('X', "Jones"), family('m', "Jones"),
        family('R', "Ames"), family(' ', "o'Neil"), family(' ', "Jones")});
  const std::string name = Pad("Jones", 20);
  // MAILGOESTO picks the postal code: M takes MAIL, A takes ALT and R takes RES. With X, a small m
  // or a blank, both code and name are left empty, 30 spaces, and just the record number follows.
  // Space(35) and "7" for the last row is the same form, 30 spaces and "     7".
  ExpectIndex(
      FamilyZKey, "FAMILY_Z.IND",
      {"54321-0001" + name + "     1", Pad("99999", 10) + name + "     2", Space(30) + "     3",
       Space(30) + "     4", Pad("12345", 10) + Pad("Ames", 20) + "     5", Space(30) + "     6",
       Space(35) + "7"},
      36);
  // The same record 7 sent to the residence: the name keeps its case.
  GO(7);
  FamilyBuf.MAILGOESTO = "R";
  REPLACE();
  // The record is read again after REPLACE, so the key below comes from the stored row and not
  // from the edited buffer.
  GO(7);
  EXPECT_EQ(FamilyZKey(), "12345     Jones                    7");

  ExpectIndex(FamilyCKey, "FAMILY_C.IND",
              {"     40", "     41", "     42", "     43", "     44", "     45", "     46"}, 7);
  const std::string upper = Pad("JONES", 20);
  // Unlike the postal key, this one puts the name in capitals, so o'Neil is filed as O'NEIL. The
  // shepherd index below has the same text with the three-column code in front.
  ExpectIndex(FamilyAKey, "FAMILY_A.IND",
              {upper + "     1", upper + "     2", upper + "     3", upper + "     4",
               Pad("AMES", 20) + "     5", Pad("O'NEIL", 20) + "     6", upper + "     7"},
              26);
  ExpectIndex(FamilySKey, "FAMILY_S.IND",
              {"  3" + upper + "     1", "  3" + upper + "     2", "  3" + upper + "     3",
               "  3" + upper + "     4", "  3" + Pad("AMES", 20) + "     5",
               "  3" + Pad("O'NEIL", 20) + "     6", "  3" + upper + "     7"},
              29);
}

TEST_F(KeysTest, Funds) {
  CreateFunds();
  Open(kAreaFunds, "FUNDS", FundsBuf,
       {[] { FundsBuf.CODE = "GENERALFND"; }, [] { FundsBuf.CODE = "bldg"; }});
  // The code is stored as typed and only padded, so bldg stays in small letters and sorts after
  // GENERALFND.
  ExpectIndex(FundsKey, "FUNDS.IND", {"GENERALFND", "bldg      "}, 10);
}

TEST_F(KeysTest, Members) {
  CreateMembers();
  auto member = [](int32_t fam, int32_t key, const char* last, const char* first, const char* sub,
                   const char* status, int32_t envelope) {
    return [=] {
      MembersBuf.FAMILYKEY = fam;
      MembersBuf.MEMBERKEY = key;
      MembersBuf.LASTNAME = last;
      MembersBuf.FIRSTNAME = first;
      MembersBuf.SUBTITLE = sub;
      MembersBuf.CHSTATUS = status;
      MembersBuf.ENVELOPE = envelope;
    };
  };
  Open(kAreaMembers, "MEMBERS", MembersBuf,
       {member(2, 17, "Smith", "john", "Jr.", "RM", 0),
        member(1, 4, "M\x81ller", "Anna", "", "NM", 999999),
        member(2, 18, "smith", "Ann", "", "", -5)});
  ExpectIndex(MemCKey, "MEM_C.IND", {"     17", "      4", "     18"}, 7);
  // The record number after the family number keeps the members of a family together in the order
  // they were added, here records 1 and 3 of family 2.
  ExpectIndex(MemFKey, "MEM_F.IND", {"      2     1", "      1     2", "      2     3"}, 13);
  // The parts are 20 + 20 + 6 + 6 = 52 wide. Smith and smith become equal once in capitals, so the
  // first name decides and ANN comes before JOHN.
  ExpectIndex(MemAKey, "MEM_A.IND",
              {Pad("SMITH", 20) + Pad("JOHN", 20) + "JR.   " + "     1",
               Pad("M\x9ALLER", 20) + Pad("ANNA", 20) + Space(6) + "     2",
               Pad("SMITH", 20) + Pad("ANN", 20) + Space(6) + "     3"},
              52);
  ExpectIndex(MemSKey, "MEM_S.IND", {"RM     1", "NM     2", "       3"}, 8);
  // Envelope numbers are right-aligned in six columns. 999999 just fits, and -5 keeps its sign
  // within the width.
  ExpectIndex(MemEKey, "MEM_E.IND", {"     0     1", "999999     2", "    -5     3"}, 12);
}

TEST_F(KeysTest, GermanConventionKeepsTheKeyLength) {
  CreateMembers();
  Open(kAreaMembers, "MEMBERS", MembersBuf, {[] {
         // The literal is split because the e after \xE1 is itself a hexadecimal digit and would
         // otherwise be read as part of the escape.
         MembersBuf.LASTNAME =
             "Stra\xE1"
             "e",
         MembersBuf.FIRSTNAME = "Gro\xE1";
       }});
  setenv("COUNTRY", "049", 1);
  // Host settings are cached, so a change to COUNTRY has no effect until this call.
  ReloadHostSettings();
  // Each 225 becomes "SS" in the joined names, which still take 46 characters.
  EXPECT_EQ(MemAKey(), Pad("STRASSE" + Space(14) + "GROSS", 46) + "     1");
  unsetenv("COUNTRY");
  ReloadHostSettings();
  EXPECT_EQ(MemAKey(), Pad("STRA\xE1"
                           "E",
                           20) +
                           Pad("GRO\xE1", 20) + Space(6) + "     1");

  // A name that fills its field loses its last character rather than
  // lengthening the key.
  GO(1);
  MembersBuf.LASTNAME =
      "\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1";
  // With no first name, the 20 bytes become 40 letters and the remaining 26 spaces are cut to 6.
  // Together with the record number the key still has 52 characters.
  MembersBuf.FIRSTNAME = "";
  REPLACE();
  // The country code is accepted with or without its leading zero; the first part of this test
  // used 049.
  setenv("COUNTRY", "49", 1);
  ReloadHostSettings();
  EXPECT_EQ(MemAKey(), std::string(40, 'S') + Space(6) + "     1");
}

TEST_F(KeysTest, OrgsPoolAndCodes) {
  CreateOrgs();
  Select(kAreaOrgs);
  USE("ORGS", &OrgsBuf, sizeof OrgsBuf);
  std::vector<std::string> names = {Pad("CHURCH BODY", 20)};
  std::vector<std::string> codes = {"  1"};
  // CreateOrgs fills the pool itself, so no rows are appended here. The expected lists are built
  // up to kPoolRows to match.
  for (int n = 2; n <= kPoolRows; ++n) {
    names.push_back(std::string(1, kFreeSlotMark) + Space(19));
    codes.push_back(Str(n, 3));
  }
  // Row 1 first, then the 126 free rows in record-number order.
  ExpectIndex(OrgsKey, "ORGS.IND", names, 20);
  // Codes are right-aligned in three columns, and a space sorts before a digit, so the text order
  // is also the numeric order from 1 to 127.
  ExpectIndex(Orgs2Key, "ORGS2.IND", codes, 3);
}

TEST_F(KeysTest, Pledges) {
  CreatePledges();
  Open(kAreaPledges, "PLEDGES", PledgesBuf,
       {[] {
          PledgesBuf.MEMBERKEY = 5, PledgesBuf.FUNDCODE = "GENERALFND",
          PledgesBuf.DATEPLEDGE = "12/31/99";
        },
        [] {
          PledgesBuf.MEMBERKEY = 6, PledgesBuf.FUNDCODE = "BLDG",
          PledgesBuf.DATEPLEDGE = "01/15/00";
        },
        [] {}});
  // An empty date sorts first; 00 before 99, the year having two digits.
  ExpectIndex(PledgeDKey, "PLEDGE_D.IND", {"99.12.31     1", "00.01.15     2", "  .  .       3"},
              14);
  ExpectIndex(PledgeCKey, "PLEDGE_C.IND",
              {"GENERALFND     1", "BLDG           2", Space(10) + "     3"}, 16);
  ExpectIndex(PledgeMKey, "PLEDGE_M.IND", {"      5     1", "      6     2", "      0     3"}, 13);
}

TEST_F(KeysTest, Shepherds) {
  CreateShepherd();
  Open(kAreaShepherd, "SHEPHERD", ShepherdBuf,
       {[] {
          ShepherdBuf.SHEPCODE = "  2", ShepherdBuf.MEMBERKEY = 31,
          ShepherdBuf.SHEPNAME = "Ruth Baker";
        },
        [] {
          // Two shepherds share member number 31 on purpose. SHEP_M has no record number in its
          // key, so this checks that duplicates are both stored, in record order.
          ShepherdBuf.SHEPCODE = "  1", ShepherdBuf.MEMBERKEY = 31,
          ShepherdBuf.SHEPNAME =
              "al \x87"
              "ab";
        }});
  ExpectIndex(ShepCKey, "SHEP_C.IND", {"  2", "  1"}, 3);
  ExpectIndex(ShepMKey, "SHEP_M.IND", {"     31", "     31"}, 7);
  ExpectIndex(ShepAKey, "SHEP_A.IND",
              {Pad("RUTH BAKER", 33), Pad("AL \x80"
                                          "AB",
                                          33)},
              33);
}

TEST_F(KeysTest, SigsPool) {
  CreateSigs();
  Select(kAreaSigs);
  USE("SIGS", &SigsBuf, sizeof SigsBuf);
  std::vector<std::string> names = {Pad("SCOUTING", 20)};
  // The free rows start at record 2, because CreateSigs gives record 1 a name. Byte 254 is not
  // changed by the conversion to capitals.
  for (int n = 2; n <= kPoolRows; ++n) names.push_back(std::string(1, kFreeSlotMark) + Space(19));
  ExpectIndex(SigsKey, "SIGS.IND", names, 20);
}

TEST_F(KeysTest, Stewardship) {
  // The table is created under a name of its own, and its three indexes share that name with the
  // extensions FUN, MEM and DTE.
  CreateStewardTable("GIFTS92.DBN");
  Open(kAreaSteward, "GIFTS92.DBN", StewardBuf,
       {[] {
          StewardBuf.MEMBERKEY = 12, StewardBuf.FUNDCODE = "GENERALFND",
          StewardBuf.DATE = "03/14/92";
        },
        [] { StewardBuf.MEMBERKEY = 3, StewardBuf.FUNDCODE = "BLDG", StewardBuf.AMOUNT = 25.5; }});
  ExpectIndex(StewardFunKey, "GIFTS92.FUN", {"GENERALFND     12     1", "BLDG            3     2"},
              23);
  // Member, fund, date and record number take 7 + 10 + 8 + 6 = 31 columns. The second gift has no
  // date, so its key has the two dots in place of one.
  ExpectIndex(StewardMemKey, "GIFTS92.MEM",
              {"     12GENERALFND92.03.14     1", "      3BLDG        .  .       2"}, 31);
  ExpectIndex(StewardDteKey, "GIFTS92.DTE", {"92.03.14     1", "  .  .       2"}, 14);
}

TEST_F(KeysTest, StewardWork) {
  CreateStwWork();
  Open(kAreaStwWork, "STW_WORK", StwWorkBuf,
       {[] { StwWorkBuf.MEMBERNAME = "Mary Jones", StwWorkBuf.FUNDCODE = "GENERALFND"; },
        [] { StwWorkBuf.MEMBERNAME = "bob \x82t\x82", StwWorkBuf.FUNDCODE = "BLDG"; }});
  ExpectIndex(StwWorkKey, "STW_WORK.IND",
              {Pad("MARY JONES", 33) + "GENERALFND" + "     1",
               Pad("BOB \x90T\x90", 33) + "BLDG      " + "     2"},
              49);
  // This key is the record number alone, so the index gives the work rows in the order they were
  // added.
  ExpectIndex(StwWrk2Key, "STW_WRK2.IND", {"     1", "     2"}, 6);
  ExpectIndex(StwWrk3Key, "STW_WRK3.IND", {"GENERALFND     1", "BLDG           2"}, 16);
}

TEST_F(KeysTest, ReportsTakeTheirFirstField) {
  // The report table is copied from the sample, and the field widths are read from the file, so
  // the test follows the sample if it changes.
  ASSERT_EQ(std::system(("cp " + test::SampleReportsPath() + " REPORTS.DWX").c_str()), 0);
  Select(kAreaReports);
  USE("reports.dwx", &ReportsBuf, sizeof ReportsBuf);
  ASSERT_GT(RecCount(), 1);
  const std::vector<std::string> keys = Keys(ReportsKey);
  const test::Dbf table = test::ReadDbf("REPORTS.DWX");
  const int width = table.fields.front().width;
  std::vector<std::string> expected;
  // Position 0 of a stored row is the deletion flag, so the first field begins at 1.
  for (const std::string& row : table.rows) expected.push_back(Upper(row.substr(1, width)));
  ExpectIndex(ReportsKey, "REPORTS.IND", expected, width);
}

TEST_F(KeysTest, MemKeys) {
  CreateMemKeys();
  Open(kAreaMemKeys, "MEMKEYS", MemKeysBuf,
       {[] { MemKeysBuf.OLDKEY = "0001201", MemKeysBuf.NEWKEY = 1; },
        [] { MemKeysBuf.OLDKEY = "0001201", MemKeysBuf.NEWKEY = 2; }});
  // Both rows have the same old key, and the record number keeps their index keys apart.
  ExpectIndex(MemKeysKey, "MEMKEYS.IND", {"0001201     1", "0001201     2"}, 13);
}

// OpenOrBuildIndex: a clean open says nothing; a missing or stale file is
// built after its progress line and left open in its slot.
std::vector<std::string> g_lines;
void CaptureLine(const std::string& text) {
  g_lines.push_back(text);
}
// Text that arrives without a line end is dropped, so g_lines holds complete lines only.
void CaptureText(const std::string&) {}

TEST_F(KeysTest, OpenOrBuildIndexRebuildsMissingAndStaleFiles) {
  CreateFunds();
  Open(kAreaFunds, "FUNDS", FundsBuf, {[] { FundsBuf.CODE = "B"; }, [] { FundsBuf.CODE = "A"; }});
  g_lines.clear();
  SetConsoleSink({CaptureText, CaptureLine});

  // The word after the file name belongs to the option text. It is repeated in the progress line,
  // but the file on disk is plain FUNDS.IND.
  OpenOrBuildIndex(FundsKey, "FUNDS.IND NOCACHE", 1);
  EXPECT_EQ(g_lines, std::vector<std::string>{"Indexing FUNDS.DBF to FUNDS.IND NOCACHE..."});
  EXPECT_TRUE(SlotOpen(1));
  GoTop();
  // Record 2 holds the code A, so standing on it after GoTop shows that the new index controls the
  // order, not just that its slot is open.
  EXPECT_EQ(RecNo(), 2);

  g_lines.clear();
  USE("FUNDS", &FundsBuf, sizeof FundsBuf);  // closes the index cleanly
  OpenOrBuildIndex(FundsKey, "FUNDS.IND NOCACHE", 1);
  EXPECT_TRUE(g_lines.empty());

  // Changed while its index was closed: refused as stale, rebuilt.
  USE("FUNDS", &FundsBuf, sizeof FundsBuf);
  ClearRecord();
  FundsBuf.CODE = "0";
  Append();
  // Slot 2 is used this time, so the rebuilt index is seen to go to the slot asked for and not
  // always to the first.
  OpenOrBuildIndex(FundsKey, "FUNDS.IND NOCACHE", 2);
  EXPECT_EQ(g_lines, std::vector<std::string>{"Indexing FUNDS.DBF to FUNDS.IND NOCACHE..."});
  EXPECT_EQ(ReadInd("FUNDS.IND").keys.size(), 3u);
  EXPECT_TRUE(SlotOpen(2));
  // The console sink is global to the process, so it is put back before other tests write to the
  // console.
  SetConsoleSink({nullptr, nullptr});
}

}  // namespace
}  // namespace dwx
