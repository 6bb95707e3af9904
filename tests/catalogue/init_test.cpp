// InitDataFiles on an empty directory, on a complete database, on a stale
// index, with an attendance year that is over, and without the report
// definition table. Each run happens in a child process, as it uses the
// global work areas and may end the program.
#include "catalogue/init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "catalogue/support/fixture.h"
#include "catalogue/tables.h"
#include "index/index.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"
#include "workstation/colours.h"

namespace dwx {
namespace {

namespace fs = std::filesystem;
using test::Dbf;
using test::DbfField;
using test::Note;
using test::ReadDbf;
using test::ReadInd;
using test::ReadLines;
using test::ReadNotes;

// The expected rows depend on this date. CONFIG gets setup date 20260101 and the first ORGS row
// gets start date 20260104, the Sunday after that Thursday. Moving the clock to another year means
// changing those literals, the Python output and the cases of the attendance-year test.
constexpr char kToday[] = "2026-03-10 09:30:00";  // 01/01/26 is a Thursday

std::string Pad(const std::string& s, std::size_t n) {
  return PadRight(s, n);
}
// The 20-character name of an unused pool row, which is byte 254 followed by 19 spaces. ORGS and
// SIGS both use it, as their name fields have the same width.
std::string Free() {
  return std::string(1, static_cast<char>(254)) + Space(19);
}

// The database lives in a subdirectory of the temporary root, while the notes, dumps and captured
// lines are written beside it. A test can therefore walk db() and meet nothing but what the
// program put there.
class InitTest : public ::testing::Test {
 protected:
  InitTest() { fs::create_directory(db()); }
  std::string db() const { return root_.file("db"); }
  std::string at(const std::string& name) const { return db() + "/" + name; }
  // Leaving this call out is how a test reaches the fatal error for the missing report table, so a
  // test that expects InitDataFiles to return has to make it before its first Run.
  void CopyReports() { fs::copy_file(test::SampleReportsPath(), at("REPORTS.DWX")); }

  // Runs InitDataFiles in a child, then `after` there, and returns the exit code.
  int Run(const std::string& tag, const std::string& clock = kToday, const std::string& keys = "",
          const std::function<void()>& after = nullptr) {
    // The tag names the output files of one run, so a test with several runs needs a different tag
    // for each or the later run replaces what the earlier one left.
    test::Session s;
    s.dir = db();
    s.keys = keys;
    s.env["DWX_CLOCK"] = clock;
    s.env["DWX_SCREEN_DUMP"] = root_.file(tag + ".dump");
    s.lines_file = root_.file(tag + ".lines");
    s.window_file = root_.file(tag + ".window");
    // What the lambda changes in memory stays in the child. Results come back through the exit
    // code and the files named above, so an `after` that wants to report something has to write it
    // with Note.
    return test::RunChild([&] {
      test::StartSession(s);
      // A recognisable pattern is laid where the window will appear. Column 1 holds 'b', column 26
      // holds 'a' and column 80 holds 'c', and the fresh-directory test rebuilds the same string
      // to see that the row came back.
      for (int col = 1; col <= 80; ++col)
        PutCell(col, 12, static_cast<uint8_t>('a' + col % 26), 0x07);
      InitDataFiles();
      // This runs while the tables and indexes are still open, so `after` can look at positions
      // and slots, or append rows that keep the open indexes current.
      if (after) after();
      CloseDatabases();
    });
  }
  std::vector<std::string> Lines(const std::string& tag) {
    return ReadLines(root_.file(tag + ".lines"));
  }
  std::string Dump(const std::string& tag) {
    return test::ReadFileBytes(root_.file(tag + ".dump"));
  }
  // One file serves all runs of a test, so the tests write notes from a single run and read them
  // afterwards.
  std::string notes() const { return root_.file("notes"); }

  // Changes a table in a child, outside InitDataFiles and with no index open.
  template <typename Rec>
  void Change(const char* table, Rec& buf, const std::function<void()>& edit) {
    // ASSERT_EQ returns from the enclosing function and so needs one that returns void. Only the
    // table is opened here, which is what lets an Append in `edit` leave an index file behind its
    // table.
    ASSERT_EQ(test::RunChild([&] {
                test::StartSession({db(), "", {{"DWX_CLOCK", kToday}}, "", ""});
                Select(1);
                USE(table, &buf, sizeof buf);
                // The table has just been opened, so the edit starts on its first record. The
                // CONFIG change relies on that and calls REPLACE without a GO.
                edit();
                CloseDatabases();
              }),
              0);
  }

