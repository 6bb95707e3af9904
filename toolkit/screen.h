// The screen layer: an 80x25 text screen kept in memory (code page 437
// character + attribute per cell), shown on a terminal through ncurses or,
// when DWX_KEYS is set, run headless with keys read from that text.
// DWX_SCREEN_DUMP=FILE appends the 25 rows (UTF-8) and a line of 80 "=" at
// every key wait.
//
// Coordinates are 1-based: column 1..80, row 1..25. Colours 0..15 (background 0..7).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dwx {

// --- keys ----------------------------------------------------------------------
enum Key : int {
  kEnter = 13,
  kEsc = 27,
  kBackspace = 8,
  kTab = 9,
  // Extended keys, outside the byte range.
  kShiftTab = 0x10F,
  kUp = 0x148,
  kDown = 0x150,
  kLeft = 0x14B,
  kRight = 0x14D,
  kHome = 0x147,
  kEnd = 0x14F,
  kPgUp = 0x149,
  kPgDn = 0x151,
  kIns = 0x152,
  kDel = 0x153,
  kF1 = 0x13B,  // kF1 + i for F(i+1), up to F10
};
int ReadKey();      // waits for a key (dumps the screen first when asked to)
bool KeyPressed();  // headless always false: the key text answers waits only

// --- the screen and the console ------------------------------------------------
// Terminal or headless; called once by each program's main. Headless, a
// further call starts over with the DWX_KEYS and DWX_SCREEN_DUMP then set.
void InitScreen();
int ScreenRows();               // 25
void ClrScr();                  // clears the text window
void GotoXY(int col, int row);  // relative to the text window
int WhereX();
int WhereY();
void ConsoleWrite(const std::string& text);         // at the cursor, in the text colours
void ConsoleWriteLn(const std::string& text = "");  // scrolls the window at its bottom
void InsLine();
void DelLine();
void TextWindow(int left, int top, int right, int bottom);
void TextColor(int fg);
void TextBackground(int bg);
void ShowCursor(bool shown);
bool CursorShown();
// Direct cell access (absolute coordinates).
void PutCell(int col, int row, uint8_t ch, uint8_t attr);
uint8_t CellChar(int col, int row);
uint8_t CellAttr(int col, int row);
std::string ScreenRowText(int row);  // the row's characters as UTF-8

// --- message boxes ---------------------------------------------------------------
// keys "" any key; "\x00"-only leave up and return 0; "\x01"-only the same with
// the cursor hidden; else the accepted keys compared upper-cased. Returns the
// key upper-cased (Enter 13, Esc 27).
int MessageBox(const std::string& text, const std::string& keys);
void SetMessageBox(int row, int style, const std::string& title);
void SetMessageColors(int frame_fg, int frame_bg, int text_fg, int text_bg);
void CloseMessageBox();
void SetStackBoxes(bool on);  // a box shown while another is up does not remove it
// Top row of the latest box left up (0 when none). Line i of a box's text
// stands on row top + 1 + i, so a caller can put an input field on a line.
int MessageBoxTop();

// --- progress box ------------------------------------------------------------------
void SetProgressBox(int left, int top, int right, int bottom, int style, const std::string& title);
void StartProgress();  // binds to the table selected now
void EndProgress();
void SetIndexBuilding(bool on);  // while on the bar advances on every second tick
void ProgressTick();             // one tick of the index build
void ActivityTick();             // turns the activity indicator (row 1, column 80) while it is on

// --- input fields ---------------------------------------------------------------
enum GetKind { kGetTime = 5, kGetText = 7, kGetLong = 11 };
// Declares a field bound to `var` (a std::string for kinds 5 and 7, an int32_t
// for kind 11).
void SayGet(int col, int row, const std::string& prompt, void* var, int kind, int width,
            int option);
void PICTURE(const std::string& picture);        // "@!" upper-cases the last field
void SetValid(std::function<void()> validator);  // runs on leaving the last field
void SetValidFlag(bool valid);                   // the validator's verdict
const std::string& CurrentGetText();             // the text being validated
// 0 accepted; 27 left with Esc, every bound variable as it was before.
int ReadGets();
void SetEscEndsGet(bool on);  // while off (the default) Esc is ignored in a field

// --- windows, colours, boxes -----------------------------------------------------
void PushWindow(int left, int top, int right, int bottom);
void PopWindow();
void PushColors();
void PopColors();
void SetColors(int fg, int bg, int field_fg, int field_bg);
void DrawBox(int left, int top, int right, int bottom, int style, const std::string& title);

// --- calendar --------------------------------------------------------------------
void SetCalendar(int col, int row, int c1, int c2, int c3, const std::string& title);
// Returns "MM/DD/YYYY", or "" on Esc.
std::string Calendar(const std::string& start_date);

}  // namespace dwx
