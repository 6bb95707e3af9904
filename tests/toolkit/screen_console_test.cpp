// The console, the key text of headless runs and the screen dump.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "toolkit/error.h"
#include "toolkit/output.h"
#include "toolkit/screen.h"
#include "toolkit/screen_test_support.h"
#include "toolkit/strings.h"

namespace dwx {
namespace {

using test::Blank;
using test::HeadlessScreen;
using test::Row;

TEST(HeadlessKeys, KeyTextNamesEveryKey) {
  HeadlessScreen screen(
      "a<Enter><Esc><Tab><S-Tab><Up><Down><Left><Right><PgUp><PgDn><Home><End>"
      "<F1><F10><Bksp><Del><<<x>Z");
  const int expected[] = {'a',    kEnter, kEsc,  kTab,  kShiftTab, kUp, kDown,   kLeft,
                          kRight, kPgUp,  kPgDn, kHome, kEnd,      kF1, kF1 + 9, kBackspace,
                          kDel,   '<',    '<',   'x',   '>',       'Z'};
  for (int k : expected) EXPECT_EQ(ReadKey(), k);
  EXPECT_FALSE(KeyPressed());  // a poll never takes the answers
}

TEST(HeadlessKeys, RunningOutOfKeysEndsTheProgramWithCode3) {
  EXPECT_EXIT(
      {
        HeadlessScreen screen("y");
        ReadKey();
        ReadKey();
      },
      testing::ExitedWithCode(3), "Out of keys");
}

TEST(HeadlessKeys, EachKeyWaitDumpsTheScreenInUtf8) {
  HeadlessScreen screen("12");
  PutCell(1, 1, 201, 0x07);
  PutCell(2, 1, 254, 0x07);
  PutCell(3, 1, 16, 0x07);
  PutCell(80, 25, 'z', 0x07);
  ReadKey();
  PutCell(1, 1, 'A', 0x07);
  ReadKey();
  auto screens = screen.Screens();
  ASSERT_EQ(screens.size(), 2u);
  ASSERT_EQ(screens[0].size(), 25u);
  EXPECT_EQ(screens[0][0], Row(1, "╔■►"));
  EXPECT_EQ(screens[0][24], Row(80, "z"));
  EXPECT_EQ(screens[1][0], Row(1, "A■►"));
}

TEST(Console, WritesWrapAndScrollInsideTheTextWindow) {
  HeadlessScreen screen("");
  TextWindow(5, 3, 14, 5);  // 10 columns, 3 rows
  ConsoleWriteLn("one");
  ConsoleWrite("twelve chars");  // wraps after ten
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 3);
  ConsoleWriteLn();
  ConsoleWrite("four");  // "one" has scrolled away
  EXPECT_EQ(ScreenRowText(3), Row(5, "twelve cha"));
  EXPECT_EQ(ScreenRowText(4), Row(5, "rs"));
  EXPECT_EQ(ScreenRowText(5), Row(5, "four"));
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(ScreenRowText(2), Blank());
  EXPECT_EQ(ScreenRowText(6), Blank());

  GotoXY(1, 2);
  InsLine();
  EXPECT_EQ(ScreenRowText(4), Blank());
  EXPECT_EQ(ScreenRowText(5), Row(5, "rs"));
  GotoXY(1, 1);
  DelLine();
  EXPECT_EQ(ScreenRowText(3), Blank());
  EXPECT_EQ(ScreenRowText(4), Row(5, "rs"));