  test::TempDir root_;
};

// The progress lines of a run that finds no tables, 28 in all: a pair for each of the eleven
// tables, then the six below. The line for the report index is missing, because it appears only
// when REPORTS.DWX is there, and the caller adds it.
std::vector<std::string> FreshLines() {
  std::vector<std::string> lines;
  for (const char* t : {"ATTENDANCE", "CHURCH STATUS", "CONFIG", "DATEDATA", "DATES", "FAMILY",
                        "FUNDS", "MEMBERS", "ORGS", "PLEDGES", "SHEPHERD"}) {
    lines.push_back(std::string("Creating ") + t + "...");
    lines.push_back(std::string("Opening ") + t + "...");
  }
  // SHEP_A is the one index announced in this list, although the other index files are built in
  // the same run. SIGS likewise has a Creating line but no Opening line.
  lines.push_back("Indexing SHEPHERD.DBF to SHEP_A.IND NOCACHE...");
  lines.push_back("Creating SIGS...");
  lines.push_back("Creating STEWARDSHIP [STEWARD]...");
  lines.push_back("Opening STEWARDSHIP [STEWARD]...");
  lines.push_back("Creating STEWARD WORK file...");
  lines.push_back("Opening STEWARD WORK file...");
  return lines;
}

// The 14 lines of a run in which the tables exist and no index needs building. An index that has
// to be rebuilt adds its own line after the Opening line of its table.
std::vector<std::string> OpeningLines() {
  std::vector<std::string> lines;
  for (const char* t : {"ATTENDANCE", "CHURCH STATUS", "CONFIG", "DATEDATA", "DATES", "FAMILY",
                        "FUNDS", "MEMBERS", "ORGS", "PLEDGES", "SHEPHERD", "SIGS"})
    lines.push_back(std::string("Opening ") + t + "...");
  // An existing stewardship table is announced in mixed case, while a newly created one gets
  // STEWARDSHIP in capitals. The tests compare exactly, so the two spellings must not be merged.
  lines.push_back("Opening Stewardship [STEWARD]...");
  lines.push_back("Opening STEWARD WORK file...");
  return lines;
}

// What the DBF header and field descriptors should say. record_length is the sum of the field
// widths plus one byte for the deletion flag: ATTEND.DBF has 7 + 20 + 3 + 8 + 32 = 70, which gives
// 71.
struct TableLayout {
  const char* file;
  uint8_t version;
  int record_length;
  long rows;
  std::vector<DbfField> fields;
};

// The last member stays empty because the stored name bytes are checked separately, against the
// name filled up with NULs to 11 bytes.
DbfField F(const char* name, char type, int width, int decimals = 0) {
  return {name, type, width, decimals, ""};
}

// Three address groups share one shape, so their fields are generated. A group takes 3 * 33 + 10 +
// 14 = 123 bytes, and 60 + 3 * 123 + 4 plus the deletion flag gives the 434 listed for FAMILY.DBF.
std::vector<DbfField> FamilyFields() {
  std::vector<DbfField> f = {F("FAMILYKEY", 'N', 7), F("SORTNAME", 'C', 20),
                             F("ADDRNAME", 'C', 33)};
  for (std::string g : {"RES", "MAIL", "ALT"}) {
    for (int i = 1; i <= 3; ++i) f.push_back({g + "ADDR" + std::to_string(i), 'C', 33, 0, ""});
    f.push_back({g + "_ZIP", 'C', 10, 0, ""});
    f.push_back({g + "PHONE", 'C', 14, 0, ""});
  }
  f.push_back(F("MAILGOESTO", 'C', 1));
  f.push_back(F("SHEPCODE", 'C', 3));
  return f;
}

// The five officer slots take 20 + 33 + 7 = 60 bytes each, so the record is 24 + 300 + 9 + 1 = 334
// bytes. The field count is 3 + 15 + 2 = 20, the number the Python reader reports as well.
std::vector<DbfField> OrgsFields() {
  std::vector<DbfField> f = {F("GROUPCODE", 'C', 3), F("GROUPNAME", 'C', 20), F("CLASS", 'L', 1)};
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    f.push_back({"TITLE" + n, 'C', 20, 0, ""});
    f.push_back({"NAME" + n, 'C', 33, 0, ""});
    f.push_back({"MEMBER" + n, 'N', 7, 0, ""});
  }
  f.push_back(F("ATTENDTYPE", 'C', 1));
  f.push_back(F("STARTDATE", 'D', 8));
  return f;
}

const std::vector<TableLayout>& Layouts() {
  // Version 0x83 marks a table with a memo file, which CONFIG needs for its SCRIPTREC field; the
  // others carry plain version 3. The row counts are those of a fresh database, so a new default
  // row has to be counted here too.
  static const std::vector<TableLayout> layouts = {
      {"ATTEND.DBF",
       3,
       71,
       0,
       {F("MEMBERKEY", 'N', 7), F("SORTCODE", 'C', 20), F("GROUPCODE", 'C', 3),
        F("JOINDATE", 'D', 8), F("ATTENDANCE", 'C', 32)}},
      {"CH_STAT.DBF", 3, 24, 3, {F("CODE", 'C', 2), F("CH_MEMBER", 'L', 1), F("DESC", 'C', 20)}},
      {"CONFIG.DBF",
       0x83,
       150,
       1,
       {F("LABELSIZ", 'C', 1), F("PASSWORD", 'C', 8), F("PAUSE", 'L', 1), F("MONITOR", 'C', 1),
        F("PRINTCODE", 'C', 36), F("MERGETYPE", 'C', 2), F("SCRIPTREC", 'M', 10),
        F("LASTSTW", 'C', 8), F("VERSION", 'C', 5), F("SETUP_DATE", 'D', 8), F("FEDTAXID", 'C', 20),
        F("DEALER", 'C', 20), F("LASTFAMKEY", 'N', 7), F("LASTMEMKEY", 'N', 7),
        F("LASTSHEP", 'C', 3), F("NUMBERMEM", 'N', 6), F("NUMBERFAM", 'N', 6)}},
      {"DATEDATA.DBF",
       3,
       19,
       0,
       {F("DATECODE", 'C', 3), F("MEMBERKEY", 'N', 7), F("DATE", 'D', 8)}},
      {"DATES.DBF", 3, 24, 3, {F("DATECODE", 'C', 3), F("DATENAME", 'C', 20)}},
      {"FAMILY.DBF", 3, 434, 0, FamilyFields()},
      {"FUNDS.DBF", 3, 31, 1, {F("CODE", 'C', 10), F("DESC", 'C', 20)}},
      {"MEMBERS.DBF",
       3,
       355,
       0,
       {F("FAMILYKEY", 'N', 7), F("MEMBERKEY", 'N', 7),  F("FAMREL", 'C', 10),
        F("SORTNAME", 'C', 20), F("LASTNAME", 'C', 20),  F("FIRSTNAME", 'C', 20),
        F("TITLE", 'C', 10),    F("SUBTITLE", 'C', 6),   F("NICKNAME", 'C', 20),
        F("SSN", 'C', 11),      F("ENVELOPE", 'N', 6),   F("EMPLOYER", 'C', 40),
        F("OCCUP", 'C', 40),    F("WORKPHONE", 'C', 14), F("MARSTATUS", 'C', 1),
        F("SEX", 'C', 1),       F("CHSTATUS", 'C', 2),   F("HOWJOIN", 'C', 10),
        F("SHUTIN", 'L', 1),    F("NEEDVISIT", 'L', 1),  F("WHOVISIT", 'C', 10),
        F("VISITPUR", 'C', 25), F("VSTDATE", 'D', 8),    F("ORGS", 'C', 32),
        F("SIGS", 'C', 32)}},
      {"ORGS.DBF", 3, 334, 127, OrgsFields()},
      {"PLEDGES.DBF",
       3,
       61,
       1,
       {F("MEMBERKEY", 'N', 7), F("FUNDCODE", 'C', 10), F("OPEN", 'L', 1), F("DATEPLEDGE", 'D', 8),
        F("LASTGIVEN", 'D', 8), F("VOIDAFTER", 'D', 8), F("PLGAMOUNT", 'N', 9, 2),
        F("PLGPAID", 'N', 9, 2)}},
      {"SHEPHERD.DBF",
       3,
       58,
       0,
       {F("SHEPCODE", 'C', 3), F("MEMBERKEY", 'N', 7), F("SHEPNAME", 'C', 33),
        F("SHEPPHONE", 'C', 14)}},
      {"SIGS.DBF", 3, 24, 127, {F("SIGCODE", 'C', 3), F("SIGNAME", 'C', 20)}},
      {"STEWARD.DBN",
       3,
       35,
       0,
       {F("MEMBERKEY", 'N', 7), F("FUNDCODE", 'C', 10), F("AMOUNT", 'N', 9, 2), F("DATE", 'D', 8)}},
      {"STW_WORK.DBF",
       3,
       88,
       0,
       {F("MEMBERKEY", 'N', 7), F("MEMBERNAME", 'C', 33), F("FUNDCODE", 'C', 10),
        F("FUNDNAME", 'C', 20), F("AMOUNT", 'N', 9, 2), F("DATE", 'D', 8)}},
  };
  return layouts;
}

// key_length is the stored width of a key and keys the number of entries in a fresh database,
// which equals the row count of the indexed table.
struct IndexLayout {
  const char* file;
  int key_length;
  std::size_t keys;
};

const std::vector<IndexLayout>& IndexLayouts() {
  // Many widths end in a six-character record number. ATTEND_G.IND is 3 + 20 + 6 = 29 and
  // FAMILY_Z.IND is 10 + 20 + 6 = 36, so widening a key field changes the table layout and these
  // figures together. The 10 keys of REPORTS.IND come from the sample report table.
  static const std::vector<IndexLayout> layouts = {
      {"ATTEND_G.IND", 29, 0}, {"ATTEND_M.IND", 10, 0}, {"CH_STAT.IND", 2, 3},
      {"DATE_C.IND", 9, 0},    {"DATE_M.IND", 16, 0},   {"DATES.IND", 20, 3},
      {"DATECODE.IND", 3, 3},  {"FAMILY_S.IND", 29, 0}, {"FAMILY_C.IND", 7, 0},
      {"FAMILY_A.IND", 26, 0}, {"FAMILY_Z.IND", 36, 0}, {"FUNDS.IND", 10, 1},
      {"MEM_C.IND", 7, 0},     {"MEM_F.IND", 13, 0},    {"MEM_A.IND", 52, 0},
      {"MEM_S.IND", 8, 0},     {"MEM_E.IND", 12, 0},    {"ORGS.IND", 20, 127},
      {"PLEDGE_C.IND", 16, 1}, {"PLEDGE_M.IND", 13, 1}, {"PLEDGE_D.IND", 14, 1},
      {"SHEP_C.IND", 3, 0},    {"SHEP_M.IND", 7, 0},    {"SHEP_A.IND", 33, 0},
      {"SIGS.IND", 20, 127},   {"STEWARD.FUN", 23, 0},  {"STEWARD.MEM", 31, 0},
      {"STEWARD.DTE", 14, 0},  {"STW_WORK.IND", 49, 0}, {"STW_WRK2.IND", 6, 0},
      {"STW_WRK3.IND", 16, 0}, {"REPORTS.IND", 30, 10},
  };
  return layouts;
}

// The attribute of the text of an error box left up on the screen.
int BoxTextAttr() {
  SetMessageKind(2);
  MessageBox("Q", std::string(1, '\0'));
  // The result stays -1 when no Q is on the screen, so a box that was never drawn fails the
  // comparison. The pattern Run puts on row 12 is lower case and cannot be mistaken for the
  // message.
  int attr = -1;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      if (CellChar(col, row) == 'Q') attr = CellAttr(col, row);
  // The box is taken down again so that a second call, after a change of MONITOR, measures a newly
  // drawn one.
  CloseMessageBox();
  return attr;
}

// What a child sees when InitDataFiles has returned.
void NoteState(const std::string& file) {
  // The area has to be noted before the loop below, which selects one area after another.
  Note(file, "area", std::to_string(CurrentArea()));
  Note(file, "alias16", Alias(16));
  Note(file, "config",
       std::to_string(ConfigBuf.NUMBERMEM) + "," + std::to_string(ConfigBuf.NUMBERFAM) + "," +
           ConfigBuf.MONITOR.str());
  // These are the areas the fresh-directory test has an expectation for. Adding one there without
  // adding it here would compare against an empty note.
  for (int a : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 16, 17, 18}) {
    Select(a);
    std::string slots;
    for (int n = 1; n <= 5; ++n) {
      std::string name = IndexFileName(n);
      // For a bare file name find_last_of returns npos, and npos + 1 wraps to 0, so the whole name
      // is kept. An empty slot gives an empty name and is left out of the list.
      name = name.substr(name.find_last_of("/\\") + 1);
      if (!name.empty()) slots += (slots.empty() ? "" : " ") + Upper(name);
    }
    Note(file, "slots" + std::to_string(a), slots);
    Note(file, "order" + std::to_string(a), std::to_string(CurrentOrder()));
    // The position is read before the skipping below, so it is where InitDataFiles left the table
    // and not where this function moved it.
    Note(file, "at" + std::to_string(a), Eof() ? "eof" : std::to_string(RecNo()));
  }
  // Forward skipping through a pool in name order ends at the first free row.
  for (int a : {kAreaOrgs, kAreaSigs}) {
    Select(a);
    SKIP(1);
    Note(file, "skip" + std::to_string(a), Eof() ? "eof" : std::to_string(RecNo()));
  }
}

