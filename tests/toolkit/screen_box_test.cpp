// Message boxes read back from the screen dump, character by character.
#include <gtest/gtest.h>

#include "toolkit/screen.h"
#include "toolkit/screen_test_support.h"

namespace dwx {
namespace {

using test::Blank;
using test::HeadlessScreen;
using test::Row;

// Feeds prepared keys to a HeadlessScreen, draws message boxes or plain boxes, and compares rows
// and cell colours with what is expected. SetMessageBox fixes row, frame style and title before
// MessageBox draws. A dump is made at a key wait, so a box that waits is read from Screens, while
// one left up is read with Snapshot, which uses up a key, or straight from the cells. Dump rows
// count from 0, but cells and ScreenRowText count from 1.
TEST(MessageBox, CentredTextIsCentredInABoxCentredOnTheScreen) {
  HeadlessScreen screen("x");
  SetMessageBox(255, 1, "");
  EXPECT_EQ(MessageBox("First;Second line;3 CENTERTEXT", ""), 'X');
  auto shown = screen.Screens();
  ASSERT_EQ(shown.size(), 1u);
  const auto& s = shown[0];
  EXPECT_EQ(s[9], Blank());
  EXPECT_EQ(s[10], Row(33, "┌─────────────┐"));
  EXPECT_EQ(s[11], Row(33, "│    First    │"));
  EXPECT_EQ(s[12], Row(33, "│ Second line │"));
  EXPECT_EQ(s[13], Row(33, "│      3      │"));
  EXPECT_EQ(s[14], Row(33, "└─────────────┘"));
  EXPECT_EQ(s[15], Blank());
  // The box is gone once answered.
  EXPECT_EQ(ScreenRowText(12), Blank());
}

// The longest line sets the width: Beta gamma has 10 characters, and a blank and a frame column on
// either side make 14, so the box starts at column (80 - 14) / 2 + 1 = 34. The title leaves 9
// frame cells, 4 to its left and 5 to its right.
TEST(MessageBox, LeftAlignedTextEmptyLinesTitleAndRow) {
  HeadlessScreen screen("q");
  SetMessageBox(4, 2, " T ");
  MessageBox("Alpha;;Beta gamma", "");
  const auto s = screen.Screens().at(0);
  EXPECT_EQ(s[3], Row(34, "╔════ T ═════╗"));
  EXPECT_EQ(s[4], Row(34, "║ Alpha      ║"));
  EXPECT_EQ(s[5], Row(34, "║            ║"));
  EXPECT_EQ(s[6], Row(34, "║ Beta gamma ║"));
  EXPECT_EQ(s[7], Row(34, "╚════════════╝"));
}

TEST(MessageBox, FrameStylesShadowAndColours) {
  struct Case {
    int style;
    const char* top;
    const char* middle;
    const char* bottom;
  };
  const Case cases[] = {
      {1, "┌─────┐", "│ abc │", "└─────┘"}, {2, "╔═════╗", "║ abc ║", "╚═════╝"},
      {3, "███████", "█ abc █", "███████"}, {4, "╓─────╖", "║ abc ║", "╙─────╜"},
      {5, "╒═════╕", "│ abc │", "╘═════╛"}, {193, "┌─────┐", "│ abc │", "└─────┘"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    HeadlessScreen screen("x");
    SetMessageBox(2, c.style, "");
    SetMessageColors(14, 1, 0, 3);
    // A string holding one NUL leaves the box up without waiting, so the cells can be read
    // afterwards. A plain "\0" literal would arrive as an empty string, which waits for a key.
    MessageBox("abc", std::string(1, '\0'));
    EXPECT_EQ(test::Cols(ScreenRowText(2), 37, 7), c.top);
    EXPECT_EQ(test::Cols(ScreenRowText(3), 37, 7), c.middle);
    EXPECT_EQ(test::Cols(ScreenRowText(4), 37, 7), c.bottom);
    EXPECT_EQ(CellAttr(37, 2), 0x1E);  // yellow on blue
    EXPECT_EQ(CellAttr(39, 3), 0x30);  // black on cyan
    // Bit 128 adds a shadow: 193 has the same frame as style 1 but darkens cells right of and
    // below the box, which covers columns 37 to 43 and rows 2 to 4.
    bool shadow = c.style & 128;
    EXPECT_EQ(CellAttr(44, 3), shadow ? 0x08 : 0x07);
    EXPECT_EQ(CellAttr(45, 5), shadow ? 0x08 : 0x07);
    EXPECT_EQ(CellAttr(38, 5), 0x07);
  }
}

TEST(MessageBox, BoxLeftUpReturnsAtOnceUntilClosed) {
  HeadlessScreen screen("k");
  SetMessageBox(255, 133, "");
  ShowCursor(true);
  EXPECT_EQ(MessageBox("Please wait... CENTERTEXT", std::string(1, '\0')), 0);
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(MessageBoxTop(), 12);
  EXPECT_EQ(test::Cols(ScreenRowText(13), 32, 18), "│ Please wait... │");
  EXPECT_EQ(ReadKey(), 'k');  // no key was taken by the box
  CloseMessageBox();
  EXPECT_EQ(MessageBoxTop(), 0);
  EXPECT_EQ(ScreenRowText(13), Blank());

  // Character 1 also makes the box return at once, but it hides the cursor turned on above.
  EXPECT_EQ(MessageBox("Fixing...", std::string(1, '\1')), 0);
  EXPECT_FALSE(CursorShown());
  EXPECT_NE(ScreenRowText(13), Blank());
}

TEST(MessageBox, StackedBoxesCloseInOrder) {
  HeadlessScreen screen("abc");
  // With stacking on, closing the upper box must bring back the part of the lower one it covered.
  // The three keys feed the three snapshots.
  SetStackBoxes(true);
  SetMessageBox(5, 1, "");
  MessageBox("Lower box line", std::string(1, '\0'));
  SetMessageBox(6, 2, "");
  MessageBox("Upper", std::string(1, '\0'));
  auto both = screen.Snapshot();
  EXPECT_EQ(both[4], Row(32, "┌────────────────┐"));
  EXPECT_EQ(both[5], Row(32, "│ Lo╔═══════╗ine │"));
  EXPECT_EQ(both[6], Row(32, "└───║ Upper ║────┘"));
  EXPECT_EQ(both[7], Row(36, "╚═══════╝"));
  CloseMessageBox();
  auto lower = screen.Snapshot();
  EXPECT_EQ(lower[5], Row(32, "│ Lower box line │"));
  EXPECT_EQ(lower[6], Row(32, "└────────────────┘"));
  EXPECT_EQ(lower[7], Blank());
  CloseMessageBox();
  auto none = screen.Snapshot();
  for (const std::string& row : none) EXPECT_EQ(row, Blank());
}

TEST(MessageBox, WithoutStackingANewBoxRemovesTheOneLeftUp) {
  HeadlessScreen screen("a");
  SetMessageBox(5, 1, "");
  MessageBox("First box", std::string(1, '\0'));
  SetMessageBox(15, 1, "");
  MessageBox("Second", std::string(1, '\0'));
  auto s = screen.Snapshot();
  EXPECT_EQ(s[5], Blank());
  EXPECT_EQ(s[15], Row(36, "│ Second │"));
  CloseMessageBox();
  EXPECT_EQ(ScreenRowText(16), Blank());
}

TEST(MessageBox, AcceptedKeysAreComparedUpperCased) {
  struct Case {
    const char* accepted;
    const char* typed;
    int result;
    // Key waits, counted by their dumps: x and Up are refused before Enter is taken, which makes
    // 3.
    std::size_t waits;
  };
  const Case cases[] = {
      {"YN\r\033", "ay", 'Y', 2},     {"YN\r\033", "x<Up><Enter>", kEnter, 3},
      {"YN\r\033", "<Esc>", kEsc, 1}, {"yn", "qN", 'N', 2},
      {"", "<F1>", kF1, 1},           {"", "b", 'B', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    HeadlessScreen screen(c.typed);
    EXPECT_EQ(MessageBox("Continue? (Y/n) CENTERTEXT", c.accepted), c.result);
    EXPECT_EQ(screen.Screens().size(), c.waits);
  }
}

TEST(MessageBox, EmptyTextShowsNothing) {
  // There are no keys, so a wait here would end the program with code 3 instead of returning 0.
  HeadlessScreen screen("");
  EXPECT_EQ(MessageBox("", ""), 0);
  EXPECT_EQ(MessageBoxTop(), 0);
  EXPECT_EQ(ScreenRowText(13), Blank());
}

TEST(MessageBox, ScreenUnderTheBoxComesBack) {
  HeadlessScreen screen("x");
  // Neighbours in a row differ in character and rows differ in colour, so a cell put back in the
  // wrong place shows. Style 133 includes the shadow bit, so shaded cells outside the frame must
  // come back too.
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      PutCell(col, row, static_cast<uint8_t>('A' + (col + row) % 26), static_cast<uint8_t>(row));
  SetMessageBox(255, 133, " Title ");
  MessageBox(";A longer line of text;; CENTERTEXT", "");
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(CellChar(col, row), 'A' + (col + row) % 26);
      ASSERT_EQ(CellAttr(col, row), row);
    }
}

TEST(DrawBox, FramesInTheTextColoursAndWindows) {
  HeadlessScreen screen("");
  SetColors(0, 7, 15, 1);
  DrawBox(4, 4, 12, 6, 2, "Hi");
  EXPECT_EQ(ScreenRowText(4), Row(4, "╔══Hi═══╗"));
  EXPECT_EQ(ScreenRowText(5), Row(4, "║       ║"));
  EXPECT_EQ(CellAttr(4, 4), 0x70);
  PushWindow(1, 1, 80, 25);
  PushColors();
  // The large box is drawn in 0x4F; after the two pops both the cells beneath and the colours 0 on
  // 7 must be back.
  SetColors(15, 4, 0, 7);
  DrawBox(1, 1, 80, 25, 1, "");
  PopColors();
  PopWindow();
  EXPECT_EQ(ScreenRowText(1), Blank());
  EXPECT_EQ(ScreenRowText(4), Row(4, "╔══Hi═══╗"));
  DrawBox(20, 10, 22, 12, 1, "");
  EXPECT_EQ(CellAttr(20, 10), 0x70);  // the colours pushed came back
}

}  // namespace
}  // namespace dwx
