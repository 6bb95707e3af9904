// The text viewer, headless: the screens at each key wait are read back.
#include <gtest/gtest.h>

#include <cstdio>

#include "toolkit/host.h"
#include "toolkit/screen.h"
#include "toolkit/table.h"
#include "workstation/support/session.h"
#include "workstation/viewer.h"

namespace dwx {
namespace {

using test::Outcome;
using test::RunSession;
using test::ScreenRows;
using test::TempDir;
using test::WriteFileBytes;

std::string Numbered(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "Line %03d", n);
  return buf;
}

// A text file of `count` numbered lines, CR LF ended.
std::string NumberedFile(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += Numbered(i) + "\r\n";
  return text;
}

// The characters inside the frame of a full-screen viewer (columns 2-79),
// trailing blanks removed.
std::string Inner(const std::string& row) {
  std::string out;
  int col = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++col;
    if (col >= 2 && col <= 79) out += row[i];
  }
  return out.substr(0, out.find_last_not_of(' ') + 1);
}

// The line number shown on row `row` of a screen, 0 when the row is blank.
int LineOn(const ScreenRows& s, int row) {
  std::string text = Inner(s[static_cast<std::size_t>(row - 1)]);
  if (text.rfind("Line ", 0) != 0) return 0;
  return std::stoi(text.substr(5, 3));
}

// Runs the viewer over `content` (file LOG.TXT) in a full-screen single
// frame. `before` runs first (memory, markers). The result names the work
// area, the cursor and the screen's row 12 after the viewer has left.
Outcome View(
    const std::string& content, const std::string& spec, const std::string& keys,
    const std::function<void()>& before = [] {}) {
  static TempDir dir;  // the current directory of the test program
  WriteFileBytes("LOG.TXT", content);
  return RunSession(dir, keys, {}, [&] {
    TextWindow(1, 1, 80, 25);
    GotoXY(30, 12);
    ConsoleWrite("underneath");
    GotoXY(7, 8);
    Select(5);
    before();
    SetViewerWindow(1, 1, 80, 25, 1, " Title ");
    ViewFile(spec);
    return "area " + std::to_string(CurrentArea()) + " at " + std::to_string(WhereX()) + "," +
           std::to_string(WhereY()) + (CursorShown() ? " shown " : " hidden ") +
           ScreenRowText(12).substr(29, 10);
  });
}

TEST(Viewer, MissingFileShowsNothing) {
  Outcome out = View("", "NOSUCH.TXT", "");
  EXPECT_TRUE(out.returned) << out.errors;
  EXPECT_TRUE(out.screens.empty());
  EXPECT_EQ(out.result, "area 5 at 7,8 shown underneath");
}

