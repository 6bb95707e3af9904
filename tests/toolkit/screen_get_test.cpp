// Input fields: editing keys, the upper-case picture, valid routines, Esc.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/screen.h"
#include "toolkit/screen_test_support.h"

namespace dwx {
namespace {

using test::HeadlessScreen;
using test::Row;

// Types prepared keys into input fields and checks the variables behind them. SayGet sets up a
// field over a variable, PICTURE or SetValid then refines it, and ReadGets runs the editing,
// returning 0 when the fields are accepted and a positive number when Esc abandons them. The
// variables must outlive ReadGets, which is where their new values arrive.
TEST(SayGet, TextFieldEditingKeys) {
  struct Case {
    const char* start;
    const char* keys;
    const char* result;
  };
  const Case cases[] = {
      {"", "abc<Enter>", "abc"},
      {"old", "n<Enter>", "nld"},                           // overwrite
      {"abc", "<Ins>x<Enter>", "xabc"},                     // insert
      {"abcd", "<Right><Del><Enter>", "acd"},               // delete shifts left
      {"abcd", "<End><Bksp><Bksp>z<Tab>", "abz"},           // end, backspace
      {"abcd", "<End><Left><Left><Home>-<Enter>", "-bcd"},  // home
      {"abcd", "<Left><Bksp><Enter>", "abcd"},              // nothing before the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessScreen screen(c.keys);
    std::string text = c.start;
    SayGet(30, 10, "", &text, kGetText, 8, 1);
    EXPECT_EQ(ReadGets(), 0);
    // A text field comes back padded with blanks to its width, so abc in a field of 8 is followed
    // by 5 blanks.
    EXPECT_EQ(text, test::Row(1, c.result).substr(0, 8));
  }
}

TEST(SayGet, PictureUpperCasesWhatIsTyped) {
  // The field goes from C:\DWX to XC:\DWX by the insert at the start, then XC:\DWXY. Two steps
  // left put the cursor on the second X, and backspace removes the W before it.
  HeadlessScreen screen("c:\\dwx<Home><Ins>x<End>y<Left><Left><Bksp><Enter>");
  SetColors(7, 0, 0, 7);
  std::string path = "";
  SayGet(2, 10, " Path: ", &path, kGetText, 20, 1);
  PICTURE("@!");
  EXPECT_EQ(ReadGets(), 0);
  EXPECT_EQ(path, "XC:\\DXY" + std::string(13, ' '));
  // The last screen (before Enter) shows the prompt and the field in the field colours.
  auto last = screen.Screens().back();
  EXPECT_EQ(last[9], Row(2, " Path: XC:\\DXY"));
  EXPECT_EQ(CellAttr(2, 10), 0x07);
  // The prompt takes 7 columns from column 2, so the 20 cells of the field are columns 9 to 28.
  EXPECT_EQ(CellAttr(9, 10), 0x70);
  EXPECT_EQ(CellAttr(28, 10), 0x70);
  EXPECT_EQ(CellAttr(29, 10), 0x07);
}

TEST(SayGet, TimeFieldFollowsItsTemplate) {
  struct Case {
    const char* keys;
    const char* result;
  };
  // Deleting blanks a digit in place, so the colons never shift. In the third case 12:30:07 loses
  // the two digits before the 7, stepping over the colon, and becomes 12:3 : 7.
  const Case cases[] = {
      {"235959<Enter>", "23:59:59"},
      {"9<Right>x5<Enter>", "92:50:00"},  // the colon is skipped, letters refused
      {"<End>7<Bksp><Bksp> <Enter>", "12:3 : 7"},
      {"1<Del><Enter>", "1 :30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessScreen screen(c.keys);
    std::string time = "12:30:00";
    SayGet(37, 14, "", &time, kGetTime, 8, 0);
    EXPECT_EQ(ReadGets(), 0);
    EXPECT_EQ(time, c.result);
  }
}

TEST(SayGet, RefusedTimeKeepsTheCursorInTheField) {
  HeadlessScreen screen("24<Enter>x<Home>23<Enter>");
  // Without stacking, the refusal box would remove the box that stands behind the field.
  SetStackBoxes(true);
  SetMessageBox(255, 133, "");
  MessageBox(";Please enter the correct time:;;; CENTERTEXT", std::string(1, '\0'));
  int top = MessageBoxTop();
  std::string time = "12:30:00";
  std::vector<std::string> seen;
  SayGet(37, top + 4, "", &time, kGetTime, 8, 0);
  SetValid([&] {
    seen.push_back(CurrentGetText());
    // This is a text comparison: 24:30:00 is longer than 24 with the same start, so it is not less
    // and is refused, while 23:30:00 passes.
    bool ok = CurrentGetText() < "24";
    SetValidFlag(ok);
    if (!ok) MessageBox(";" + CurrentGetText() + " is not a valid time.; CENTERTEXT", "");
  });
  EXPECT_EQ(ReadGets(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"24:30:00", "23:30:00"}));
  EXPECT_EQ(time, "23:30:00");
  auto screens = screen.Screens();
  // The refusal stood over the field; the next wait is in the field again.
  EXPECT_NE(screens[3][12].find("24:30:00 is not a valid time."), std::string::npos);
  EXPECT_EQ(test::Cols(screens[4][top + 3], 37, 8), "24:30:00");
  CloseMessageBox();
}

TEST(SayGet, NumberFieldFirstKeyReplacesTheValue) {
  struct Case {
    const char* keys;
    int32_t result;
  };
  // Moving the cursor first keeps the value, so End and 7 turn 15 into 157, while a digit or minus
  // sign typed first starts afresh.
  const Case cases[] = {
      {"230<Enter>", 230}, {"<End>7<Enter>", 157}, {"-42<Enter>", -42}, {"<Enter>", 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    HeadlessScreen screen(c.keys);
    int32_t n = 15;
    SayGet(1, 25, " Line number: ", &n, kGetLong, 6, 0);
    EXPECT_EQ(ReadGets(), 0);
    EXPECT_EQ(n, c.result);
  }
}

TEST(ReadGets, TabMovesBetweenFieldsAndEscLeavesEverythingAsItWas) {
  {
    // Shift-Tab returns to the start of the first field, where z overwrites x. The first Enter
    // moves on to the second field, and the next one ends the reading.
    HeadlessScreen screen("x<Tab>y<S-Tab>z<Enter><Enter>");
    std::string a, b;
    SayGet(10, 5, "A ", &a, kGetText, 3, 1);
    SayGet(10, 6, "B ", &b, kGetText, 3, 1);
    EXPECT_EQ(ReadGets(), 0);
    EXPECT_EQ(a, "z  ");
    EXPECT_EQ(b, "y  ");
  }
  {
    HeadlessScreen screen("new<Tab>zz<Esc>");
    SetEscEndsGet(true);
    std::string a = "old", b = "two";
    SayGet(10, 5, "", &a, kGetText, 3, 1);
    SayGet(10, 6, "", &b, kGetText, 3, 1);
    EXPECT_GT(ReadGets(), 0);
    // The first field had already been left with Tab, yet Esc must undo it as well.
    EXPECT_EQ(a, "old");
    EXPECT_EQ(b, "two");
  }
  {
    HeadlessScreen screen("<Esc>q<Enter>");  // Esc does nothing unless it ends fields
    std::string a = "old";
    SayGet(10, 5, "", &a, kGetText, 3, 1);
    EXPECT_EQ(ReadGets(), 0);
    EXPECT_EQ(a, "qld");
  }
}

}  // namespace
}  // namespace dwx
