// The table engine on real files: records, navigation, in-memory tables.
#include "toolkit/table.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "test_support/temp_dir.h"
#include "toolkit/dates.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/index_hooks.h"
#include "toolkit/record.h"

namespace dwx {
namespace {

#pragma pack(push, 1)
// In memory the record is packed binary; in the file it is text of 1 + 10 + 3 + 9 + 8 + 1 + 10 =
// 42 characters. The member order must match kPersonFields, since USE is given only an address and
// a size.
struct PersonRec {
  uint8_t deleted;
  CField<10> NAME;
  int32_t AGE;  // N 3
  Real48 PAY;   // N 9,2
  DField BORN;
  LField ACTIVE;
  int32_t NOTES;  // M
};
#pragma pack(pop)
// BufferSizeIsChecked relies on this size: it offers a buffer of 37 bytes, one too few.
static_assert(sizeof(PersonRec) == 38);

const std::vector<FieldDef> kPersonFields = {{"name", 'C', 10, 0},  {"AGE", 'N', 3, 0},
                                             {"PAY", 'N', 9, 2},    {"BORN", 'D', 8, 0},
                                             {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}};

class TableTest : public ::testing::Test {
 protected:
  // The clock is fixed because the header's update date and the century guessed for two-digit
  // years both come from it. The display and filter settings outlive a test, so they are reset
  // here and again in TearDown.
  void SetUp() override {
    SetClockDate(2026, 3, 1);
    SetCentury(false);
    SetDeleted(false);
    ClearError();
    SetErrorStop(true);
  }
  void TearDown() override {
    CloseDatabases();
    SetDeleted(false);
    SetCentury(false);
    Select(1);
  }
  // PEOPLE.DBF with rows named A, B, C, ... ; `deleted` marks some of them.
  void MakePeople(const std::string& names, const std::string& deleted = "") {
    // Creates the table and leaves it open in area 1 on the last row appended. Ages follow the
    // letters, so A is 20 and C is 22.
    ASSERT_TRUE(CreateDbf("PEOPLE", kPersonFields));
    ASSERT_TRUE(Select(1));
    ASSERT_TRUE(USE("PEOPLE", &rec, sizeof rec));
    for (char c : names) {
      ClearRecord();
      rec.NAME = std::string(1, c);
      rec.AGE = c - 'A' + 20;
      rec.deleted = deleted.find(c) != std::string::npos;
      ASSERT_TRUE(Append());
    }
  }
  std::string Name() { return rec.NAME.str().substr(0, 1); }
  // Moves only through GoTop and SKIP, so the result reflects the deleted filter, the while
  // condition and the controlling index in force at the time.
  std::string Walk() {
    std::string s;
    for (GoTop(); !Eof(); SKIP()) s += Name();
    return s;
  }
  std::string WalkBack() {
    std::string s;
    // Both tests are needed: with no visible row GoBottom ends at end of file, and a step back
    // from the first row stays on that row and only raises Bof, so without the Bof test the loop
    // would not end.
    for (GoBottom(); !Eof() && !Bof(); SKIP(-1)) s += Name();
    return s;
  }