TEST_F(InitTest, CreatesTheWholeDatabaseInAnEmptyDirectory) {
  CopyReports();
  // The screen under the window comes back as it was.
  const std::string n = notes();
  ASSERT_EQ(Run("fresh", kToday, "",
                [n] {
                  Note(n, "screen_row_12", ScreenRowText(12));
                  NoteState(n);
                  // Message boxes take their palette from CONFIG's buffer.
                  Note(n, "error_attr", std::to_string(BoxTextAttr()));
                  // The change is made in the buffer alone, with no REPLACE after it, and the row
                  // check further down still expects the stored MONITOR to be C.
                  ConfigBuf.MONITOR = "M";
                  Note(n, "mono_error_attr", std::to_string(BoxTextAttr()));
                }),
            0);
  // With the report table present, its index is built last and its line closes the list. The line
  // shows reports.dwx in lower case although the file was copied as REPORTS.DWX.
  EXPECT_EQ(Lines("fresh"), [] {
    auto l = FreshLines();
    l.push_back("Indexing reports.dwx to REPORTS.IND NOCACHE...");
    return l;
  }());

  for (const TableLayout& t : Layouts()) {
    SCOPED_TRACE(t.file);
    const Dbf d = ReadDbf(at(t.file));
    EXPECT_EQ(d.version, t.version);
    EXPECT_EQ(d.records, t.rows);
    // A DBF header is one 32-byte block, 32 bytes for each field and one terminator byte.
    // ATTEND.DBF with five fields has 32 * 6 + 1 = 193.
    EXPECT_EQ(d.header_length, 32 * (static_cast<int>(t.fields.size()) + 1) + 1);
    EXPECT_EQ(d.record_length, t.record_length);
    EXPECT_EQ(d.terminator, 0x0D);
    EXPECT_EQ(d.fields, t.fields);
    for (const DbfField& f : d.fields)
      EXPECT_EQ(f.raw_name, f.name + std::string(11 - f.name.size(), '\0'));
    EXPECT_EQ(d.rows.size(), static_cast<std::size_t>(t.rows));
  }
  for (const IndexLayout& ix : IndexLayouts()) {
    SCOPED_TRACE(ix.file);
    const auto ind = ReadInd(at(ix.file));
    EXPECT_EQ(ind.key_length, ix.key_length);
    EXPECT_EQ(ind.keys.size(), ix.keys);
    // The entry count the file records is compared as well as the keys found by reading it, so a
    // wrong counter shows even when the keys are right.
    EXPECT_EQ(ind.count, static_cast<long>(ix.keys));
  }

  // Default rows, byte for byte.
  EXPECT_EQ(ReadDbf(at("CH_STAT.DBF")).rows,
            (std::vector<std::string>{" RMT" + Pad("Resident Member", 20),
                                      " NMT" + Pad("Non-Resident Member", 20),
                                      " PRF" + Pad("Prospect", 20)}));
  // The first character of a row is the deletion flag, a space for a live record. "   1" is
  // therefore that flag followed by the three-character code "  1".
  EXPECT_EQ(ReadDbf(at("DATES.DBF")).rows,
            (std::vector<std::string>{"   1" + Pad("Birthday", 20),
                                      "   2" + Pad("Wedding Anniversary", 20),
                                      "   3" + Pad("Church Membership", 20)}));
  EXPECT_EQ(ReadDbf(at("FUNDS.DBF")).rows,
            std::vector<std::string>{" GENERALFNDGeneral Fund        "});
  // A member number of 0, a blank fund and 24 spaces for three empty dates. The amounts are
  // written out as 0.00 in their nine columns and not left blank.
  EXPECT_EQ(
      ReadDbf(at("PLEDGES.DBF")).rows,
      std::vector<std::string>{"       0" + Space(10) + "F" + Space(24) + "     0.00     0.00"});
  // After the flag come LABELSIZ 5, a blank password, PAUSE F, MONITOR C, the 36 digits of
  // PRINTCODE, MERGETYPE WS and an empty memo reference. LASTSTW then names STEWARD, and the key
  // and member counters start at 0. The pieces add up to the 150 bytes of the layout.
  EXPECT_EQ(ReadDbf(at("CONFIG.DBF")).rows,
            std::vector<std::string>{" 5" + Space(8) + "FC027015000000000000027018000000000000WS" +
                                     Space(10) + "STEWARD " + Space(5) + "20260101" + Space(40) +
                                     "      0      0" + Space(3) + "     0     0"});
  // A memo file without memos is its 512-byte header block and a single end mark. The first four
  // bytes hold the next free block, 1, in little-endian order.
  const std::string dbt = test::ReadFileBytes(at("CONFIG.DBT"));
  ASSERT_EQ(dbt.size(), 513u);
  EXPECT_EQ(dbt.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(dbt[512], '\x1A');

  // One officer slot of an ORGS row: blank title, blank name and member number 0 right-aligned in
  // seven columns.
  const std::string slots = Space(20) + Space(33) + "      0";
  const std::string slots5 = slots + slots + slots + slots + slots;
  const Dbf orgs = ReadDbf(at("ORGS.DBF"));
  ASSERT_EQ(orgs.rows.size(), 127u);
  EXPECT_EQ(orgs.rows[0], "   1" + Pad("Church Body", 20) + "T" + slots5 + "S20260104");
  // r is the record number, which counts from 1, while the rows vector counts from 0. Free rows
  // keep their code but have class F, no attendance type and no start date.
  for (int r = 2; r <= 127; ++r)
    EXPECT_EQ(orgs.rows[r - 1], " " + Str(r, 3) + Free() + "F" + slots5 + " " + Space(8));
  const Dbf sigs = ReadDbf(at("SIGS.DBF"));
  ASSERT_EQ(sigs.rows.size(), 127u);
  EXPECT_EQ(sigs.rows[0], "   1" + Pad("Scouting", 20));
  for (int r = 2; r <= 127; ++r) EXPECT_EQ(sigs.rows[r - 1], " " + Str(r, 3) + Free());

  // ORGS.IND: row 1 first, then the free rows in record-number order.
  const auto orgs_ind = ReadInd(at("ORGS.IND"));
  ASSERT_EQ(orgs_ind.keys.size(), 127u);
  EXPECT_EQ(orgs_ind.keys[0].key, Pad("CHURCH BODY", 20));
  // Byte 254 sorts above the letters, so the free rows follow the named one. Their keys are
  // identical, and it is the record numbers that show equal keys are kept in record order.
  for (long r = 2; r <= 127; ++r) EXPECT_EQ(orgs_ind.keys[r - 1].recno, r);

  // Where everything stands on return.
  auto s = ReadNotes(notes());
  // The report table is opened last, so its area is the one left selected.
  EXPECT_EQ(s["area"], "18");
  EXPECT_EQ(Upper(s["alias16"]), "STEWARD");
  EXPECT_EQ(s["config"], "0,0,C");
  // For each area: the slot names, the controlling order and the record it stands on. FAMILY has
  // its A index as order 3, so A is listed first and S, exchanged with it, third, while the order
  // number stays 3. CONFIG has no index and order 0. Area 2 stands on record 2 because NM sorts
  // before PR and RM. The empty tables are at end of file.
  const std::map<int, std::tuple<std::string, std::string, std::string>> expect = {
      // Slots as they stand: the controlling order exchanged into slot 1.
      {1, {"ATTEND_M.IND ATTEND_G.IND", "2", "eof"}},
      {2, {"CH_STAT.IND", "1", "2"}},
      {3, {"", "0", "1"}},
      {4, {"DATE_C.IND DATE_M.IND", "1", "eof"}},
      {5, {"DATES.IND DATECODE.IND", "1", "1"}},
      {6, {"FAMILY_A.IND FAMILY_C.IND FAMILY_S.IND FAMILY_Z.IND", "3", "eof"}},
      {7, {"FUNDS.IND", "1", "1"}},
      {8, {"MEM_C.IND MEM_F.IND MEM_A.IND MEM_S.IND MEM_E.IND", "1", "eof"}},
      {10, {"ORGS.IND", "1", "1"}},
      {12, {"PLEDGE_C.IND PLEDGE_M.IND PLEDGE_D.IND", "1", "1"}},
      {13, {"SHEP_C.IND SHEP_M.IND SHEP_A.IND", "1", "eof"}},
      {14, {"SIGS.IND", "1", "1"}},
      {16, {"STEWARD.FUN STEWARD.MEM STEWARD.DTE", "1", "eof"}},
      {17, {"STW_WORK.IND STW_WRK2.IND STW_WRK3.IND", "1", "eof"}},
      {18, {"REPORTS.IND", "1", "4"}},  // "Anniversary List" sorts first
  };
  for (const auto& [area, e] : expect) {
    SCOPED_TRACE(area);
    EXPECT_EQ(s["slots" + std::to_string(area)], std::get<0>(e));
    EXPECT_EQ(s["order" + std::to_string(area)], std::get<1>(e));
    EXPECT_EQ(s["at" + std::to_string(area)], std::get<2>(e));
  }
  EXPECT_EQ(s["error_attr"], std::to_string(0x4F));       // white on red
  EXPECT_EQ(s["mono_error_attr"], std::to_string(0x70));  // black on light grey
  EXPECT_EQ(s["skip10"], "eof");
  EXPECT_EQ(s["skip14"], "eof");
  std::string behind;
  for (int col = 1; col <= 80; ++col) behind += static_cast<char>('a' + col % 26);
  EXPECT_EQ(s["screen_row_12"], behind);

  // The framed window, black on light grey, as the last line left it.
  const auto window = ReadLines(root_.file("fresh.window"));
  // One line for the attribute and one for each of screen rows 4 to 21, which makes 1 + 18 = 19.
  // Screen row r is therefore at window[r - 3].
  ASSERT_EQ(window.size(), 19u);
  EXPECT_EQ(window[0], std::to_string(0x70));
  const std::string& top = window[1];  // row 4
  EXPECT_NE(top.find("Initializing Data Files"), std::string::npos);
  // String index 3 is screen column 4 and index 40 is column 41, the two sides of the frame. What
  // lies between them is the 36 characters that substr(4, 36) takes below.
  EXPECT_NE(top[3], ' ');
  EXPECT_NE(top[40], ' ');
  EXPECT_NE(window[18][3], ' ');  // row 21
  EXPECT_NE(window[18][40], ' ');
  std::vector<std::string> inside;
  for (int row = 5; row <= 20; ++row) inside.push_back(RTrim(window[row - 3].substr(4, 36)));
  // The window scrolls, so the lines are located by the text of one of them and its neighbours are
  // compared, without relying on fixed rows.
  auto work = std::find(inside.begin(), inside.end(), "Creating STEWARD WORK file...");
  ASSERT_NE(work, inside.end());
  ASSERT_NE(work + 1, inside.end());
  EXPECT_EQ(*(work + 1), "Opening STEWARD WORK file...");
  EXPECT_EQ(*(work - 1), "Opening STEWARDSHIP [STEWARD]...");
}

// Three runs are needed: one to create the files, one to add rows, and one that counts them. The
// counts are taken inside InitDataFiles, before `after` runs, so the rows added in the second run
// reach CONFIG in the third.
TEST_F(InitTest, SecondRunOnlyOpensAndRefreshesTheCounts) {
  CopyReports();
  ASSERT_EQ(Run("first"), 0);
  // Two members and one family, added with their indexes kept current.
  ASSERT_EQ(Run("second", kToday, "",
                [] {
                  Select(kAreaMembers);
                  for (int k = 1; k <= 2; ++k) {
                    ClearRecord();
                    MembersBuf.MEMBERKEY = k;
                    Append();
                  }
                  Select(kAreaFamily);
                  ClearRecord();
                  FamilyBuf.FAMILYKEY = 1;
                  Append();
                }),
            0);
  EXPECT_EQ(Lines("second"), OpeningLines());

  // CONFIG.DBF is left out because the refreshed counts are written into it. Everything else, the
  // memo file and the indexes included, has to be the same byte for byte after a run that merely
  // opens it.
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(db()))
    if (e.path().filename() != "CONFIG.DBF")
      before[e.path().filename()] = test::ReadFileBytes(e.path());

  const std::string n = notes();
  ASSERT_EQ(
      Run("third", kToday, "",
          [n] {
            Note(n, "config",
                 std::to_string(ConfigBuf.NUMBERMEM) + "," + std::to_string(ConfigBuf.NUMBERFAM));
          }),
      0);
  EXPECT_EQ(Lines("third"), OpeningLines());
  EXPECT_EQ(ReadNotes(n)["config"], "2,1");
  const std::string row = ReadDbf(at("CONFIG.DBF")).rows.at(0);
  // NUMBERMEM and NUMBERFAM are the last two fields, six columns each. They start at 1 + 137 =
  // 138, counting the deletion flag, and end at the record length of 150.
  EXPECT_EQ(row.substr(138, 12), "     2     1");
  for (const auto& [name, bytes] : before) {
    SCOPED_TRACE(name);
    // EXPECT_TRUE on the comparison keeps a failure from printing whole binary files; the trace
    // above supplies the name.
    EXPECT_TRUE(test::ReadFileBytes(at(name)) == bytes);
  }
}