// A file longer than the window, without the status line: the text area is
// rows 2-24 (23 rows), and 60 lines are filled up to 67 so that paging by 22
// ends on the last page.
TEST(Viewer, KeysOnAFileLongerThanTheWindow) {
  Outcome out = View(NumberedFile(60), "log.txt nostatus",
                     "<Down><PgDn><End><Down><PgUp><Up><Home><Up><Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  EXPECT_EQ(out.result, "area 5 at 7,8 shown underneath");
  ASSERT_EQ(out.screens.size(), 9u);
  int expected_top[] = {1, 2, 24, 45, 45, 23, 22, 1, 1};
  for (int i = 0; i < 9; ++i) {
    const ScreenRows& s = out.screens[static_cast<std::size_t>(i)];
    EXPECT_EQ(LineOn(s, 2), expected_top[i]) << "screen " << i;
    int bottom = expected_top[i] + 22;
    EXPECT_EQ(LineOn(s, 24), bottom <= 60 ? bottom : 0) << "screen " << i;
  }
  const ScreenRows& first = out.screens[0];
  EXPECT_NE(first[0].find(" Title "), std::string::npos);
  EXPECT_EQ(first[0].find("┌"), 0u);
  EXPECT_EQ(first[24].find("└"), 0u);
  // The last page: line 60 on row 17, filler rows below it.
  EXPECT_EQ(LineOn(out.screens[3], 17), 60);
  EXPECT_EQ(Inner(out.screens[3][17]), "");
}

TEST(Viewer, AFileShorterThanTheWindowStaysInPlace) {
  Outcome out = View(NumberedFile(5), "LOG.TXT NOSTATUS", "<Home><End><PgDn><PgUp><Down><Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  ASSERT_EQ(out.screens.size(), 6u);
  for (const ScreenRows& s : out.screens) {
    EXPECT_EQ(s, out.screens[0]);
    EXPECT_EQ(LineOn(s, 2), 1);
    EXPECT_EQ(LineOn(s, 6), 5);
    EXPECT_EQ(Inner(s[6]), "");
  }
}

TEST(Viewer, ThirtyLinesInTwentyThreeRowsFillUpToFortyFive) {
  Outcome out = View(NumberedFile(30), "LOG.TXT NOSTATUS", "<PgDn><End><PgDn><Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  ASSERT_EQ(out.screens.size(), 4u);
  // Lines 23-45 after PgDn: 23-30 text, 31-45 filler; End and PgDn stay there.
  for (int i = 1; i <= 3; ++i) {
    const ScreenRows& s = out.screens[static_cast<std::size_t>(i)];
    EXPECT_EQ(LineOn(s, 2), 23) << i;
    EXPECT_EQ(LineOn(s, 9), 30) << i;
    EXPECT_EQ(Inner(s[9]), "") << i;
  }
}

TEST(Viewer, ColumnsMoveWithinTheLongestLine) {
  std::string file = "ABCDEFGHIJKLMNOPQRST\r\nshort\r\n";  // longest line 20
  std::string keys;
  for (int i = 0; i < 25; ++i) keys += "<Right>";
  keys += "<S-Tab><S-Tab><S-Tab><Tab><Tab><Tab><Left><Left><Esc>";
  Outcome out = View(file, "LOG.TXT NOSTATUS", keys);
  ASSERT_TRUE(out.returned) << out.errors;
  ASSERT_EQ(out.screens.size(), 34u);
  auto row2 = [&](std::size_t i) { return Inner(out.screens[i][1]); };
  EXPECT_EQ(row2(0), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(row2(1), "BCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(row2(19), "T");  // C reached 20, the longest length
  EXPECT_EQ(row2(25), "T");
  EXPECT_EQ(row2(26), "LMNOPQRST");  // 20 - 8 = 12
  EXPECT_EQ(row2(27), "DEFGHIJKLMNOPQRST");
  EXPECT_EQ(row2(28), "ABCDEFGHIJKLMNOPQRST");  // at least 1
  EXPECT_EQ(row2(29), "IJKLMNOPQRST");          // 1 + 8 < 20
  EXPECT_EQ(row2(30), "QRST");                  // 9 + 8 < 20
  EXPECT_EQ(row2(31), "QRST");                  // 17 + 8 is not
  EXPECT_EQ(row2(33), "OPQRST");
  EXPECT_EQ(Inner(out.screens[29][2]), "");  // "short" is scrolled away
}

TEST(Viewer, StatusLineShowsTheTotals) {
  Outcome out = View(NumberedFile(30), "LOG.TXT", "<Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  ASSERT_EQ(out.screens.size(), 1u);
  std::string status = Inner(out.screens[0][1]);
  EXPECT_EQ(status.rfind("LOG.TXT  Total Lines=   30  Memory Avail= ", 0), 0u) << status;
  EXPECT_EQ(status.size(), std::string("LOG.TXT  Total Lines=   30  Memory Avail= ").size() + 7);
  EXPECT_EQ(LineOn(out.screens[0], 3), 1);  // 22 text rows below it
  EXPECT_EQ(LineOn(out.screens[0], 24), 22);
}

TEST(Viewer, WithoutStatusLineFindAndGoToDoNothing) {
  Outcome out = View(NumberedFile(60), "LOG.TXT NOSTATUS", "FGLfgl<Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  ASSERT_EQ(out.screens.size(), 7u);
  for (const ScreenRows& s : out.screens) EXPECT_EQ(s, out.screens[0]);
}

// 100 lines in 22 rows (the status line takes one) are filled up to 106.
TEST(Viewer, GoToLine) {
  Outcome out =
      View(NumberedFile(100), "LOG.TXT", "G40<Enter>L0<Enter>g107<Enter>l106<Enter><Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  int prompt = out.ScreenWith(" Line number: ");
  ASSERT_EQ(prompt, 1);
  EXPECT_EQ(Inner(out.screens[1][1]).rfind(" Line number: ", 0), 0u);
  int after = out.ScreenWith("Total Lines=  100", prompt + 1);
  ASSERT_GT(after, prompt);
  EXPECT_EQ(LineOn(out.screens[static_cast<std::size_t>(after)], 3), 40);
  // 0 and 107 are out of range: the window stays on line 40.
  const ScreenRows& before_last = out.screens[out.screens.size() - 4];
  EXPECT_EQ(LineOn(before_last, 3), 40);
  // 106 is the last line: the last page shows 85-106.
  const ScreenRows& last = out.screens.back();
  EXPECT_EQ(LineOn(last, 3), 85);
  EXPECT_EQ(LineOn(last, 18), 100);
  EXPECT_NE(Inner(last[1]).find("Total Lines=  100"), std::string::npos);
}

TEST(Viewer, EscLeavesThePromptsWithoutMoving) {
  Outcome out = View(NumberedFile(100), "LOG.TXT", "G40<Esc>Fline<Esc><Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  ASSERT_EQ(out.screens.size(), 11u);  // one per key
  EXPECT_EQ(out.screens.back(), out.screens.front());
}

TEST(Viewer, FindStartsAfterTheTopLine) {
  std::string file;
  for (int i = 1; i <= 100; ++i) {
    file += Numbered(i);
    if (i == 1) file += " apple on top";
    if (i == 30) file += " the Apple pie";
    if (i == 99) file += " APPLE at the end";
    file += "\r\n";
  }
  Outcome out =
      View(file, "LOG.TXT",
           "F<Enter>xFapple<Enter>F<Enter>F<Enter>F<Del><Del><Del><Del><Del>kiwi<Enter>x<Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  // An empty search text is never found.
  int empty = out.ScreenWith(" not found.  Press any key...");
  ASSERT_GE(empty, 0);
  EXPECT_EQ(Inner(out.screens[static_cast<std::size_t>(empty)][1]),
            " not found.  Press any key...");
  // "apple" skips the top line and lands on 30; again, 99 on the last page.
  int typed = out.ScreenWith(" Find: apple", empty + 1);
  ASSERT_GT(typed, empty);
  const ScreenRows& on30 = out.screens[static_cast<std::size_t>(typed + 1)];
  EXPECT_EQ(LineOn(on30, 3), 30);
  const ScreenRows& on99 = out.screens[static_cast<std::size_t>(typed + 3)];
  EXPECT_EQ(LineOn(on99, 3), 85);
  EXPECT_EQ(LineOn(on99, 17), 99);
  // Searching on from the last page's top finds 99 again.
  EXPECT_EQ(LineOn(out.screens[static_cast<std::size_t>(typed + 4)], 17), 99);
  EXPECT_FALSE(out.Showed("apple not found."));
  int missing = out.ScreenWith("kiwi not found.  Press any key...", typed);
  EXPECT_GT(missing, typed + 4);
  EXPECT_NE(Inner(out.screens.back()[1]).find("Total Lines=  100"), std::string::npos);
}

TEST(Viewer, LongLinesAreCutAndLineEndsOfEveryKindCount) {
  std::string file = std::string(300, 'a') + "\r\nnext\rafter cr\nafter lf\r\nlast";
  std::string keys;
  for (int i = 0; i < 254; ++i) keys += "<Right>";
  Outcome out = View(file, "LOG.TXT", keys + "<Esc>");
  ASSERT_TRUE(out.returned) << out.errors;
  const ScreenRows& first = out.screens[0];
  EXPECT_NE(Inner(first[1]).find("Total Lines=    5"), std::string::npos);
  EXPECT_EQ(Inner(first[3]), "next");
  EXPECT_EQ(Inner(first[4]), "after cr");
  EXPECT_EQ(Inner(first[5]), "after lf");
  EXPECT_EQ(Inner(first[6]), "last");
  // The longest line is 255: C stops at 255, showing that one character.
  EXPECT_EQ(Inner(out.screens.back()[2]), "a");
}

TEST(Viewer, LoadingStopsQuietlyWhenMemoryRunsShort) {
  std::string file;
  for (int i = 1; i <= 10; ++i) file += Numbered(i) + std::string(92, '.') + "\r\n";
  // Each of these lines costs 111 bytes: three fit above the 268-byte reserve.
  Outcome out = View(file, "LOG.TXT", "<Esc>", [] { MemCharge(MaxAvail() - 600); });
  ASSERT_TRUE(out.returned) << out.errors;
  ASSERT_EQ(out.screens.size(), 1u);
  EXPECT_NE(Inner(out.screens[0][1]).find("Total Lines=    3"), std::string::npos);
  EXPECT_EQ(LineOn(out.screens[0], 5), 3);
  EXPECT_EQ(Inner(out.screens[0][5]), "");
}

// A document: byte 255, "WPC", the text's offset; attribute bytes and
// function codes are dropped, bytes 10 and 13 end lines.
TEST(Viewer, ShowsTheTextOfADocument) {
  auto document = [](uint32_t offset, const std::string& text) {
    std::string d = "\xFFWPC";
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<char>(offset >> (8 * i) & 0xFF));
    d.resize(offset, '\x01');
    return d + text;
  };
  std::string text = std::string("Hel\x85lo\x0A") + "Bold\xC3\x0C\xC3 text\x0D" +
                     "Tab\xD0\x01\x02\x0A\x03\xD0" + "End\x0A" + std::string(250, 'a') + "\xD1" +
                     std::string(10, 'x') + "\xD1" + "tail";
  struct Case {
    const char* what;
    uint32_t offset;
  } cases[] = {{"near the start", 16}, {"beyond 32767 bytes", 40000}};
  for (const Case& c : cases) {
    Outcome out = View(document(c.offset, text), "LOG.TXT", "<Esc>");
    ASSERT_TRUE(out.returned) << c.what << out.errors;
    const ScreenRows& s = out.screens[0];
    EXPECT_NE(Inner(s[1]).find("Total Lines=    5"), std::string::npos) << c.what;
    EXPECT_EQ(Inner(s[2]), "Hello") << c.what;
    EXPECT_EQ(Inner(s[3]), "Bold text") << c.what;
    EXPECT_EQ(Inner(s[4]), "TabEnd") << c.what;
    // A function code cut at the end of a line's 255 bytes is still skipped.
    EXPECT_EQ(Inner(s[5]), std::string(77, 'a')) << c.what;
    EXPECT_EQ(Inner(s[6]), "tail") << c.what;
    EXPECT_EQ(Inner(s[7]), "") << c.what;
  }
}

}  // namespace
}  // namespace dwx