  TextColor(14);
  TextBackground(1);
  ClrScr();
  EXPECT_EQ(ScreenRowText(4), Blank());
  EXPECT_EQ(CellAttr(5, 3), 0x1E);
  EXPECT_EQ(CellAttr(15, 3), 0x07);  // outside the window
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(ScreenRows(), 25);
}

// Everything a console write leaves behind: the characters and colours of
// every cell and the cursor.
struct ConsoleView {
  std::vector<std::string> rows;
  std::vector<int> attrs;
  int x = 0, y = 0;
  bool operator==(const ConsoleView&) const = default;
};

ConsoleView View() {
  ConsoleView v;
  for (int row = 1; row <= 25; ++row) {
    v.rows.push_back(ScreenRowText(row));
    for (int col = 1; col <= 80; ++col) v.attrs.push_back(CellAttr(col, row));
  }
  v.x = WhereX();
  v.y = WhereY();
  return v;
}

// A text written whole leaves the screen as the same text written one
// character at a time: at the window's edges, around the characters the
// console acts on, and where a line end scrolls.
TEST(Console, TextWrittenWholeAndCharacterByCharacterAgree) {
  struct Case {
    int l, t, r, b;  // text window
    int col, row;    // cursor, in the window
    std::string text;
    bool line_end;  // ConsoleWriteLn
  };
  const std::string counter = "Converting record number 1234567";
  std::string every_character;
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 256; ++c) every_character += static_cast<char>((c * 7 + k) % 256);
  const Case cases[] = {
      {1, 1, 80, 25, 1, 25, counter, false},
      {1, 1, 80, 25, 60, 25, counter, false},  // wraps at column 80 and scrolls the screen
      {1, 1, 80, 25, 49, 24, counter, false},  // ends in column 80
      {1, 1, 80, 25, 1, 1, std::string(200, 'x') + "\r\nnext", true},
      {5, 3, 14, 5, 1, 1, "twelve chars\r\nfour\bX\ay\rZ", false},
      {5, 3, 14, 5, 8, 3, "abc\ndef\nghi\njkl", true},  // line feeds keep the column
      {5, 3, 14, 5, 10, 2,
       "0123456789"
       "0123456789"
       "01",
       false},
      {30, 10, 30, 12, 1, 1, "one column", true},
      {1, 1, 80, 25, 1, 1, "\b\b\r\r", false},
      // Runs of eight and more around every character below 14 (controls
      // and not) and characters from 128 up, the run starting anywhere.
      {1, 1, 80, 25, 3, 2, every_character, false},
      {1, 1, 80, 25, 77, 2, every_character, true},
      {5, 3, 14, 5, 2, 1, every_character, false},
      {1, 1, 80, 25, 1, 4,
       std::string(37, '\xFF') + "\x80\x81\xC4\xB3"
                                 "abcdefgh",
       false},
      {1, 1, 80, 25, 9, 4, "abcdefg\rhijklmno\npqrstuvw\bxyz01234\a56789ABCDEF", false},
  };
  for (const Case& c : cases) {
    ConsoleView whole, single;
    for (bool one_at_a_time : {false, true}) {
      HeadlessScreen screen("");
      for (int row = 1; row <= 25; ++row) PutCell(1, row, static_cast<uint8_t>('a' + row), 0x07);
      TextWindow(c.l, c.t, c.r, c.b);
      TextColor(14);
      TextBackground(1);
      GotoXY(c.col, c.row);
      if (one_at_a_time) {
        for (char ch : c.text) ConsoleWrite(std::string(1, ch));
        if (c.line_end) ConsoleWriteLn();
      } else if (c.line_end) {
        ConsoleWriteLn(c.text);
      } else {
        ConsoleWrite(c.text);
      }
      (one_at_a_time ? single : whole) = View();
    }
    EXPECT_TRUE(whole == single) << "text \"" << c.text << "\" in window " << c.l << "," << c.t
                                 << "-" << c.r << "," << c.b;
  }
}

TEST(Console, OutputChannelWritesToTheScreen) {
  HeadlessScreen screen("");
  WriteLn("Opening MEMBERS...");
  Write("done");
  EXPECT_EQ(ScreenRowText(1), Row(1, "Opening MEMBERS..."));
  EXPECT_EQ(ScreenRowText(2), Row(1, "done"));
}

TEST(Console, FatalMessageIsShownAndDumped) {
  test::TempDir dir;
  const std::string dump = dir.file("screens.txt");
  EXPECT_EXIT(
      {
        setenv("DWX_KEYS", "", 1);
        setenv("DWX_SCREEN_DUMP", dump.c_str(), 1);
        InitScreen();
        Halt("Index file damaged [Set_Index_To]");
      },
      testing::ExitedWithCode(1), "Index file damaged");
  std::string screens = test::ReadFileBytes(dump);
  EXPECT_NE(screens.find("│ Index file damaged [Set_Index_To] │"), std::string::npos) << screens;
  EXPECT_NE(screens.find("│          Program halted.          │"), std::string::npos) << screens;
}

// The engine's messages hold line breaks: the box shows them as lines, a line
// too wide for the screen wraps at a blank, and standard error gets every line.
TEST(Console, FatalMessageWithLineBreaksIsShownLineByLine) {
  test::TempDir dir;
  const std::string dump = dir.file("screens.txt");
  const std::string path = "/srv/parish/records/2026/new-version/DWXO20/";
  EXPECT_EXIT(
      {
        setenv("DWX_KEYS", "", 1);
        setenv("DWX_SCREEN_DUMP", dump.c_str(), 1);
        InitScreen();
        Halt("Index file corrupted. \r\nRecord count mismatch between " + path + "MEM_A.IND and " +
             path + "MEMBERS.DBF\n\rNext\rLast");
      },
      testing::ExitedWithCode(1),
      "^Index file corrupted. \nRecord count mismatch between /srv.*MEMBERS.DBF\nNext\nLast\n"
      "Program halted.\n$");
  // The box's rows, without frame and margins.
  std::vector<std::string> box;
  std::istringstream in(test::ReadFileBytes(dump));
  for (std::string row; std::getline(in, row);) {
    const std::string bar = "\u2502";  // the frame's side
    const std::size_t l = row.find(bar), r = row.rfind(bar);
    if (l == std::string::npos || r == l) continue;
    box.push_back(Trim(row.substr(l + bar.size(), r - l - bar.size())));
  }
  const std::vector<std::string> want = {"Index file corrupted.",
                                         "Record count mismatch between",
                                         path + "MEM_A.IND and",
                                         path + "MEMBERS.DBF",
                                         "Next",
                                         "Last",
                                         "",
                                         "Program halted."};
  EXPECT_EQ(box, want);
}

}  // namespace
}  // namespace dwx