TEST_F(InitTest, StaleIndexIsRebuiltWithItsProgressLine) {
  CopyReports();
  ASSERT_EQ(Run("first"), 0);
  // The row is appended while FUNDS.IND is closed, so the table then has two rows and the index
  // still has one key.
  Change("FUNDS", FundsBuf, [] {
    ClearRecord();
    FundsBuf.CODE = "BLDG";
    Append();
  });
  ASSERT_EQ(Run("stale"), 0);
  auto expected = OpeningLines();
  // The rebuild is announced straight after its table is opened, and the other lines stay as they
  // are. A second rebuilt index would show up here as an extra line.
  expected.insert(std::find(expected.begin(), expected.end(), "Opening FUNDS...") + 1,
                  "Indexing FUNDS.DBF to FUNDS.IND NOCACHE...");
  EXPECT_EQ(Lines("stale"), expected);
  const auto ind = ReadInd(at("FUNDS.IND"));
  ASSERT_EQ(ind.keys.size(), 2u);
  // BLDG sorts ahead of GENERALFND although it is the second record, and the key is filled to the
  // ten columns of the code.
  EXPECT_EQ(ind.keys[0].key, "BLDG      ");
}

// Two independent changes share one run: LASTSTW names a stewardship table that does not exist
// yet, and the one named row of ORGS is turned into a free one.
TEST_F(InitTest, StewardshipTableNamedByConfigAndPoolWithoutNames) {
  CopyReports();
  ASSERT_EQ(Run("first"), 0);
  Change("CONFIG", ConfigBuf, [] {
    ConfigBuf.LASTSTW = "GIFTS92";
    REPLACE();
  });
  Change("ORGS", OrgsBuf, [] {
    // Record 1 is the only pool row with a name in a fresh database, so marking it free leaves 127
    // free rows and nothing to stand on.
    GO(1);
    OrgsBuf.GROUPNAME = std::string(1, kFreeSlotMark);
    REPLACE();
  });
  // REPLACE changes no record count. Removing the index makes the next run build it from the
  // edited row.
  fs::remove(at("ORGS.IND"));
  const std::string n = notes();
  ASSERT_EQ(Run("gifts", kToday, "",
                [n] {
                  Note(n, "alias16", Alias(16));
                  Select(kAreaOrgs);
                  Note(n, "orgs_eof", Eof() ? "1" : "0");
                }),
            0);
  const auto lines = Lines("gifts");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Creating STEWARDSHIP [GIFTS92]..."),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Opening STEWARDSHIP [GIFTS92]..."), lines.end());
  for (const char* f : {"GIFTS92.DBN", "GIFTS92.MEM", "GIFTS92.FUN", "GIFTS92.DTE"})
    EXPECT_TRUE(test::Exists(at(f))) << f;
  auto s = ReadNotes(n);
  // The alias stays STEWARD whatever the table file is called, so code can refer to the area by a
  // fixed name.
  EXPECT_EQ(Upper(s["alias16"]), "STEWARD");
  EXPECT_EQ(s["orgs_eof"], "1");

  // GIFTS92 exists by now, so this run has to open it, which shows in the mixed-case wording of
  // its line.
  ASSERT_EQ(Run("gifts2"), 0);
  const auto again = Lines("gifts2");
  EXPECT_NE(std::find(again.begin(), again.end(), "Opening Stewardship [GIFTS92]..."), again.end());
}

