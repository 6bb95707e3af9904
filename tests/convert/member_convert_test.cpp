// One old membership record in, the new rows and the problem blocks out,
// over a fresh new database whose code tables the conversion reads.
#include "convert/member_convert.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/tables.h"
#include "convert/support/stage_fixture.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

// Character 254 does not fit a signed char, hence the cast. It is held as a string so that cases
// can join it straight onto a code, as in kFree + "CLASS".
const std::string kFree(1, static_cast<char>(254));

// Lists the numbers StageBits gives, with one blank between them, so a set compares as text such
// as "1 128" and an empty set as "".
std::string Bits(const CField<32>& set) {
  std::string text;
  for (int n : StageBits(set)) text += (text.empty() ? "" : " ") + std::to_string(n);
  return text;
}

// Every row of `rows` that the stage would append, as "TABLE.FIELD" ->
// the field's text without trailing blanks, and the tables in the order the
// rows are appended.
struct Dump {
  std::string tables;
  std::map<std::string, std::string> fields;

  // Fields are keyed by table and name, so a second row under the same table name would overwrite
  // the first one's fields. Callers therefore give each row its own name, such as DATEDATA1 and
  // DATEDATA2, or ATTEND(class) beside ATTEND.
  void Row(const std::string& table, std::vector<std::pair<const char*, std::string>> values) {
    tables += (tables.empty() ? "" : " ") + table;
    // Only trailing blanks go. Leading ones stay, which is why the cases expect codes such as "
    // 1".
    for (auto& [name, value] : values) fields[table + "." + name] = RTrim(value);
  }
};

// The order of the tables comes from the order of the Row calls here, not from anything stored in
// MemberRows. If the order of appending changes, this function has to change with it.
Dump DumpRows(const MemberRows& rows) {
  Dump d;
  // The flag decides, not the content: the same MemberRows serves one case after another, so
  // `family` may still hold an earlier case's values.
  if (rows.has_family) {
    const FamilyRec& f = rows.family;
    d.Row("FAMILY", {{"FAMILYKEY", std::to_string(f.FAMILYKEY)},
                     {"SORTNAME", f.SORTNAME.str()},
                     {"ADDRNAME", f.ADDRNAME.str()},
                     {"RESADDR1", f.RESADDR1.str()},
                     {"RESADDR2", f.RESADDR2.str()},
                     {"RESADDR3", f.RESADDR3.str()},
                     {"RES_ZIP", f.RES_ZIP.str()},
                     {"RESPHONE", f.RESPHONE.str()},
                     {"MAILGOESTO", f.MAILGOESTO.str()},
                     {"MAILADDR1", f.MAILADDR1.str()},
                     {"MAILADDR3", f.MAILADDR3.str()},
                     {"MAIL_ZIP", f.MAIL_ZIP.str()}});
  }
  // Entries from date_count on are not part of this record's result and are not looked at. Row
  // names count from 1, so dates[0] is DATEDATA1.
  for (int i = 0; i < rows.date_count; ++i) {
    const DateDataRec& r = rows.dates[i];
    // The date's text has a two-digit year, so a century of 19 is made visible as a suffix: March
    // 14, 1935 reads "03/14/35 (19)".
    d.Row("DATEDATA" + std::to_string(i + 1),
          {{"DATECODE", r.DATECODE.str()},
           {"MEMBERKEY", std::to_string(r.MEMBERKEY)},
           {"DATE", r.DATE.str() + (r.DATE.century() == 19 ? " (19)" : "")}});
  }
  // Shared by the class row and the church body row, which have the same record type and differ
  // here in the table name alone.
  const auto attend = [&d](const std::string& table, const AttendRec& r) {
    d.Row(table, {{"MEMBERKEY", std::to_string(r.MEMBERKEY)},
                  {"SORTCODE", r.SORTCODE.str()},
                  {"GROUPCODE", r.GROUPCODE.str()},
                  {"JOINDATE", r.JOINDATE.str()},
                  {"ATTENDANCE", Bits(r.ATTENDANCE)}});
  };
  if (rows.has_class) attend("ATTEND(class)", rows.class_attendance);
  const MembersRec& m = rows.member;
  d.Row("MEMBERS", {{"FAMILYKEY", std::to_string(m.FAMILYKEY)},
                    {"MEMBERKEY", std::to_string(m.MEMBERKEY)},
                    {"FAMREL", m.FAMREL.str()},
                    {"SORTNAME", m.SORTNAME.str()},
                    {"FIRSTNAME", m.FIRSTNAME.str()},
                    {"LASTNAME", m.LASTNAME.str()},
                    {"TITLE", m.TITLE.str()},
                    {"WORKPHONE", m.WORKPHONE.str()},
                    {"MARSTATUS", m.MARSTATUS.str()},
                    {"SEX", m.SEX.str()},
                    {"CHSTATUS", m.CHSTATUS.str()},
                    {"HOWJOIN", m.HOWJOIN.str()},
                    {"SHUTIN", m.SHUTIN.get() ? "T" : "F"},
                    {"NEEDVISIT", m.NEEDVISIT.get() ? "T" : "F"},
                    {"WHOVISIT", m.WHOVISIT.str()},
                    {"VISITPUR", m.VISITPUR.str()},
                    {"VSTDATE", m.VSTDATE.str()},
                    {"ORGS", Bits(m.ORGS)},
                    {"SIGS", Bits(m.SIGS)},
                    {"ENVELOPE", std::to_string(m.ENVELOPE)}});
  d.Row("MEMKEYS",
        {{"OLDKEY", rows.key_pair.OLDKEY.str()}, {"NEWKEY", std::to_string(rows.key_pair.NEWKEY)}});
  // Unlike the class row, this one has no flag: each member has a church body row, so the expected
  // tables end in ATTEND.
  attend("ATTEND", rows.church_body);
  return d;
}

