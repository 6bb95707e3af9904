// The progress box and the activity indicator over real tables.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/record.h"
#include "toolkit/screen.h"
#include "toolkit/screen_test_support.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

using test::Blank;
using test::HeadlessScreen;
using test::Row;

// Counts record reads through the progress box and the activity indicator, using a small table
// made afresh by OpenTable. A test starts the headless screen, opens the table, sets the box and
// calls StartProgress; moves with GO then advance the bar, which is read back with Snapshot. The
// tables opened here share one record buffer.
struct Rec {
  uint8_t deleted;
  CField<4> code;
};
Rec rec;

// A table of n records open in work area 1.
void OpenTable(int n) {
  // Earlier tests can leave T open, in more than one work area, so it is closed before the file is
  // created again.
  CloseDatabases();
  ASSERT_TRUE(CreateDbf("T.DBF", {{"CODE", 'C', 4, 0}}));
  ASSERT_TRUE(Select(1));
  ASSERT_TRUE(USE("T", &rec, sizeof rec));
  for (int i = 1; i <= n; ++i) {
    ClearRecord();
    rec.code = std::to_string(i);
    ASSERT_TRUE(Append());
  }
}

// These characters take several bytes in UTF-8, so the count constructor of std::string cannot
// repeat them.
std::string Repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Bar(int full, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s += i < full ? "█" : "░";
  return s;
}

TEST(ProgressBox, StepsWithEachReadOfAnotherRecord) {
  HeadlessScreen screen("abcd");
  OpenTable(10);
  SetProgressBox(10, 5, 70, 9, 1, " Indexing ");
  StartProgress();
  auto empty = screen.Snapshot();
  EXPECT_EQ(empty[4], Row(10, "┌" + Repeat("─", 24) + " Indexing " + Repeat("─", 25) + "┐"));
  EXPECT_EQ(empty[6], Row(10, "│ " + Bar(0, 57) + " │"));
  for (long n = 1; n <= 5; ++n) GO(n);
  GO(5);  // the same record again is no step
  Select(2);
  // Five of 10 records fill 57 * 5 / 10 = 28.5 cells, cut to 28. Selecting another work area adds
  // nothing.
  EXPECT_EQ(screen.Snapshot()[6], Row(10, "│ " + Bar(28, 57) + " │"));
  Select(1);
  for (long n = 6; n <= 10; ++n) GO(n);
  SKIP(1);  // end of file: more reads than records never overfill
  EXPECT_EQ(screen.Snapshot()[6], Row(10, "│ " + Bar(57, 57) + " │"));
  EndProgress();
  EXPECT_EQ(screen.Snapshot()[6], Blank());
}

TEST(ProgressBox, ReadsOfOtherTablesDoNotCount) {
  HeadlessScreen screen("a");
  OpenTable(10);
  SetProgressBox(10, 5, 70, 9, 1, "");
  StartProgress();
  // The same file and buffer are used in area 2, so the bar stays empty only if reads are told
  // apart by work area.
  ASSERT_TRUE(Select(2));
  ASSERT_TRUE(USE("T", &rec, sizeof rec));
  for (long n = 1; n <= 10; ++n) GO(n);
  EXPECT_EQ(screen.Snapshot()[6], Row(10, "│ " + Bar(0, 57) + " │"));
}

TEST(ProgressBox, NotDrawnBelowTwoRecords) {
  for (int n : {0, 1}) {
    HeadlessScreen screen("a");
    OpenTable(n);
    SetProgressBox(10, 5, 70, 9, 1, " Indexing ");
    StartProgress();
    // Without a box up, a read must not draw one either.
    GO(1);
    for (const std::string& row : screen.Snapshot()) EXPECT_EQ(row, Blank());
    EndProgress();
  }
}

TEST(ProgressBox, WithScaleAddsMarksAndNarrowsTheBox) {
  HeadlessScreen screen("a");
  OpenTable(4);
  SetProgressBox(5, 18, 75, 22, 5, " Processing WITHSCALE");
  StartProgress();
  GO(1);
  GO(2);
  auto s = screen.Snapshot();
  // The word WITHSCALE is taken out of the title. The box shrinks from the 71 columns asked for to
  // 64, leaving a bar of 60 cells, so 10 percent is 6 cells and 2 of 4 records fill 30.
  EXPECT_EQ(s[17], Row(8, "╒" + Repeat("═", 25) + " Processing " + Repeat("═", 25) + "╕"));
  EXPECT_EQ(s[18], Row(8, "│" + std::string(62, ' ') + "│"));
  EXPECT_EQ(s[19], Row(8, "│ " + Bar(30, 60) + " │"));
  EXPECT_EQ(s[20], Row(8, "│ 0%   10    20    30    40    50    60    70    80    90 100% │"));
}

TEST(ProgressBox, WhileAnIndexIsBuiltEverySecondTickIsAStep) {
  HeadlessScreen screen("a");
  OpenTable(10);
  SetProgressBox(10, 5, 70, 9, 1, "");
  StartProgress();
  SetIndexBuilding(true);
  for (long n = 1; n <= 4; ++n) {
    GO(n);
    ProgressTick();
  }
  SetIndexBuilding(false);
  // Four reads and four ticks make 8 events but only 4 steps: 57 * 4 / 10 = 22.8, cut to 22.
  EXPECT_EQ(screen.Snapshot()[6], Row(10, "│ " + Bar(22, 57) + " │"));
}

TEST(ActivityIndicator, TurnsAtEachReadWhileOn) {
  HeadlessScreen screen("");
  OpenTable(3);
  SetActivityIndicator(true);
  std::string turns;
  for (long n : {1, 2, 3, 1, 2}) {
    GO(n);
    turns += static_cast<char>(CellChar(80, 1));
  }
  ActivityTick();
  turns += static_cast<char>(CellChar(80, 1));
  // The turns repeat after four characters; the five reads and the separate tick give six.
  EXPECT_EQ(turns, std::string("\x10\x1F\x11\x1E\x10\x1F"));
  PutCell(80, 1, 'x', 0x4E);  // a turn changes the character only
  GO(3);
  // The cycle goes on from its own position, although x had replaced the character in the cell.
  EXPECT_EQ(CellChar(80, 1), 0x11);
  EXPECT_EQ(CellAttr(80, 1), 0x4E);
  SetActivityIndicator(false);
  PutCell(80, 1, ' ', 0x07);
  GO(1);
  ActivityTick();
  EXPECT_EQ(CellChar(80, 1), ' ');
}

}  // namespace
}  // namespace dwx
