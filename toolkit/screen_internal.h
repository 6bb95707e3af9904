// Inner pieces of the screen layer shared by its files (screen, boxes,
// fields, progress, calendar, the two displays). Not for use outside toolkit/.
//
// The memory screen is the only truth: every drawing routine changes cells
// here, and a Display shows them — on a terminal at key waits and, throttled,
// while the program works; headless never.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/cp437.h"  // Cp437ToUnicode, UnicodeToCp437, AppendUtf8

namespace dwx::screen_detail {

// A module's state record as a global that is never destroyed (exit paths
// use it). It is set up with the other globals of its file, before main;
// nothing uses the screen before main. Reaching it costs no more than a
// global, which matters to the paths that run for every record of a long
// run.
template <class T>
union Lasting {
  T value;
  Lasting() : value() {}
  ~Lasting() {}
};

constexpr int kCols = 80;
constexpr int kRows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};
using Cells = Cell[kRows][kCols];

// attr byte: foreground 0..15 in the low nibble, background 0..7 above it.
inline uint8_t Attr(int fg, int bg) {
  return static_cast<uint8_t>(((bg & 7) << 4) | (fg & 15));
}

// --- displays ---------------------------------------------------------------
class Display {
 public:
  virtual ~Display() = default;
  virtual void Show(const Cells& cells, int col, int row, bool cursor) = 0;
  // Waits for a key; -1 when a headless key text is used up.
  virtual int WaitKey() = 0;
  virtual bool KeyReady() = 0;
  virtual void Restore() = 0;  // gives the terminal back (idempotent)
  virtual bool IsTerminal() const = 0;
};
// Ends the program with code 1 and a one-line message when there is no
// terminal of at least 80x25; nothing on the terminal is changed before that.
std::unique_ptr<Display> MakeTerminalDisplay();
std::unique_ptr<Display> MakeHeadlessDisplay(std::vector<int> keys);
// Async-signal-safe: puts the terminal's modes back after a crash.
void EmergencyTerminalRestore();

// The key language of DWX_KEYS: "<Enter>", "<F3>", "<<" for "<", every other
// character (UTF-8 turned into code page 437 where it has one) itself.
std::vector<int> ParseKeyText(std::string_view text);

// --- the memory screen (screen.cpp) --------------------------------------------
void SetCell(int col, int row, uint8_t ch, uint8_t attr);  // ignores cells off the screen
// Changes only the character of a cell, keeping its attribute.
void SetCellChar(int col, int row, uint8_t ch);
Cell GetCell(int col, int row);
void PutText(int col, int row, std::string_view text, uint8_t attr);  // no wrapping
void FillArea(int l, int t, int r, int b, uint8_t ch, uint8_t attr);
void SetCursorAt(int col, int row);  // absolute, whatever the text window
uint8_t TextAttr();
uint8_t FieldAttr();
// Shows the screen on the terminal; unless forced, at most every few
// hundredths of a second so that a long run is not slowed by drawing.
void Present(bool force);
bool OnTerminal();
void Pause(int milliseconds);  // only on a terminal (opening animations)
void CheckSignals();           // ends the program through the exit hooks after SIGINT/TERM/HUP

struct SavedArea {
  int l = 0, t = 0, r = -1, b = -1;
  std::vector<Cell> cells;
};
SavedArea SaveArea(int l, int t, int r, int b);  // clipped to the screen
void RestoreArea(const SavedArea& area);

// --- frames (screen_box.cpp) ---------------------------------------------------
// Style as in SetMessageBox: 1..5 frame (0 blanks), +128 shadow, +64 opening
// animation. Fills the inside with `fill` when fill_inside.
void DrawFrame(int l, int t, int r, int b, int style, uint8_t frame, uint8_t fill,
               const std::string& title, bool fill_inside);
// Darkens the two columns right of and the row below the box.
void DrawShadow(int l, int t, int r, int b);
uint8_t MessageFrameAttr();
uint8_t MessageTextAttr();

// State resets used by InitScreen.
void ResetBoxes();
void ResetGets();
void ResetProgress();
void ResetCalendar();

// The table layer's read observer: activity indicator and progress bar.
void OnRecordRead(int area, long recno);

}  // namespace dwx::screen_detail