// The lines that open a block about John Smith, as the old record stores
// the names (trailing blanks kept).
std::vector<std::string> Smith(bool with_member = true) {
  // The block starts with an empty line. Problems of the whole family, such as the home phone,
  // leave out the member line; the caller then passes false.
  std::vector<std::string> lines = {"", "In the Family: " + PadRight("Smith", 20)};
  if (with_member) {
    lines.push_back("   For the Member: " + PadRight("John", 20) + " " + PadRight("Smith", 20));
  }
  return lines;
}

// `head` is taken by value, so the lines are added to a copy and the caller's opening lines stay
// as they were.
std::vector<std::string> Block(std::vector<std::string> head, std::vector<std::string> lines) {
  head.insert(head.end(), lines.begin(), lines.end());
  return head;
}

// The conversion reports its problems as one flat list of lines, so the expected blocks are
// flattened the same way, in order.
std::vector<std::string> Join(std::vector<std::vector<std::string>> blocks) {
  std::vector<std::string> all;
  for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// The old record as the table gives it: every text at its full width.
OldMemberRec Old(const std::function<void(OldMemberRec&)>& fill) {
  // The case's values go in first and the padding follows. The other way round, a short literal
  // assigned by `fill` would replace the padded text.
  OldMemberRec m = StageMember("0001201", "Smith", "John", "Smith");
  fill(m);
  // The width comes from the field's own array, so one lambda serves texts of different lengths.
  // The padding shows in the results: the phone "555-12345" is reported with three blanks after
  // it, 12 characters in all.
  const auto widen = [](auto& field) { field = PadRight(field.str(), sizeof field.s); };
  widen(m.MBFAMNAME), widen(m.MBFIRST), widen(m.MBLAST), widen(m.MBADDRNAME);
  widen(m.MBRESADDR), widen(m.MBRESCITY), widen(m.MBRESSTATE), widen(m.MBMAILADDR);
  widen(m.MBMAILCITY), widen(m.MBMAILSTATE), widen(m.MBHOMEPHONE), widen(m.MBWORKPHONE);
  widen(m.MBCLASS), widen(m.MBSIGS), widen(m.MBATTEND), widen(m.MBMARITAL), widen(m.MBSEX);
  widen(m.MBSTATUS), widen(m.MBENVELOPE);
  return m;
}

// Builds 60 attendance marks, five for each of twelve months, with positions counted from 1:
// Marks({1, 5, 6}) sets indexes 0, 4 and 5. Positions must lie in 1 to 60, as nothing checks them
// before the write.
std::string Marks(std::initializer_list<int> present) {
  std::string marks(60, ' ');
  for (int i : present) marks[i - 1] = 'P';
  return marks;
}

using MemberConvertTest = StageTest;

// The cases run in order over one database and build on each other: the class added by one is
// found by the next that names it, and the checks after the loop read rows the cases added.
// Reordering or removing a case changes the codes that later ones expect.
TEST_F(MemberConvertTest, OldRecordToRowsAndProblems) {
  struct Case {
    const char* what;
    std::function<void(OldMemberRec&)> fill;
    // Family key, member key, and whether this member opens the family: {7, 12, false} gives
    // FAMILYKEY 7, MEMBERKEY 12 and no FAMILY row.
    MemberKeys keys;
    const char* tables;
    // Just the fields named here are checked; `tables` and `problems` are compared whole.
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> problems;
  };
  // The old fields' full widths: the city line has room for both.
  const std::string long_city(18, 'C');
  // The joined line is 18 + 2 + 10 = 30 characters with the ", " between. Lambdas below capture
  // both strings by reference, so they must live until the loop has run.
  const std::string long_state(10, 'S');
  const Case cases[] = {
      {"an ordinary member opens its family",
       [](OldMemberRec& m) {
         m.MBADDRNAME = "Mr. and Mrs. John Smith";
         m.MBRESADDR = "12 Elm Street";
         m.MBRESCITY = "Springfield";
         m.MBRESSTATE = "OH";
         m.MBRESZIP = "45501";
         m.MBHOMEPHONE = "919-555-1234";
         m.MBMAILADDR = "PO Box 7";
         m.MBMAILCITY = "Dayton";
         m.MBMAILSTATE = "OH";
         // FAMREL is expected to hold the first ten characters, "Head of Ho".
         m.MBRELATION = "Head of House";
         m.MBTITLE = "Mr.";
         // The leading "1-" is dropped and the missing area code becomes three blanks: "(   )
         // 555-1234".
         m.MBWORKPHONE = "1-555-1234";
         m.MBBIRTH = StageDate("03/14/35");
         m.MBANNIV = StageDate("06/  /61");
         // Goes to the third DATEDATA row. The church body's JOINDATE does not take it and is
         // expected to be the start of the year.
         m.MBJOINED = StageDate("09/01/85");
         m.MBMARITAL = "Y";
         m.MBSEX = "M";
         m.MBSTATUS = "RM";
         m.MBSHUTIN = "Y";
         // A lower-case letter does not count as yes: NEEDVISIT is expected to be F, while the
         // capital Y above gives SHUTIN T.
         m.MBNEEDVISIT = "y";
         m.MBVISITB = "ABCDEFGHIJKLMNOPQRSTUVWXY";
         m.MBVISITA = "Communion";
         // February 31 comes through unchanged and without a problem line, whereas day 32 and
         // month 13 are refused in a later case.
         m.MBVISITDATE = StageDate("02/31/91");
         m.MBENVELOPE = "00123";
       },
       {1, 1, true},
       "FAMILY DATEDATA1 DATEDATA2 DATEDATA3 MEMBERS MEMKEYS ATTEND",
       {{"FAMILY.FAMILYKEY", "1"},
        {"FAMILY.SORTNAME", "Smith"},
        {"FAMILY.ADDRNAME", "Mr. and Mrs. John Smith"},
        {"FAMILY.RESADDR1", "12 Elm Street"},
        {"FAMILY.RESADDR3", "Springfield, OH"},
        {"FAMILY.RES_ZIP", "45501"},
        {"FAMILY.RESPHONE", "(919) 555-1234"},
        {"FAMILY.MAILGOESTO", "M"},
        {"FAMILY.MAILADDR1", "PO Box 7"},
        {"FAMILY.MAILADDR3", "Dayton, OH"},
        {"DATEDATA1.DATECODE", "  1"},
        {"DATEDATA1.DATE", "03/14/35 (19)"},  // the century rides with the old date
        {"DATEDATA2.DATE", "06/01/61 (19)"},  // a missing day is the first
        {"DATEDATA3.DATECODE", "  3"},
        {"DATEDATA3.MEMBERKEY", "1"},
        {"MEMBERS.FAMILYKEY", "1"},
        {"MEMBERS.MEMBERKEY", "1"},
        {"MEMBERS.FAMREL", "Head of Ho"},
        {"MEMBERS.SORTNAME", "Smith"},
        {"MEMBERS.TITLE", "Mr."},
        {"MEMBERS.WORKPHONE", "(   ) 555-1234"},
        {"MEMBERS.MARSTATUS", "M"},
        {"MEMBERS.SEX", "M"},
        {"MEMBERS.CHSTATUS", "RM"},
        {"MEMBERS.SHUTIN", "T"},
        {"MEMBERS.NEEDVISIT", "F"},
        {"MEMBERS.WHOVISIT", "ABCDEFGHIJ"},
        {"MEMBERS.VISITPUR", "Communion"},
        {"MEMBERS.VSTDATE", "02/31/91"},
        {"MEMBERS.ORGS", "1 128"},
        {"MEMBERS.SIGS", ""},
        {"MEMBERS.ENVELOPE", "123"},
        {"MEMKEYS.OLDKEY", "0001201"},
        {"MEMKEYS.NEWKEY", "1"},
        {"ATTEND.MEMBERKEY", "1"},
        {"ATTEND.SORTCODE", "Smith"},
        {"ATTEND.GROUPCODE", "  1"},
        {"ATTEND.JOINDATE", "01/01/26"},
        {"ATTEND.ATTENDANCE", ""}},
       {}},

      {"a later member of the family builds no family, so its addresses are not looked at",
       [&long_city](OldMemberRec& m) {
         m.MBKEY = "0001202";
         // The same phone number raises a problem in a later case that opens a family; here the
         // list of problems must stay empty.
         m.MBHOMEPHONE = "555-12345";
         m.MBRESCITY = long_city;
         m.MBRESSTATE = "OH";
       },
       {7, 12, false},
       "MEMBERS MEMKEYS ATTEND",
       {{"MEMBERS.FAMILYKEY", "7"},
        {"MEMBERS.MEMBERKEY", "12"},
        {"MEMKEYS.OLDKEY", "0001202"},
        {"MEMKEYS.NEWKEY", "12"},
        {"ATTEND.MEMBERKEY", "12"},
        {"MEMBERS.ENVELOPE", "0"}},
       {}},

      {"a family with no address: blank lines, mail goes to the residence",
       [](OldMemberRec&) {},
       {2, 3, true},
       "FAMILY MEMBERS MEMKEYS ATTEND",
       {{"FAMILY.FAMILYKEY", "2"},
        {"FAMILY.RESADDR3", ""},
        {"FAMILY.RESPHONE", ""},
        {"FAMILY.MAILGOESTO", "R"},
        {"FAMILY.MAILADDR3", ""},
        {"MEMBERS.FAMILYKEY", "2"},
        {"MEMBERS.MARSTATUS", ""},
        {"MEMBERS.SEX", ""},
        {"MEMBERS.CHSTATUS", ""}},
       {}},

      {"dates of each bad kind are left blank, in the order of the old fields",
       [](OldMemberRec& m) {
         // With day and year both missing the date is partial. A missing day alone is accepted, as
         // "06/  /61" in the first case shows. None of these first three dates yields a DATEDATA
         // row.
         m.MBBIRTH = StageDate("03/  /  ");      // partial
         m.MBANNIV = StageDate("13/01/80");      // invalid month
         m.MBJOINED = StageDate("-3/15/45");     // a minus sign is no month
         m.MBVISITDATE = StageDate("  /15/45");  // partial
         m.MBCLASSJOIN = StageDate("03/32/85");  // invalid day
         m.MBCLASS = "BIBLE";
         // Mark 6 is February's first Sunday, which is the fifth Sunday of 2026, so it becomes 5
         // and not 6.
         m.MBATTEND = Marks({1, 5, 6});
       },
       {1, 1, false},
       "ATTEND(class) MEMBERS MEMKEYS ATTEND",
       {{"MEMBERS.VSTDATE", "  /  /"},
        // The class takes the first free row; a blank join date is the
        // start of the year. Mark 5, a fifth January Sunday 2026 lacks, is 0.
        {"ATTEND(class).GROUPCODE", "  2"},
        {"ATTEND(class).JOINDATE", "01/01/26"},
        {"ATTEND(class).ATTENDANCE", "0 1 5"},
        {"MEMBERS.ORGS", "1 2 128"}},
       Join({Block(Smith(), {"   Could not convert the partial Birthday date: 03/  /  ",
                             "   This date was LEFT BLANK in the new database"}),
             Block(Smith(), {"   Could not convert the INVALID Anniversary date: 13/01/80",
                             "   This date was LEFT BLANK in the new database"}),
             Block(Smith(), {"   Could not convert the INVALID Membership date: -3/15/45",
                             "   This date was LEFT BLANK in the new database"}),
             Block(Smith(), {"   Could not convert the partial Home Visit date:   /15/45",
                             "   This date was LEFT BLANK in the new database"}),
             Block(Smith(), {"   Could not convert the INVALID Bible Class Join date: 03/32/85",
                             "   This date was LEFT BLANK in the new database"})})},

      {"phones that do not convert stay as typed; the longest city line is not cut",
       [&long_city, &long_state](OldMemberRec& m) {
         m.MBHOMEPHONE = "555-12345";
         m.MBWORKPHONE = "12";
         m.MBRESCITY = long_city;
         m.MBRESSTATE = long_state;
         // No state is given, so the line ends in its separator: "Dayton, " loses its blank in the
         // dump and keeps the comma.
         m.MBMAILCITY = "Dayton";
         m.MBMAILADDR = "PO Box 7";
         m.MBCLASS = "BIBLE";
         // With this flag ORGS gains 129 beside the class's own 2; the case before joins the same
         // class without it and has no 129.
         m.MBCLASSFLAG = "Y";
         m.MBCLASSJOIN = StageDate("09/15/85");
       },
       {3, 4, true},
       "FAMILY ATTEND(class) MEMBERS MEMKEYS ATTEND",
       {{"FAMILY.RESPHONE", "555-12345"},
        {"FAMILY.RESADDR3", long_city + ", " + long_state},
        {"FAMILY.MAILADDR3", "Dayton,"},
        {"MEMBERS.WORKPHONE", "12"},
        // The class made by the case before is found again.
        {"ATTEND(class).GROUPCODE", "  2"},
        {"ATTEND(class).JOINDATE", "09/15/85"},
        {"MEMBERS.ORGS", "1 2 128 129"}},
       Join({Block(Smith(false),
                   {"Could not properly convert the home phone number: 555-12345   ",
                    "The old phone number will appear in the new data & should be corrected."}),
             Block(Smith(),
                   {"Could not properly convert the work phone number: 12          ",
                    "The old phone number will appear in the new data & should be corrected."})})},

      {"codes the new version does not know",
       [](OldMemberRec& m) {
         m.MBMARITAL = "x";
         m.MBSEX = "f";
         // An unknown status is reported but kept, unlike the marital status and sex codes, which
         // become "?".
         m.MBSTATUS = "ZZ";
         m.MBCLASS = kFree + "CLASS";
         // Unknown, blank, free-marked, known again, a lower-case code.
         m.MBSIGS = "XY    " + std::string(6, ' ') + kFree + "SIG  " + "XY    " + "xy    ";
       },
       {1, 5, false},
       "MEMBERS MEMKEYS ATTEND",
       {{"MEMBERS.MARSTATUS", "?"},
        {"MEMBERS.SEX", "?"},
        {"MEMBERS.CHSTATUS", "ZZ"},
        {"MEMBERS.ORGS", "1 128"},
        {"MEMBERS.SIGS", "2 3"}},
       Join({Block(Smith(), {"   Do not recognize the Marital Status code : x",
                             "   The Marital Status code was changed to a  ?  for this person"}),
             Block(Smith(), {"   Do not recognize the \"Sex\" code : f",
                             "   The Sex code was changed to a  ?  for this person."}),
             Block(Smith(), {"   Unknown Church Status Code : ZZ"}),
             Block(Smith(), {"   The Class " + PadRight(kFree + "CLASS", 13) +
                                 " begins with the free-row mark (character 254)",
                             "   This person was NOT placed in that Class"}),
             Block(Smith(), {"   The Interest Group code " + kFree +
                                 "SIG   begins with the free-row mark (character 254)",
                             "   This person was NOT placed in that Interest Group"})})},

      {"codes of the old version that the new one spells otherwise",
       [](OldMemberRec& m) {
         m.MBMARITAL = "N";
         m.MBSEX = "F";
         m.MBSTATUS = "PR";
       },
       {1, 6, false},
       "MEMBERS MEMKEYS ATTEND",
       {{"MEMBERS.MARSTATUS", "S"}, {"MEMBERS.SEX", "F"}, {"MEMBERS.CHSTATUS", "PR"}},
       {}},
  };

  // One value for every record, as the stage keeps it.
  MemberRows rows;
  // `rows` is not cleared between cases, so ConvertMember itself must reset what the last record
  // left: the first case ends with a family and three dates, and the second expects neither.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConvertMember(Old(c.fill), c.keys, &rows);
    const Dump got = DumpRows(rows);
    EXPECT_EQ(got.tables, c.tables);
    for (const auto& [name, want] : c.fields) {
      // Looking the name up first keeps a missing row apart from an empty field, since several
      // cases expect "".
      const auto it = got.fields.find(name);
      if (it == got.fields.end()) {
        ADD_FAILURE() << name << " is in no row";
      } else {
        EXPECT_EQ(it->second, want) << name;
      }
    }
    EXPECT_EQ(std::vector<std::string>(rows.problems.begin(), rows.problems.end()), c.problems);
  }

  // The pools hold what the conversions placed in them.
  StageGo(kAreaOrgs, 2);
  EXPECT_EQ(RTrim(OrgsBuf.GROUPNAME.str()), "BIBLE");
  StageGo(kAreaSigs, 2);
  // Compared untrimmed: the text fills exactly 20 characters and so ends without a closing
  // bracket.
  EXPECT_EQ(SigsBuf.SIGNAME.str(), "XY     (Unknown Sig?");
  StageGo(kAreaSigs, 3);
  EXPECT_EQ(SigsBuf.SIGNAME.str(), "xy     (Unknown Sig?");
  // Nothing reached the log or a table of rows: that is the stage's work.
  for (int area : {kAreaFamily, kAreaMembers, kAreaDateData, kAreaAttend, kAreaMemKeys}) {
    Select(area);
    EXPECT_EQ(RecCount(), 0) << area;
  }
  // Problems were found above, yet the log is empty: their lines are handed back in rows.problems.
  EXPECT_EQ(LogLines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace dwx::test
