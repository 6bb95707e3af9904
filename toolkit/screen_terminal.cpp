// The terminal display: the memory screen through ncurses (wide characters),
// the PC's 16 colours and its keys.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/error.h"
#include "toolkit/screen.h"
#include "toolkit/screen_internal.h"

namespace dwx::screen_detail {
namespace {

// Read from the crash handler: plain data only.
struct TerminalModes {
  bool saved = false;
  bool active = false;
  termios modes;
};
TerminalModes g_modes;

// PC colour number (0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7
// gray) to the curses colour of the same hue.
constexpr short kCursesHue[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Esc alone must come back at once, not after the usual second.
constexpr int kEscDelayMs = 25;

class TerminalDisplay : public Display {
 public:
  TerminalDisplay() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      std::fputs("This program needs a terminal (or DWX_KEYS for a run without one).\n", stderr);
      ProgramExit(1);
    }
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
        (ws.ws_col < kCols || ws.ws_row < kRows)) {
      std::fprintf(stderr,
                   "The screen must be at least 80 columns by 25 rows; this one is %d by %d.\n",
                   ws.ws_col, ws.ws_row);
      ProgramExit(1);
    }
    if (tcgetattr(STDIN_FILENO, &g_modes.modes) == 0) g_modes.saved = true;
    ChooseLocale();
    setenv("ESCDELAY", "25", 0);
    initscr();
    g_modes.active = true;
    set_escdelay(kEscDelayMs);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    if (has_colors()) {
      start_color();
      SetUpPairs();
    }
  }

  ~TerminalDisplay() override { Restore(); }