// The notice needs a difference of more than 366 days, so a full leap year passes without one. A
// clock that stands before SETUP_DATE gives a negative difference and must stay quiet too.
TEST_F(InitTest, NoticeWhenTheAttendanceYearIsOver) {
  CopyReports();
  ASSERT_EQ(Run("first"), 0);
  const std::string note = "It is time to Clear the attendance records!";
  // SETUP_DATE is 01/01/26: 2027-01-02 is 366 days later, 2027-01-03 367.
  struct Case {
    const char* clock;
    bool shown;
  };
  for (const Case c : {Case{"2027-01-02 08:00:00", false}, Case{"2027-01-03 08:00:00", true},
                       Case{"2025-12-31 08:00:00", false}}) {
    SCOPED_TRACE(c.clock);
    // Character 9 of the clock is the last digit of the day, here 2, 3 and 1, so the three cases
    // write to separate dumps. A new case needs a day with a different last digit.
    const std::string tag = std::string("note") + c.clock[9];
    EXPECT_EQ(Run(tag, c.clock, "x"), 0);
    const std::string dump = Dump(tag);
    EXPECT_EQ(dump.find(note) != std::string::npos, c.shown);
    if (c.shown) {
      EXPECT_NE(dump.find("!! NOTE !! NOTE !! NOTE !!"), std::string::npos);
    }
  }
  // A CONFIG created in this run never reminds.
  fs::remove(at("CONFIG.DBF"));
  // The memo file goes together with its table, so the run starts without either part of CONFIG.
  fs::remove(at("CONFIG.DBT"));
  EXPECT_EQ(Run("note_new", "2027-06-01 08:00:00", ""), 0);
  EXPECT_EQ(Dump("note_new").find(note), std::string::npos);
}

