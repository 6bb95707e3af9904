// The memory screen, the console (text window) and the choice of display.
//
// The screen is 80x25 cells of a code page 437 byte and an attribute byte.
// The cursor is kept in absolute coordinates; GotoXY/WhereX/WhereY translate
// through the text window. The console writes as the PC's did: a character in
// the window's last column moves the cursor to the next line, and a line
// feed on the bottom row scrolls the window.
#include "toolkit/screen.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/error.h"
#include "toolkit/output.h"
#include "toolkit/screen_internal.h"
#include "toolkit/table.h"

namespace dwx {
namespace screen_detail {
namespace {

struct ColourSet {
  int fg = 7, bg = 0, field_fg = 0, field_bg = 7;
};

struct ScreenState {
  Cells cells;
  int win_l = 1, win_t = 1, win_r = kCols, win_b = kRows;
  int x = 1, y = 1;  // absolute cursor
  bool cursor = true;
  ColourSet colours;
  std::vector<ColourSet> colour_stack;
  std::vector<SavedArea> window_stack;
  std::unique_ptr<Display> display;
  bool on_terminal = false;  // the display's IsTerminal, asked once when it is made
  std::string dump_file;
  bool hooks_installed = false;
  bool dirty = true;
  long long last_present_ms = 0;
};

Lasting<ScreenState> g_screen;

ScreenState& S() {
  return g_screen.value;
}

// Set by the stop-signal handler, so plain data outside ScreenState (the
// handler must not call the accessor).
volatile sig_atomic_t g_pending_signal = 0;

// The clock of the presents' pace. On a terminal it is asked at nearly every
// record read, so the coarse clock (a few milliseconds fine, a fraction of
// the fine one's cost) serves where the host has one: the pace is 40 ms.
long long NowMs() {
#ifdef CLOCK_MONOTONIC_COARSE
  constexpr clockid_t kPaceClock = CLOCK_MONOTONIC_COARSE;
#else
  constexpr clockid_t kPaceClock = CLOCK_MONOTONIC;
#endif
  timespec ts;
  clock_gettime(kPaceClock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void ClearCells(uint8_t attr) {
  for (auto& row : S().cells)
    for (Cell& c : row) c = Cell{' ', attr};
  S().dirty = true;
}

void LineFeed() {
  ScreenState& s = S();
  if (s.y < s.win_b) {
    ++s.y;
    return;
  }
  // Scroll the window up one row.
  for (int row = s.win_t; row < s.win_b; ++row)
    for (int col = s.win_l; col <= s.win_r; ++col)
      s.cells[row - 1][col - 1] = s.cells[row][col - 1];
  FillArea(s.win_l, s.win_b, s.win_r, s.win_b, ' ', TextAttr());
}

// The characters the console acts on instead of showing.
bool IsConsoleControl(uint8_t c) {
  return c == '\r' || c == '\n' || c == '\b' || c == 7;
}

// Puts the characters of `text` (at most `size`) into cells of colour `attr`
// eight at a time, as long as none of the eight is below 14 (every control
// character is); returns how many it put. Little-endian hosts only (the
// cells are written as whole words); elsewhere it puts none.
std::size_t PutEightsOfCells(const char* text, std::size_t size, uint8_t attr, Cell* out) {
  static_assert(sizeof(Cell) == 2);
  if constexpr (std::endian::native != std::endian::little) return 0;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t colours = 0x0100010001000100ULL * attr;  // attr in each cell's high byte
  // Four characters (the low 32 bits) spread to the low bytes of four cells.
  const auto spread = [colours](uint64_t four) {
    four &= 0xFFFFFFFFULL;
    four = (four | (four << 16)) & 0x0000FFFF0000FFFFULL;
    four = (four | (four << 8)) & 0x00FF00FF00FF00FFULL;
    return four | colours;
  };
  std::size_t done = 0;
  for (; done + 8 <= size; done += 8) {
    uint64_t eight = 0;
    std::memcpy(&eight, text + done, 8);
    if (((eight - kOnes * 14) & ~eight & kHighs) != 0) break;
    const uint64_t cells[2] = {spread(eight), spread(eight >> 32)};
    std::memcpy(out + done, cells, sizeof cells);
  }
  return done;
}

// Writes the text at the cursor in the text colours as the PC's console did:
// a character in the window's last column moves the cursor to the start of
// the next line. The counters of a long run come here for every record, so
// the characters between two line ends are put in their row as one run.
void WriteText(std::string_view text) {
  ScreenState& s = S();
  const uint8_t attr = TextAttr();
  bool wrote = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (IsConsoleControl(c)) {
      ++i;
      if (c == '\r') {
        s.x = s.win_l;
      } else if (c == '\n') {
        LineFeed();
      } else if (c == '\b') {
        if (s.x > s.win_l) --s.x;
      }  // the bell makes no mark
      continue;
    }
    // The run ends at a control character or in the window's last column (a
    // cursor right of the window writes one character before it wraps). The
    // cursor stands on the screen, so the run does; SetCell's clipping is
    // kept for a cursor that would not.
    const int x = s.x;
    const std::size_t room = static_cast<std::size_t>(std::max(1, s.win_r - x + 1));
    const std::size_t limit = std::min(text.size(), i + room);
    const std::size_t start = i;
    if (s.y >= 1 && s.y <= kRows && x >= 1 && x - 1 + static_cast<int>(room) <= kCols) {
      Cell* out = &s.cells[s.y - 1][x - 1];
      i += PutEightsOfCells(text.data() + i, limit - i, attr, out);
      while (i < limit && !IsConsoleControl(static_cast<uint8_t>(text[i]))) {
        out[i - start] = Cell{static_cast<uint8_t>(text[i]), attr};
        ++i;
      }
      wrote = true;
    } else {
      do {
        SetCell(x + static_cast<int>(i - start), s.y, static_cast<uint8_t>(text[i]), attr);
        ++i;
      } while (i < limit && !IsConsoleControl(static_cast<uint8_t>(text[i])));
    }
    s.x = x + static_cast<int>(i - start);
    if (s.x > s.win_r) {
      s.x = s.win_l;
      LineFeed();
    }
  }
  if (wrote) s.dirty = true;
}

void DumpScreen() {
  ScreenState& s = S();
  if (s.dump_file.empty()) return;
  std::string text;
  for (int row = 1; row <= kRows; ++row) {
    text += ScreenRowText(row);
    text += '\n';
  }
  text.append(kCols, '=');
  text += '\n';
  if (FILE* f = std::fopen(s.dump_file.c_str(), "ab")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

void RestoreTerminal() {
  if (S().display) S().display->Restore();
}

// The box lines of a fatal message: each of its lines, wrapped at blanks to
// the widest line a message box shows (a word longer than that is cut).
std::vector<std::string> FatalLines(const std::string& message) {
  constexpr std::size_t kWidth = kCols - 4;  // frame and one blank each side
  std::vector<std::string> out;
  for (std::string rest : MessageLines(message)) {
    do {
      std::size_t cut = rest.size();
      if (cut > kWidth) {
        cut = rest.find_last_of(' ', kWidth);
        if (cut == std::string::npos || cut == 0) cut = kWidth;
      }
      out.push_back(rest.substr(0, cut));
      rest.erase(0, cut);
      const std::size_t next = rest.find_first_not_of(' ');
      rest.erase(0, next == std::string::npos ? rest.size() : next);
    } while (!rest.empty());
  }
  return out;
}

// The fatal message stays on the screen (and in the dump) until the terminal is
// given back; the error layer writes it to standard error as well. The box
// holds the message's lines and "Program halted." below a blank one, as many
// as fit on the screen.
void ShowFatal(const std::string& message) {
  SetMessageBox(255, 133, "");
  SetMessageColors(7, 4, 15, 4);
  SetStackBoxes(true);
  std::vector<std::string> lines = FatalLines(message);
  constexpr std::size_t kMostLines = kRows - 2 - 2;  // frame; blank and "Program halted."
  if (lines.size() > kMostLines) lines.resize(kMostLines);
  std::string text;
  for (const std::string& line : lines) text += line + ";";
  MessageBox(text + ";Program halted. CENTERTEXT", std::string(1, '\0'));
  DumpScreen();
  Present(true);
}

void OnStopSignal(int sig) {
  if (g_pending_signal != 0) {
    // A second signal while the first waits for a safe point: leave now.
    EmergencyTerminalRestore();
    _exit(128 + sig);
  }
  g_pending_signal = sig;
}

void OnCrashSignal(int sig) {
  EmergencyTerminalRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallHooks(bool terminal) {
  ScreenState& s = S();
  if (s.hooks_installed) return;
  s.hooks_installed = true;
  SetConsoleSink(ConsoleSink{[](const std::string& t) { ConsoleWrite(t); },
                             [](const std::string& t) { ConsoleWriteLn(t); }});
  SetFatalDisplay(ShowFatal);
  AddExitHook(RestoreTerminal);
  std::atexit(RestoreTerminal);
  SetReadObserver(OnRecordRead);

  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStopSignal;  // no SA_RESTART: a key wait wakes up to act on it
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  if (terminal) {
    // A crash must not leave the terminal in raw mode. Headless runs keep the
    // default (and the sanitizers' reports).
    sa.sa_handler = OnCrashSignal;
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
  }
}

void EnsureInit() {
  if (!S().display) InitScreen();
}

}  // namespace

void SetCell(int col, int row, uint8_t ch, uint8_t attr) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  S().cells[row - 1][col - 1] = Cell{ch, attr};
  S().dirty = true;
}

void SetCellChar(int col, int row, uint8_t ch) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  ScreenState& s = S();
  s.cells[row - 1][col - 1].ch = ch;
  s.dirty = true;
}

Cell GetCell(int col, int row) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return Cell{};
  return S().cells[row - 1][col - 1];
}

void PutText(int col, int row, std::string_view text, uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i)
    SetCell(col + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attr);
}

void FillArea(int l, int t, int r, int b, uint8_t ch, uint8_t attr) {
  for (int row = t; row <= b; ++row)
    for (int col = l; col <= r; ++col) SetCell(col, row, ch, attr);
}

void SetCursorAt(int col, int row) {
  S().x = std::clamp(col, 1, kCols);
  S().y = std::clamp(row, 1, kRows);
  S().dirty = true;
}

uint8_t TextAttr() {
  return Attr(S().colours.fg, S().colours.bg);
}
uint8_t FieldAttr() {
  return Attr(S().colours.field_fg, S().colours.field_bg);
}

void Present(bool force) {
  CheckSignals();
  ScreenState& s = S();
  if (!s.on_terminal) return;
  long long now = NowMs();
  if (!force && (!s.dirty || now - s.last_present_ms < 40)) return;
  s.display->Show(s.cells, s.x, s.y, s.cursor);
  s.dirty = false;
  s.last_present_ms = now;
}

bool OnTerminal() {
  return S().on_terminal;
}

void Pause(int milliseconds) {
  if (!OnTerminal()) return;
  Present(true);
  usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

void CheckSignals() {
  int sig = g_pending_signal;
  if (sig != 0) ProgramExit(128 + sig);
}

SavedArea SaveArea(int l, int t, int r, int b) {
  SavedArea a;
  a.l = l < 1 ? 1 : l;
  a.t = t < 1 ? 1 : t;
  a.r = r > kCols ? kCols : r;
  a.b = b > kRows ? kRows : b;
  for (int row = a.t; row <= a.b; ++row)
    for (int col = a.l; col <= a.r; ++col) a.cells.push_back(GetCell(col, row));
  return a;
}

void RestoreArea(const SavedArea& a) {
  std::size_t i = 0;
  for (int row = a.t; row <= a.b; ++row)
    for (int col = a.l; col <= a.r; ++col, ++i) SetCell(col, row, a.cells[i].ch, a.cells[i].attr);
}

}  // namespace screen_detail

using namespace screen_detail;

// --- keys --------------------------------------------------------------------------

int ReadKey() {
  EnsureInit();
  ScreenState& s = S();
  DumpScreen();
  Present(true);
  int key = s.display->WaitKey();
  if (key < 0) {
    std::fputs("Out of keys\n", stderr);
    std::fflush(stderr);
    ProgramExit(3);
  }
  return key;
}

bool KeyPressed() {
  EnsureInit();
  Present(false);
  return S().display->KeyReady();
}

// --- the screen and the console -------------------------------------------------

// Headless, a second call starts over with the keys and dump file then in the
// environment (each test scenario its own); on a terminal it does nothing.
void InitScreen() {
  ScreenState& s = S();
  const char* keys = std::getenv("DWX_KEYS");
  if (s.on_terminal) return;
  const char* dump = std::getenv("DWX_SCREEN_DUMP");
  s.dump_file = dump ? dump : "";
  s.win_l = 1, s.win_t = 1, s.win_r = kCols, s.win_b = kRows;
  s.x = 1, s.y = 1;
  s.cursor = true;
  s.colours = ColourSet{};
  s.colour_stack.clear();
  s.window_stack.clear();
  ResetBoxes();
  ResetGets();
  ResetProgress();
  ResetCalendar();
  ClearCells(TextAttr());
  g_pending_signal = 0;
  bool terminal = keys == nullptr;
  s.display.reset();
  s.on_terminal = false;
  s.display = terminal ? MakeTerminalDisplay() : MakeHeadlessDisplay(ParseKeyText(keys));
  s.on_terminal = s.display->IsTerminal();
  InstallHooks(terminal);
  Present(true);
}

int ScreenRows() {
  return kRows;
}

void ClrScr() {
  ScreenState& s = S();
  FillArea(s.win_l, s.win_t, s.win_r, s.win_b, ' ', TextAttr());
  s.x = s.win_l;
  s.y = s.win_t;
}

void GotoXY(int col, int row) {
  ScreenState& s = S();
  int x = s.win_l + col - 1, y = s.win_t + row - 1;
  if (col < 1 || row < 1 || x > s.win_r || y > s.win_b) return;
  s.x = x;
  s.y = y;
  s.dirty = true;
}

int WhereX() {
  return S().x - S().win_l + 1;
}
int WhereY() {
  return S().y - S().win_t + 1;
}

void ConsoleWrite(const std::string& text) {
  WriteText(text);
  Present(false);
}

void ConsoleWriteLn(const std::string& text) {
  WriteText(text);
  WriteText("\r\n");
  Present(false);
}

void InsLine() {
  ScreenState& s = S();
  for (int row = s.win_b; row > s.y; --row)
    for (int col = s.win_l; col <= s.win_r; ++col)
      s.cells[row - 1][col - 1] = s.cells[row - 2][col - 1];
  FillArea(s.win_l, s.y, s.win_r, s.y, ' ', TextAttr());
}

void DelLine() {
  ScreenState& s = S();
  for (int row = s.y; row < s.win_b; ++row)
    for (int col = s.win_l; col <= s.win_r; ++col)
      s.cells[row - 1][col - 1] = s.cells[row][col - 1];
  FillArea(s.win_l, s.win_b, s.win_r, s.win_b, ' ', TextAttr());
}

void TextWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom)
    return;
  ScreenState& s = S();
  s.win_l = left, s.win_t = top, s.win_r = right, s.win_b = bottom;
  s.x = left;
  s.y = top;
}