  // Hands curses the cells that changed since the last call (all of them the
  // first time and after the terminal's size changed, when curses may have
  // dropped what it held); curses then sends the terminal what differs.
  void Show(const Cells& cells, int col, int row, bool cursor) override {
    if (!g_modes.active) return;
    const int lines = getmaxy(stdscr), columns = getmaxx(stdscr);
    const bool whole = !shown_valid_ || lines != shown_lines_ || columns != shown_columns_;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        const Cell& cell = cells[r][c];
        Cell& shown = shown_[r][c];
        if (!whole && shown.ch == cell.ch && shown.attr == cell.attr) continue;
        shown = cell;
        wchar_t wc[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
        attr_t attrs = A_NORMAL;
        short pair = PairOf(cell.attr, &attrs);
        cchar_t cc;
        setcchar(&cc, wc, attrs, pair, nullptr);
        mvadd_wch(r, c, &cc);  // the bottom-right cell reports an error yet is drawn
      }
    }
    curs_set(cursor ? 1 : 0);
    move(row - 1, col - 1);
    refresh();
    // The size the cells were given at: a change that this refresh meets
    // makes the next call give them all again.
    shown_valid_ = true;
    shown_lines_ = lines;
    shown_columns_ = columns;
  }

  int WaitKey() override {
    if (pushed_back_ >= 0) {
      int k = pushed_back_;
      pushed_back_ = -1;
      return k;
    }
    for (;;) {
      CheckSignals();
      int k = NextKey(true);
      if (k >= 0) return k;
    }
  }

  bool KeyReady() override {
    if (pushed_back_ >= 0) return true;
    pushed_back_ = NextKey(false);
    return pushed_back_ >= 0;
  }

  void Restore() override {
    if (!g_modes.active) return;
    g_modes.active = false;
    curs_set(1);
    endwin();
  }

  bool IsTerminal() const override { return true; }

 private:
  static void ChooseLocale() {
    // Frames and shadows need a UTF-8 terminal locale.
    setlocale(LC_ALL, "");
    const char* cs = nl_langinfo(CODESET);
    if (cs == nullptr || std::strcmp(cs, "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
  }

  void SetUpPairs() {
    full_ = COLORS >= 16 && COLOR_PAIRS > 128;
    if (full_) {
      for (int fg = 0; fg < 16; ++fg)
        for (int bg = 0; bg < 8; ++bg)
          init_pair(static_cast<short>(1 + fg * 8 + bg),
                    static_cast<short>(kCursesHue[fg & 7] + (fg & 8 ? 8 : 0)), kCursesHue[bg]);
    } else {
      // Eight colours: bright foregrounds through bold.
      for (int fg = 0; fg < 8; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
          int n = fg * 8 + bg;
          if (n == 0 || n >= COLOR_PAIRS) continue;
          init_pair(static_cast<short>(n), kCursesHue[fg], kCursesHue[bg]);
        }
    }
  }

  short PairOf(uint8_t attr, attr_t* attrs) const {
    if (!has_colors()) {
      if ((attr >> 4) & 7) *attrs |= A_REVERSE;
      return 0;
    }
    int fg = attr & 15, bg = (attr >> 4) & 7;
    if (full_) return static_cast<short>(1 + fg * 8 + bg);
    if (fg & 8) *attrs |= A_BOLD;
    int n = (fg & 7) * 8 + bg;
    return n < COLOR_PAIRS ? static_cast<short>(n) : 0;
  }

  // One decoded key, or -1 (nothing yet, an interrupted wait, a key of no use).
  int NextKey(bool wait) {
    timeout(wait ? -1 : 0);
    wint_t wch = 0;
    int r = get_wch(&wch);
    if (r == ERR) {
      if (wait && errno != EINTR) {
        if (!isatty(STDIN_FILENO)) ProgramExit(1);  // the terminal went away
        usleep(10000);
      }
      return -1;
    }
    if (r == KEY_CODE_YES && wch == KEY_RESIZE) {
      // Curses has fitted its screen to the terminal's new size and may have
      // dropped cells: the next show gives it every cell again.
      shown_valid_ = false;
      return -1;
    }
    if (r == KEY_CODE_YES) return FunctionKey(static_cast<int>(wch));
    switch (wch) {
      case '\r':
      case '\n':
        return kEnter;
      case 127:
      case 8:
        return kBackspace;
      default:
        break;
    }
    if (wch < 0x80) return static_cast<int>(wch);
    return UnicodeToCp437(static_cast<char32_t>(wch));
  }

  static int FunctionKey(int code) {
    switch (code) {
      case KEY_ENTER:
        return kEnter;
      case KEY_BACKSPACE:
        return kBackspace;
      case KEY_BTAB:
        return kShiftTab;
      case KEY_UP:
        return kUp;
      case KEY_DOWN:
        return kDown;
      case KEY_LEFT:
        return kLeft;
      case KEY_RIGHT:
        return kRight;
      case KEY_HOME:
        return kHome;
      case KEY_END:
        return kEnd;
      case KEY_PPAGE:
        return kPgUp;
      case KEY_NPAGE:
        return kPgDn;
      case KEY_IC:
        return kIns;
      case KEY_DC:
        return kDel;
      default:
        break;
    }
    if (code >= KEY_F(1) && code <= KEY_F(10)) return kF1 + (code - KEY_F(1));
    return -1;
  }

  bool full_ = false;
  int pushed_back_ = -1;
  Cells shown_;  // what curses was last given, valid once given whole at the size noted
  bool shown_valid_ = false;
  int shown_lines_ = 0, shown_columns_ = 0;
};

}  // namespace

std::unique_ptr<Display> MakeTerminalDisplay() {
  return std::make_unique<TerminalDisplay>();
}

void EmergencyTerminalRestore() {
  if (!g_modes.active) return;
  g_modes.active = false;
  static const char kReset[] = "\033[0m\033[?25h\033[?1049l\r\n";
  ssize_t ignored = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
  (void)ignored;
  if (g_modes.saved) tcsetattr(STDIN_FILENO, TCSANOW, &g_modes.modes);
}

}  // namespace dwx::screen_detail