TEST_F(InitTest, MissingReportTableEndsTheProgramAfterEverythingElse) {
  // The exit code proves where the program ended. Had InitDataFiles returned, `after` would have
  // left the child with code 7, so 0 means the fatal error ended it first.
  EXPECT_EQ(Run("fatal", kToday, "x", [] { std::_Exit(7); }), 0);
  EXPECT_EQ(Lines("fatal"), FreshLines());
  // The tables are created before the report table is looked for, so they are complete on disk
  // even though the program stops.
  for (const TableLayout& t : Layouts()) EXPECT_TRUE(test::Exists(at(t.file))) << t.file;
  const std::string dump = Dump("fatal");
  EXPECT_NE(dump.find("Fatal Error: Cannot find Reports Definition Table, REPORTS.DWX"),
            std::string::npos);
  EXPECT_NE(dump.find("Initializing Data Files"), std::string::npos);
}

// Here the files are read by programs that share no code with this one, which catches a mistake
// made alike in the writer and in the test's own ReadDbf. The machine needs Python with dbfread,
// and dbview.
TEST_F(InitTest, TablesReadByOtherReaders) {
  CopyReports();
  ASSERT_EQ(Run("first"), 0);
  // DWX_PYTHON picks another interpreter, for instance one in an environment where dbfread is
  // installed.
  const std::string python =
      std::getenv("DWX_PYTHON") ? std::getenv("DWX_PYTHON") : "/usr/bin/python3";
  const std::string script = R"PY(
import dbfread
for name in ["ATTEND", "CH_STAT", "CONFIG", "DATEDATA", "DATES", "FAMILY", "FUNDS", "MEMBERS",
             "ORGS", "PLEDGES", "SHEPHERD", "SIGS", "STW_WORK"]:
    t = dbfread.DBF(name + ".DBF", encoding="cp437", char_decode_errors="strict")
    print(name, len(list(t)), len(t.fields))
orgs = list(dbfread.DBF("ORGS.DBF", encoding="cp437"))
print(orgs[0]["GROUPNAME"], orgs[0]["CLASS"], orgs[0]["STARTDATE"], orgs[0]["MEMBER5"], orgs[126]["GROUPCODE"],
      orgs[1]["GROUPNAME"] == "\u25a0")
c = list(dbfread.DBF("CONFIG.DBF", encoding="cp437"))[0]
print(c["PRINTCODE"], c["SETUP_DATE"], c["NUMBERMEM"], c["LASTSTW"], c["PAUSE"])
p = list(dbfread.DBF("PLEDGES.DBF"))[0]
print(p["MEMBERKEY"], p["PLGAMOUNT"], p["DATEPLEDGE"], p["OPEN"])
print(len(list(dbfread.DBF("STEWARD.DBN"))))
)PY";
  test::WriteFileBytes(root_.file("read.py"), script);
  // The command changes into the database directory because the script opens its tables by bare
  // name. Standard error is merged into the output, so a Python traceback appears in the failed
  // comparison.
  const std::string cmd =
      "cd '" + db() + "' && " + python + " '" + (root_.file("read.py")) + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  // One line per table gives its rows and fields. Below them, the free name is the character
  // U+25A0, which is byte 254 in code page 437, and the empty pledge date comes back as None.
  EXPECT_EQ(
      out,
      "ATTEND 0 5\nCH_STAT 3 3\nCONFIG 1 17\nDATEDATA 0 3\nDATES 3 2\nFAMILY 0 20\nFUNDS 1 2\n"
      "MEMBERS 0 25\nORGS 127 20\nPLEDGES 1 8\nSHEPHERD 0 4\nSIGS 127 2\nSTW_WORK 0 6\n"
      "Church Body True 2026-01-04 0 127 True\n"
      "027015000000000000027018000000000000 2026-01-01 0 STEWARD False\n"
      "0 0.0 None False\n0\n");

  std::string view;
  const std::string dbview = "cd '" + db() + "' && dbview -b -t -d '|' SIGS.DBF 2>&1";
  if (FILE* p = popen(dbview.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) view += buf;
    pclose(p);
  }
  const auto first = view.substr(0, view.find('\n'));
  EXPECT_NE(first.find("Scouting"), std::string::npos) << view.substr(0, 200);
  // dbview prints a line for each record here, so the 127 pool rows give 127 newlines.
  EXPECT_EQ(std::count(view.begin(), view.end(), '\n'), 127);
}

}  // namespace
}  // namespace dwx