  test::TempDir dir;
  PersonRec rec{};
};

TEST_F(TableTest, AppendedRowsReadBackAsStored) {
  MakePeople("");
  ClearRecord();
  rec.NAME = "Ann";
  rec.AGE = 42;
  rec.PAY = 1234.567;
  // The century is given because the window alone would read 35 as 2035.
  rec.BORN.set("03/14/35", 19);
  rec.ACTIVE = true;
  ASSERT_TRUE(Append());
  // The buffer is refilled from the stored row at once.
  EXPECT_EQ(rec.NAME.str(), "Ann       ");
  EXPECT_NEAR(rec.PAY.get(), 1234.57, 1e-9);
  ClearRecord();
  EXPECT_EQ(rec.NAME.str(), std::string(10, ' '));
  EXPECT_EQ(rec.BORN.str(), "  /  /  ");
  EXPECT_EQ(+rec.AGE, 0);
  // The buffer was blanked just before, so the values checked next can only come from the stored
  // row.
  ASSERT_TRUE(GO(1));
  EXPECT_EQ(rec.NAME.str(), "Ann       ");
  EXPECT_EQ(+rec.AGE, 42);
  EXPECT_EQ(rec.BORN.str(), "03/14/35");
  EXPECT_EQ(rec.BORN.century(), 19);
  EXPECT_TRUE(rec.ACTIVE.get());
  EXPECT_EQ(+rec.NOTES, 0);
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(RecCount(), 1);
  ASSERT_TRUE(CommitToDisk());  // the buffered row reaches the file
  std::string file = test::ReadFileBytes(dir.file("PEOPLE.DBF"));
  // 32 bytes of header, six descriptors of 32 and the closing \r make 225.
  const std::size_t header = 32 * 7 + 1;
  ASSERT_EQ(file.size(), header + 42 + 1);
  EXPECT_EQ(static_cast<uint8_t>(file[0]), 0x83);
  EXPECT_EQ(file.substr(header),
            " Ann        42  1234.5719350314T" + std::string(10, ' ') + "\x1a");
}

// After Append and REPLACE the buffer holds what a read of the stored row
// gives, byte for byte, whatever the program put in it: short and full
// texts, numbers too wide for their fields, reals with more decimals than
// stored, dates with and without a century or with damage, odd logicals,
// memo numbers, the deletion mark; with the century display off and on.
TEST_F(TableTest, BufferAfterAWriteIsTheStoredRowRead) {
  MakePeople("");
  // The fixed seed repeats the same run of values, so a failure reported for some i can be
  // reproduced.
  std::mt19937 random(2026);
  const char* const dates[] = {"03/14/35", "12/31/99",   "  /  /  ",  "1x/2 /ab",
                               "",         "03/14/1935", "07/04/2001"};
  const int32_t ages[] = {0, 7, 999, 1000, -99, -100, INT32_MIN, INT32_MAX};
  const int32_t notes[] = {0, 5, 2147483647, -2147483647 - 1, -999999999};
  const double pays[] = {0.0, 1234.567, -0.005, 12.345, 999999.995, 1e7, -1e6, 0.1 + 0.2};
  for (int i = 0; i < 400; ++i) {
    SetCentury(i % 3 == 0);
    PersonRec before{};
    before.deleted = static_cast<uint8_t>(random() % 3);
    std::string name(random() % 11, 'a');
    for (char& c : name) c = static_cast<char>(' ' + random() % 95);
    before.NAME = name;
    // The field is 3 characters wide, so 999 and -99 just fit while 1000 and -100 do not.
    before.AGE = ages[random() % std::size(ages)];
    before.PAY = random() % 4 == 0
                     ? pays[random() % std::size(pays)]
                     : static_cast<double>(static_cast<int>(random() % 2000001) - 1000000) /
                           static_cast<double>(1 + random() % 1000);
    // The draw gives -1, 0 or 1, which the next line turns into no century, 19 or 20.
    const int century = static_cast<int>(random() % 3) - 1;  // -1 none
    before.BORN.set(dates[random() % std::size(dates)], century < 0 ? -1 : 19 + century);
    if (random() % 5 == 0) before.BORN.s[8] = ' ';  // a damaged century carried along
    before.ACTIVE.v = static_cast<uint8_t>(random() % 3);
    before.NOTES = notes[random() % std::size(notes)];
    rec = before;
    // Even rounds append and odd ones replace, so round 0 creates the row that the first REPLACE
    // needs.
    const bool replace = i % 2 == 1;
    ASSERT_TRUE(replace ? REPLACE() : Append()) << i;
    const PersonRec written = rec;
    // Clearing the buffer makes GO supply every byte; otherwise a GO that filled nothing would
    // compare equal.
    rec = PersonRec{};
    ASSERT_TRUE(GO(RecNo()));
    // Comparing raw memory also covers bytes the accessors would not show; the packed struct has
    // no padding that could differ by chance.
    EXPECT_EQ(std::memcmp(&written, &rec, sizeof rec), 0)
        << i << (replace ? " REPLACE " : " Append ") << name << " " << before.AGE;
  }
}

// Dates are stored as year, month, day but shown as month/day/year, so "13/32/99" is stored as
// 19991332, and the blank day of "02/  /61" becomes two trailing blanks.
TEST_F(TableTest, DatesKeepTheirCenturyAndImpossibleValues) {
  MakePeople("");
  struct Case {
    std::string text;
    int century;
    std::string stored;
  } cases[] = {
      {"03/14/35", 19, "19350314"},  // a known century rides with the text
      {"03/14/35", -1, "20350314"},  // unknown: the window (2026: 00-46 are 20xx)
      {"03/14/47", -1, "19470314"},
      {"13/32/99", -1, "19991332"},  // impossible values are kept as they stand
      {"  /  /  ", -1, "        "},
      {"02/  /61", -1, "196102  "},  // partial dates too
  };
  for (const Case& c : cases) {
    ClearRecord();
    rec.BORN.set(c.text, c.century);
    ASSERT_TRUE(Append());
    EXPECT_EQ(rec.BORN.str(), c.text) << c.text;
  }
  ASSERT_TRUE(CommitToDisk());  // the buffered rows reach the file
  std::string file = test::ReadFileBytes(dir.file("PEOPLE.DBF"));
  // BORN starts 1 + 10 + 3 + 9 = 23 characters into a row, so the date of the second row (i = 1)
  // is at 225 + 42 + 23 = 290.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(file.substr(32 * 7 + 1 + i * 42 + 1 + 10 + 3 + 9, 8), cases[i].stored) << i;
  // With the century display the text carries four digits.
  SetCentury(true);
  GO(1);
  EXPECT_EQ(rec.BORN.str(), "03/14/1935");
  GO(5);
  EXPECT_EQ(rec.BORN.str(), "  /  /    ");
  // The four-digit year supplies the century itself; it must survive the write and the switch back
  // to the short display, where century() still gives 20.
  rec.BORN.set("12/20/2026");
  REPLACE();
  SetCentury(false);
  GO(5);
  EXPECT_EQ(rec.BORN.str(), "12/20/26");
  EXPECT_EQ(rec.BORN.century(), 20);
}

TEST_F(TableTest, StoredDatesReadAndRewrittenKeepTheirBytes) {
  MakePeople("");
  // Stored characters as old files hold them: a blank or damaged century
  // beside a year, partial dates, impossible values.
  const char* stored[] = {"  470314", "19  0314", "1935  14", "ab991332", "19350314", "        "};
  // The empty table serves only for its header; the rows are laid out by hand, because the odd
  // dates must be in the file before the engine first reads them.
  std::string file = test::ReadFileBytes(dir.file("PEOPLE.DBF"));
  const std::size_t header = 32 * 7 + 1, born = 1 + 10 + 3 + 9;
  std::string rows;
  for (const char* date : stored) {
    std::string row = " " + std::string(41, ' ');
    row.replace(born, 8, date);
    row[born + 8] = 'F';
    rows += row;
  }
  file = file.substr(0, header) + rows + "\x1a";
  // This is the low byte of the row count; the higher ones are already zero from the empty table.
  file[4] = static_cast<char>(std::size(stored));
  // The table is closed before its file is replaced, so that closing it cannot write the old
  // header over the new bytes.
  CloseDatabases();
  test::WriteFileBytes(dir.file("PEOPLE.DBF"), file);
  ASSERT_TRUE(USE("PEOPLE", &rec, sizeof rec));
  for (GoTop(); !Eof(); SKIP()) ASSERT_TRUE(REPLACE());
  // The rows again through a second table: the buffer copied field to field.
  ASSERT_TRUE(CreateDbf("COPY", kPersonFields));
  ASSERT_TRUE(Select(2));
  PersonRec copy{};
  ASSERT_TRUE(USE("COPY", &copy, sizeof copy));
  Select(1);
  for (GoTop(); !Eof(); SKIP()) {
    // Copying the whole buffer takes along everything the date field holds, including a damaged
    // century that passing its text alone would lose.
    std::memcpy(&copy, &rec, sizeof rec);
    Select(2);
    ASSERT_TRUE(Append());
    Select(1);
  }
  CloseDatabases();
  for (const char* name : {"PEOPLE.DBF", "COPY.DBF"}) {
    std::string after = test::ReadFileBytes(dir.file(name));
    for (std::size_t i = 0; i < std::size(stored); ++i)
      EXPECT_EQ(after.substr(header + i * 42 + born, 8), stored[i]) << name << " row " << i + 1;
  }
}

TEST_F(TableTest, HeaderAndDescriptorsAsStored) {
  // The definitions are irregular on purpose: lower-case name and type, decimals on a character
  // field, and wrong widths for D and L. CreateDbf is expected to store C with 0 decimals, D as 8
  // wide and L as 1 wide.
  std::vector<FieldDef> fields = {
      {"code", 'c', 2, 3}, {"AMOUNT", 'N', 9, 2}, {"WHEN", 'D', 6, 1}, {"OK", 'L', 5, 0}};
  ASSERT_TRUE(CreateDbf("plain", fields));
  std::string file = test::ReadFileBytes(dir.file("plain.DBF"));
  // The header is 161 bytes (\xa1) and a row 1 + 2 + 9 + 8 + 1 = 21 (\x15). The year is stored
  // less 1900, so 2026 is 126 (\x7e).
  const std::size_t header = 32 * 5 + 1;
  ASSERT_EQ(file.size(), header + 1);
  // Version 3 (no memo), updated 2026-03-01, no rows, header and row length.
  EXPECT_EQ(file.substr(0, 12), std::string("\x03\x7e\x03\x01\0\0\0\0\xa1\0\x15\0", 12));
  EXPECT_EQ(file.substr(12, 20), std::string(20, '\0'));
  struct Descriptor {
    const char* name;
    char type;
    int width, decimals;
  } expected[] = {
      {"CODE", 'C', 2, 0}, {"AMOUNT", 'N', 9, 2}, {"WHEN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // Starting from zeros makes the comparison cover the unused bytes of the descriptor as well.
    std::string want(32, '\0');
    want.replace(0, std::strlen(expected[i].name), expected[i].name);
    want[11] = expected[i].type;
    want[16] = static_cast<char>(expected[i].width);
    want[17] = static_cast<char>(expected[i].decimals);
    EXPECT_EQ(file.substr(32 * (i + 1), 32), want) << expected[i].name;
  }
  EXPECT_EQ(file[header - 1], '\r');
  EXPECT_EQ(file[header], '\x1a');
}

TEST_F(TableTest, DeletedRowsHiddenAndShown) {
  MakePeople("ABCDE", "ACE");
  EXPECT_EQ(Walk(), "ABCDE");
  GO(1);
  EXPECT_TRUE(Deleted());
  SetDeleted(true);
  EXPECT_EQ(Walk(), "BD");
  EXPECT_EQ(WalkBack(), "DB");
  GoTop();
  // Row 1 is hidden, so the step back finds nothing visible: the table stays on B and raises Bof.
  SKIP(-1);
  EXPECT_TRUE(Bof());
  EXPECT_EQ(Name(), "B");
  GoBottom();
  SKIP();
  EXPECT_TRUE(Eof());
  // End of file is the position one past the last row, here 5 + 1, with a blank buffer.
  EXPECT_EQ(RecNo(), 6);
  EXPECT_EQ(rec.NAME.str(), std::string(10, ' '));
  // GO still reaches a hidden row.
  GO(3);
  EXPECT_EQ(Name(), "C");
  EXPECT_TRUE(Deleted());
  // Recall and delete are written at once.
  RecallRecord();
  GO(2);
  DeleteRecord();
  // C was recalled and B deleted, while A and E are still marked, which leaves C and D.
  EXPECT_EQ(Walk(), "CD");
  SetDeleted(false);
  EXPECT_EQ(Walk(), "ABCDE");
}

TEST_F(TableTest, EveryRowHiddenStandsAtEndOfFile) {
  MakePeople("AB", "AB");
  SetDeleted(true);
  GoTop();
  EXPECT_TRUE(Eof());
  GoBottom();
  EXPECT_TRUE(Eof());
  EXPECT_EQ(RecNo(), 3);
}

TEST_F(TableTest, WhileConditionEndsForwardSkippingOnly) {
  MakePeople("ABCDEF");
  // The condition fails on D alone, which lets the test tell a stop at D from a condition that is
  // merely false further on.
  Set_While_To([this] { return Name() != "D"; });
  EXPECT_EQ(Walk(), "ABC");
  GO(4);
  EXPECT_EQ(Name(), "D");  // GO is not stopped
  GO(5);
  EXPECT_EQ(Name(), "E");
  // The condition is tested on the row reached, and F satisfies it, so the skip succeeds although
  // D lies behind.
  SKIP();
  EXPECT_EQ(Name(), "F");
  GoBottom();
  SKIP(-2);
  EXPECT_EQ(Name(), "D");  // backward skipping is not stopped either
  GoTop();
  // The third step reaches D, and the rest of the skip is given up at end of file rather than on
  // D.
  SKIP(5);
  EXPECT_TRUE(Eof());
  Set_While_To(nullptr);
  EXPECT_EQ(Walk(), "ABCDEF");
}

TEST_F(TableTest, AfterMoveRunsOnEveryReadAndKeepsFound) {
  MakePeople("ABC");
  std::string seen;
  // The hook clears Found on every call, yet Found is still true at the end, so a move restores
  // the flag after running the hook.
  SetAfterMove([&] {
    seen += Eof() ? "." : Name();
    SetFound(false);
  });
  // A static can be used by the observer lambda without a capture. It is cleared by hand because
  // it would keep its contents if the test ran again in the same process.
  static std::vector<long> observed;
  observed.clear();
  SetReadObserver([](int, long recno) { observed.push_back(recno); });
  SetFound(true);
  GoTop();
  SKIP();
  GO(3);
  SKIP();
  ReadRecord(1);
  EXPECT_EQ(seen, "ABC.A");
  EXPECT_TRUE(Found());
  // The 4 is the end-of-file position after row 3, so the observer is told of that move too.
  EXPECT_EQ(observed, (std::vector<long>{1, 2, 3, 4, 1}));
  SetReadObserver(nullptr);
}

TEST_F(TableTest, BufferSizeIsChecked) {
  MakePeople("AB");
  CloseDatabases();
  char small[37];
  SetErrorStop(false);
  // The name is given in lower case without an extension, and the message shows it as typed with
  // .DBF added.
  EXPECT_FALSE(USE("people", small, sizeof small));
  SetErrorStop(true);
  EXPECT_EQ(ErrorCode(), kErrBufferSize);
  EXPECT_EQ(ErrorMessage(), "Database record/buffer size mismatch: people.DBF [USE]");
  EXPECT_FALSE(AreaInUse(1));
  // A null buffer with size 0 opens the table for counting.
  ASSERT_TRUE(USE("PEOPLE.DBF ALIAS FOLK", nullptr, 0));
  EXPECT_EQ(RecCount(), 2);
  EXPECT_EQ(Alias(), "FOLK");
  GoBottom();
  EXPECT_EQ(RecNo(), 2);
}

TEST_F(TableTest, WorkAreasAndAliases) {
  MakePeople("AB");
  // Select(0) picks the lowest free area: 2 here, as 1 holds PEOPLE, and 2 again at the end once
  // that area has been closed.
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(CurrentArea(), 2);
  PersonRec other{};
  ASSERT_TRUE(USE("People ALIAS Second", &other, sizeof other));
  GoBottom();
  EXPECT_EQ(other.NAME.str().substr(0, 1), "B");
  // Without an ALIAS clause the alias is the file name, and it is matched without regard to case.
  ASSERT_TRUE(SelectAlias("people"));
  EXPECT_EQ(CurrentArea(), 1);
  EXPECT_EQ(Name(), "B");  // each area keeps its own position
  GoTop();
  ASSERT_TRUE(Set_Alias_To("FIRST"));
  EXPECT_TRUE(SelectAlias("first"));
  SetErrorStop(false);
  EXPECT_FALSE(SelectAlias("people"));
  EXPECT_EQ(ErrorCode(), kErrNoAlias);
  // Opening the same table in each remaining area uses them up, so the next Select(0) has nothing
  // to give.
  for (int a = 3; a <= kWorkAreas; ++a) {
    Select(a);
    USE("PEOPLE", nullptr, 0);
  }
  EXPECT_FALSE(Select(0));
  EXPECT_EQ(ErrorMessage(), "No free workarea available [Select(0)]");
  SetErrorStop(true);
  Select(2);
  USE("", nullptr, 0);
  EXPECT_FALSE(AreaInUse(2));
  EXPECT_TRUE(Select(0));
  EXPECT_EQ(CurrentArea(), 2);
}

TEST_F(TableTest, ZapEmptiesTheTable) {
  MakePeople("ABC");
  ASSERT_TRUE(Zap());
  EXPECT_EQ(RecCount(), 0);
  EXPECT_TRUE(Eof());
  ClearRecord();
  rec.NAME = "Z";
  Append();
  CloseDatabases();
  USE("PEOPLE", &rec, sizeof rec);
  EXPECT_EQ(RecCount(), 1);
  EXPECT_EQ(Name(), "Z");
  // Exactly one row is left in the file: the three old ones were cut off, not just dropped from
  // the count.
  EXPECT_EQ(test::ReadFileBytes(dir.file("PEOPLE.DBF")).size(), 32u * 7 + 1 + 42 + 1);
}

TEST_F(TableTest, HeaderCountIsCurrentAtEveryFlush) {
  MakePeople("");
  // Reads the count from the file, not from the engine, so it shows what another program would see
  // at that moment. Two bytes are enough for these few rows.
  auto header_count = [&] {
    std::string f = test::ReadFileBytes(dir.file("PEOPLE.DBF"));
    return static_cast<uint8_t>(f[4]) | static_cast<uint8_t>(f[5]) << 8;
  };
  SetFlush(true);
  for (int i = 0; i < 3; ++i) Append();
  EXPECT_EQ(header_count(), 0);  // the rows and the count wait in the buffer together
  // Calling SetFlush(true) again is what writes the waiting rows out; having it on beforehand did
  // not write each Append.
  SetFlush(true);
  EXPECT_EQ(header_count(), 3);
  SetFlush(false);
  for (int i = 0; i < 2; ++i) Append();
  SetFlush(true);
  EXPECT_EQ(header_count(), 5);
  SetFlush(false);
  Append();
  // Closing writes the sixth row and the count even with flushing off.
  CloseDatabases();
  EXPECT_EQ(header_count(), 6);
  std::string f = test::ReadFileBytes(dir.file("PEOPLE.DBF"));
  EXPECT_EQ(static_cast<int>(f[1]), 126);  // last update 2026-03-01
  EXPECT_EQ(static_cast<int>(f[2]), 3);
  EXPECT_EQ(static_cast<int>(f[3]), 1);
}

TEST_F(TableTest, VirtualFileTakesTheFieldsOfAnotherArea) {
  MakePeople("AB");
  Select(2);
  PersonRec v{};
  // A virtual file has no fields when opened; CopyStruFrom supplies them, and only then can rows
  // be stored.
  ASSERT_TRUE(USE("SCRATCH VIRTUAL FILE", &v, sizeof v));
  ASSERT_TRUE(CopyStruFrom(1));
  EXPECT_EQ(Fields().size(), kPersonFields.size());
  // Measured after the fields are in place, so the difference is the cost of rows alone, and
  // closing the area must give exactly that back.
  long before = MemAvail();
  v.NAME = "Virtual";
  v.PAY = 9.999;
  ASSERT_TRUE(Append());
  EXPECT_LT(MemAvail(), before);
  EXPECT_NEAR(v.PAY.get(), 10.0, 1e-9);  // stored as the field holds it
  GoTop();
  EXPECT_EQ(v.NAME.str(), "Virtual   ");
  EXPECT_EQ(RecCount(), 1);
  EXPECT_FALSE(AreaInUse(3));
  USE("", nullptr, 0);
  EXPECT_EQ(MemAvail(), before);
  // The size check waits for the fields.
  char small[10];
  ASSERT_TRUE(USE("SCRATCH VIRTUAL FILE", small, sizeof small));
  SetErrorStop(false);
  EXPECT_FALSE(CopyStruFrom(1));
  EXPECT_EQ(ErrorCode(), kErrBufferSize);
}

TEST_F(TableTest, LinkedListOfCountedRecords) {
#pragma pack(push, 1)
  // The count says how many bytes of text are in use, its length byte included, so "first" is
  // stored with count 6 and an empty text with count 1.
  struct Line {
    uint16_t count;
    CField<255> text;
  } line{};
#pragma pack(pop)
  // Size 0 asks for rows of varying length, each taking its size from the leading count instead of
  // from USE.
  ASSERT_TRUE(USE("**View** LINKED LIST", &line, 0));
  EXPECT_EQ(Alias(), "**View**");
  long before = MemAvail();
  for (std::string s : {"first", "", "third line"}) {
    line.text = s;
    line.count = static_cast<uint16_t>(s.size() + 1);
    ASSERT_TRUE(Append());
  }
  // Each row costs 2 for the count, the counted bytes and 8 more: 16 + 11 + 21 = 48.
  EXPECT_EQ(before - MemAvail(), (2 + 6 + 8) + (2 + 1 + 8) + (2 + 11 + 8));
  std::vector<std::string> got;
  for (GoTop(); !Eof(); SKIP()) got.push_back(line.text.str());
  EXPECT_EQ(got, (std::vector<std::string>{"first", "", "third line"}));
  GO(2);
  EXPECT_EQ(+line.count, 1);
  // A spent budget makes Append fail with the stop off.
  MemCharge(MemAvail() - 5);
  SetErrorStop(false);
  // This row would cost 2 + 8 + 8 = 18 bytes, and only 5 are left.
  line.text = "no room";
  line.count = 8;
  EXPECT_FALSE(Append());
  EXPECT_EQ(ErrorCode(), kErrNoMemory);
  SetErrorStop(true);
  MemRelease(MemAvail() > 0 ? (4L << 20) : 0);
  USE("", nullptr, 0);
}

TEST_F(TableTest, FixedSizeLinkedList) {
  int32_t value = 0;
  // A size other than 0 makes every row that long, so a plain integer can serve as the record
  // without a leading count.
  ASSERT_TRUE(USE("NUMBERS LINKED LIST", &value, sizeof value));
  for (int v : {7, 8, 9}) {
    value = v;
    Append();
  }
  GoBottom();
  EXPECT_EQ(value, 9);
  SKIP(-1);
  EXPECT_EQ(value, 8);
  value = 80;
  REPLACE();
  GO(2);
  EXPECT_EQ(value, 80);
  EXPECT_EQ(RecCount(), 3);
}

TEST_F(TableTest, CopyStruToMakesAnEmptyTableOfTheSameFields) {
  MakePeople("AB");
  ASSERT_TRUE(CopyStruTo("COPY.DBF"));
  std::string a = test::ReadFileBytes(dir.file("PEOPLE.DBF"));
  std::string b = test::ReadFileBytes(dir.file("COPY.DBF"));
  // The first 32 bytes are left out because they hold the row count, which differs; the
  // descriptors and the closing \r must match.
  EXPECT_EQ(a.substr(32, 32 * 6 + 1), b.substr(32, 32 * 6 + 1));
  EXPECT_EQ(b.size(), 32u * 7 + 2);
  EXPECT_TRUE(std::filesystem::exists(dir.file("COPY.DBT")));
}

// A recording engine stands in for the index library to show the order of calls.
class RecordingEngine : public IndexEngine {
 public:
  std::vector<long> order;  // record numbers in "index" order
  std::size_t pos = 0;
  bool begin = false, end = false;
  std::string calls;
  // Claims an index for any area, so once registered the engine decides the order of every move by
  // position.
  bool HasControllingIndex(int) override { return true; }
  // Returns 0 when the index is empty, since record numbers start at 1.
  long At() { return order.empty() ? 0 : order[pos]; }
  long FindFirstRec() override {
    pos = 0;
    begin = true;
    end = order.empty();
    return At();
  }
  long FindLastRec() override {
    pos = order.empty() ? 0 : order.size() - 1;
    end = true;
    begin = order.empty();
    return At();
  }
  // At the last entry the position stays and only the end flag rises, so the same record number
  // comes back; a caller has to look at EndFlag to know that the step failed. FindPrevRec mirrors
  // this with the begin flag.
  long FindNextRec() override {
    begin = false;
    end = order.empty() || pos + 1 >= order.size();
    if (!end) ++pos;
    return At();
  }
  long FindPrevRec() override {
    end = false;
    begin = order.empty() || pos == 0;
    if (!begin) --pos;
    return At();
  }
  bool BeginFlag() override { return begin; }
  bool EndFlag() override { return end; }
  void SetBeginFlag() override { begin = true; }
  void SetEndFlag() override { end = true; }
  // The calls that keep index and table in step only leave a word in the trail, which the tests
  // compare as one string to check both the calls and their order.
  void SyncIndexToRecord() override { calls += "sync "; }
  void SaveCurrentKeys() override { calls += "save "; }
  void UpdateKeysOnAppend() override { calls += "append "; }
  void UpdateKeysOnReplace() override { calls += "replace "; }
  void Reindex() override { calls += "reindex "; }
  void CloseAreaIndexes(int area) override { calls += "close" + std::to_string(area) + " "; }
};

TEST_F(TableTest, NavigationFollowsTheControllingIndex) {
  MakePeople("ABCD", "B");
  RecordingEngine engine;
  // These are record numbers, so 4, 2, 1, 3 names D, B, A, C. The rows were appended before the
  // engine was registered and left nothing in its trail.
  engine.order = {4, 2, 1, 3};  // D B A C
  RegisterIndexEngine(&engine);
  EXPECT_EQ(Walk(), "DBAC");
  SetDeleted(true);
  EXPECT_EQ(Walk(), "DAC");
  EXPECT_EQ(WalkBack(), "CAD");
  engine.calls.clear();
  GO(2);
  // A jump by record number bypasses the index, so the index is first moved to that record and
  // then the record's keys are saved.
  EXPECT_EQ(engine.calls, "sync save ");
  engine.calls.clear();
  REPLACE();
  Append();
  Zap();
  USE("", nullptr, 0);
  // REPLACE and Append each update the keys and then save the new ones, Zap rebuilds the index,
  // and closing the table closes the indexes of area 1.
  EXPECT_EQ(engine.calls, "replace save append save reindex close1 ");
  // The engine is a local object, so it must be unregistered before it goes out of scope; TearDown
  // closes the tables after that.
  RegisterIndexEngine(nullptr);
}

TEST_F(TableTest, IndexWalkRunsOffBothEnds) {
  MakePeople("ABCD", "B");
  RecordingEngine engine;
  engine.order = {4, 2, 1, 3};  // D B A C
  RegisterIndexEngine(&engine);
  SetDeleted(true);
  // Back past the first record: on the first visible one, at the beginning,
  // and the index stands there too.
  GoTop();
  SKIP(-1);
  EXPECT_TRUE(Bof());
  EXPECT_TRUE(engine.begin);
  EXPECT_EQ(Name(), "D");
  // The step passes over B, second in index order but marked deleted, and lands on A.
  SKIP();
  EXPECT_EQ(Name(), "A");  // B hidden
  // Forward past the last: end of file, the index told where the table stands.
  GoBottom();
  engine.calls.clear();
  SKIP();
  EXPECT_TRUE(Eof());
  EXPECT_TRUE(engine.end);
  // As without an index, end of file is one past the last row, 4 + 1, not a place in index order.
  EXPECT_EQ(RecNo(), 5);
  EXPECT_EQ(engine.calls, "sync save ");
  RegisterIndexEngine(nullptr);
}

// A damaged index whose links loop, handing out the same hidden record at
// every step and never its end: each walk ends at end of file.
class LoopingEngine : public RecordingEngine {
 public:
  // The begin and end flags stay false, as no method here sets them, and record 2 is B, which is
  // hidden; a walk that trusted the flags alone would step forever.
  long FindFirstRec() override { return 2; }
  long FindLastRec() override { return 2; }
  long FindNextRec() override { return 2; }
  long FindPrevRec() override { return 2; }
};

TEST_F(TableTest, WalkThroughALoopingIndexEndsAtEndOfFile) {
  MakePeople("ABC", "B");
  LoopingEngine engine;
  RegisterIndexEngine(&engine);
  SetDeleted(true);
  // The lambdas capture nothing, so they convert to plain function pointers. The two skips start
  // from rows 1 and 3, both visible, so that the first step taken is the one that meets the loop.
  const struct {
    const char* move;
    bool (*run)();
  } cases[] = {
      {"GoTop", [] { return GoTop(); }},
      {"GoBottom", [] { return GoBottom(); }},
      {"SKIP", [] { return GO(1) && SKIP(); }},
      {"SKIP(-1)", [] { return GO(3) && SKIP(-1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    EXPECT_TRUE(c.run());
    EXPECT_TRUE(Eof());
    // The backward moves end here too, at 3 + 1, and not at the beginning of the file.
    EXPECT_EQ(RecNo(), 4);
  }
  RegisterIndexEngine(nullptr);
}

using TableDeathTest = TableTest;

// The appends and the signal happen in a child process, and the parent then reads the file that
// child left behind. KilledBySignal also requires that the child really dies of SIGTERM, so
// writing the header must not turn the signal into a normal exit.
TEST_F(TableDeathTest, AKilledRunLeavesTheHeaderCurrent) {
  MakePeople("");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 10; ++i) Append();
        raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  // The parent's own table saw none of the ten appends, so closing it must leave the count in the
  // file alone.
  CloseDatabases();
  std::string f = test::ReadFileBytes(dir.file("PEOPLE.DBF"));
  EXPECT_EQ(static_cast<uint8_t>(f[4]), 10);
}

TEST_F(TableDeathTest, ErrorStopHaltsTheProgram) {
  // The exit with code 0 is reached only if USE returns, so a missing stop shows up as the wrong
  // exit code. The brackets are escaped because the expected text is a pattern.
  EXPECT_EXIT(
      {
        USE("MISSING", nullptr, 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "File not found: MISSING.DBF \\[USE\\]\nProgram halted.");
  EXPECT_EXIT(CreateDbf("BAD", {{"X", 'Q', 1, 0}}), ::testing::ExitedWithCode(201),
              "Runtime error 201");
}

}  // namespace
}  // namespace dwx