void TextColor(int fg) {
  S().colours.fg = fg & 15;
}
void TextBackground(int bg) {
  S().colours.bg = bg & 7;
}

void ShowCursor(bool shown) {
  S().cursor = shown;
  S().dirty = true;
}
bool CursorShown() {
  return S().cursor;
}

void PutCell(int col, int row, uint8_t ch, uint8_t attr) {
  SetCell(col, row, ch, attr);
}
uint8_t CellChar(int col, int row) {
  return GetCell(col, row).ch;
}
uint8_t CellAttr(int col, int row) {
  return GetCell(col, row).attr;
}

std::string ScreenRowText(int row) {
  std::string out;
  for (int col = 1; col <= kCols; ++col) AppendUtf8(out, Cp437ToUnicode(GetCell(col, row).ch));
  return out;
}

// --- windows and colours ------------------------------------------------------------

void PushWindow(int left, int top, int right, int bottom) {
  S().window_stack.push_back(SaveArea(left, top, right, bottom));
}

void PopWindow() {
  ScreenState& s = S();
  if (s.window_stack.empty()) return;
  RestoreArea(s.window_stack.back());
  s.window_stack.pop_back();
}

void PushColors() {
  S().colour_stack.push_back(S().colours);
}

void PopColors() {
  ScreenState& s = S();
  if (s.colour_stack.empty()) return;
  s.colours = s.colour_stack.back();
  s.colour_stack.pop_back();
}

void SetColors(int fg, int bg, int field_fg, int field_bg) {
  S().colours = ColourSet{fg & 15, bg & 7, field_fg & 15, field_bg & 7};
}

}  // namespace dwx
