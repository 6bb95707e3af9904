// The text file viewer.
//
// The file is loaded into an in-memory list of lines, then the list is
// filled up with empty lines so that paging by one window less a row ends
// exactly on the last page. Browsing redraws the whole text area only when
// the top line jumps; a move by one line scrolls the area.
#include "workstation/viewer.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/screen.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"
#include "workstation/text_lines.h"

namespace dwx {
namespace {

constexpr int kLightGray = 7;
constexpr int kBlack = 0;
// Below this much memory a further line is not even attempted.
constexpr long kLineReserve = 268;
constexpr int kSearchWidth = 50;
constexpr int kLineNumberWidth = 6;
// Forces a full drawing of the first window.
constexpr long kNoTopLine = 32767;

struct Window {
  int left = 1, top = 1, right = 80, bottom = 25, style = 0;
  std::string title;
};

#pragma pack(push, 1)
// The line list's record buffer; each record is stored as `count` bytes
// after the count (the length byte and the text), count = len + 1.
//   +-------------+-----+------------+
//   | count (u16) | len | text (255) |
//   +-------------+-----+------------+
struct LineRecord {
  uint16_t count = 0;
  uint8_t len = 0;
  char text[kMaxText] = {};
};
#pragma pack(pop)

// What survives from one ViewFile to the next.
struct ViewerSettings {
  Window window;
  int32_t last_line = 0;
  std::string last_search;
};
ViewerSettings& Settings() {
  static ViewerSettings settings;
  return settings;
}

// A document begins with byte 255 and "WPC", then the 32-bit offset of its text.
constexpr unsigned char kDocumentMark[4] = {255, 'W', 'P', 'C'};

class Viewer {
 public:
  Viewer(const Window& w, bool status, std::string name)
      : w_(w), status_(status), name_(std::move(name)) {
    int frame = w_.style & ~(128 | 64);
    b_ = frame != 0 ? 1 : 0;
    h_ = w_.bottom - w_.top - 2 * b_ + 1 - (status_ ? 1 : 0);
    if (h_ < 1) h_ = 1;
    width_ = w_.right - w_.left - 2 * b_;
    if (width_ < 1) width_ = 1;
  }

  void Run() {
    Open();
    Browse();
    Close();
  }

 private:
  int TextTop() const { return w_.top + b_ + (status_ ? 1 : 0); }
  int StatusRow() const { return w_.top + b_; }
  int InsideLeft() const { return w_.left + b_; }

  void Open() {
    previous_area_ = CurrentArea();
    cursor_x_ = WhereX();
    cursor_y_ = WhereY();
    cursor_shown_ = CursorShown();
    bool shadow = (w_.style & 128) != 0;
    PushWindow(w_.left, w_.top, w_.right + (shadow ? 2 : 0), w_.bottom + (shadow ? 1 : 0));
    PushColors();
    ShowCursor(false);
    SetColors(kLightGray, kBlack, kLightGray, kBlack);
    TextColor(kLightGray);
    TextBackground(kBlack);
    TextWindow(1, 1, 80, 25);
    if (b_ != 0) DrawBox(w_.left, w_.top, w_.right, w_.bottom, w_.style, w_.title);
    UseTextArea();
    ClrScr();

    Select(0);
    list_area_ = CurrentArea();
    USE("**View** LINKED LIST", &rec_, 0);
    if (status_) ShowStatus("Reading " + name_ + "...");
    Load();
    FillUp();
    UseTextArea();
  }

  void Close() {
    Select(list_area_);
    Zap();
    USE("", nullptr, 0);
    Select(previous_area_);
    TextWindow(1, 1, 80, 25);
    PopColors();
    PopWindow();
    ShowCursor(cursor_shown_);
    GotoXY(cursor_x_, cursor_y_);
  }

  void UseTextArea() { TextWindow(InsideLeft(), TextTop(), w_.right - b_, w_.bottom - b_); }

  // Writes `text` on the status line, padded across the text width.
  void ShowStatus(const std::string& text) {
    TextWindow(InsideLeft(), StatusRow(), w_.right - b_, StatusRow());
    GotoXY(1, 1);
    ConsoleWrite(PadRight(text, static_cast<std::size_t>(width_)));
    UseTextArea();
  }

  void ShowTotals() {
    ShowStatus(name_ + "  Total Lines= " + Str(loaded_, 4) +
               "  Memory Avail= " + Str(MemAvail(), 6));
  }

  bool StoreLine(const std::string& line) {
    rec_.len = static_cast<uint8_t>(line.size());
    std::memcpy(rec_.text, line.data(), line.size());
    rec_.count = static_cast<uint16_t>(line.size() + 1);
    bool ok = false;
    {
      ErrorStopOff off;
      ok = Append();
    }
    ClearError();
    return ok;
  }

  // False when memory ran out (the user has been told).
  bool AddLoadedLine(const std::string& line) {
    if (StoreLine(line)) {
      ++loaded_;
      if (line.size() > longest_) longest_ = line.size();
      return true;
    }
    MessageBox("Insufficient memory to read entire file.  Press any key to continue...", "");
    return false;
  }

  void Load() {
    std::string host = HostPath(name_);
    unsigned char head[8] = {};
    std::size_t got = 0;
    if (std::FILE* f = std::fopen(host.c_str(), "rb")) {
      got = std::fread(head, 1, sizeof head, f);
      std::fclose(f);
    }
    if (got >= 4 && std::memcmp(head, kDocumentMark, 4) == 0) {
      uint32_t offset = got == 8 ? static_cast<uint32_t>(head[4]) | head[5] << 8 | head[6] << 16 |
                                       static_cast<uint32_t>(head[7]) << 24
                                 : 0;
      LoadDocument(host, offset);
    } else {
      LoadText();
    }
  }

  void LoadText() {
    workstation_detail::TextLineReader reader(name_);
    while (MaxAvail() > kLineReserve && !reader.AtEnd()) {
      if (!AddLoadedLine(reader.NextLine(kMaxText))) return;
    }
  }

  // The document's text from `offset` on: lines end after byte 10 or 13 or
  // after 255 bytes; bytes 128-191 are dropped, and a function code (a byte
  // 192-199 or 208-219) is dropped with everything up to its closing copy
  // of the same byte, even when that lies beyond the current line's bytes.
  void LoadDocument(const std::string& host, uint32_t offset) {
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (f == nullptr) return;
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) {
      std::fclose(f);
      return;
    }
    int open_code = -1;
    for (;;) {
      if (MaxAvail() <= kLineReserve) break;
      int c = std::fgetc(f);
      if (c == EOF) break;
      std::string line;
      for (std::size_t consumed = 1;; ++consumed) {
        if (open_code >= 0) {
          if (c == open_code) open_code = -1;
        } else if (c >= 128 && c <= 191) {
          // attribute and character-set bytes
        } else if ((c >= 192 && c <= 199) || (c >= 208 && c <= 219)) {
          open_code = c;
        } else if (c == 10 || c == 13) {
          break;
        } else {
          line.push_back(static_cast<char>(c));
        }
        if (consumed == kMaxText || (c = std::fgetc(f)) == EOF) break;
      }
      if (!AddLoadedLine(line)) break;
    }
    std::fclose(f);
  }

  void FillUp() {
    long target = h_;
    if (loaded_ > h_ && h_ > 1) {
      long pages = (loaded_ - h_ - 1) / (h_ - 1) + 2;
      target = pages * (h_ - 1) + 1;
    }
    n_ = loaded_;
    while (n_ < target && StoreLine("")) ++n_;
    if (n_ < loaded_) n_ = loaded_;
    if (status_) ShowTotals();
  }

  std::string LineText(long n) {
    if (n < 1 || n > RecCount()) return "";
    GO(n);
    return std::string(rec_.text, rec_.len);
  }

  void DrawRow(int row, long line) {
    std::string text = LineText(line);
    std::string shown = column_ <= text.size() ? text.substr(column_ - 1) : "";
    GotoXY(1, row);
    ConsoleWrite(PadRight(shown, static_cast<std::size_t>(width_)));
  }

  void Draw() {
    if (redraw_ || top_ > previous_top_ + 1 || top_ < previous_top_ - 1) {
      for (int r = 0; r < h_; ++r) DrawRow(r + 1, top_ + r);
    } else if (top_ == previous_top_ + 1) {
      GotoXY(1, 1);
      DelLine();
      DrawRow(h_, top_ + h_ - 1);
    } else if (top_ == previous_top_ - 1) {
      GotoXY(1, 1);
      InsLine();
      DrawRow(1, top_);
    }
    redraw_ = false;
    previous_top_ = top_;
  }

  // Esc leaves a prompt of the status line (the switch stays on, as the
  // conversion run keeps it throughout).
  static int ReadPrompt() {
    SetEscEndsGet(true);
    return ReadGets();
  }

  void GoToLine() {
    TextWindow(1, 1, 80, 25);
    int32_t& number = Settings().last_line;
    SayGet(InsideLeft(), StatusRow(), " Line number: ", &number, kGetLong, kLineNumberWidth, 0);
    if (ReadPrompt() == 0 && number >= 1 && number <= n_) {
      top_ = number;
      redraw_ = true;
    }
    ShowTotals();
  }

  void Find() {
    TextWindow(1, 1, 80, 25);
    std::string& search = Settings().last_search;
    search = PadRight(search, kSearchWidth);
    SayGet(InsideLeft(), StatusRow(), " Find: ", &search, kGetText, kSearchWidth, 1);
    if (ReadPrompt() != 0) {
      ShowTotals();
      return;
    }
    std::string wanted = Upper(RTrim(search));
    if (!wanted.empty()) {
      for (long n = top_ + 1; n <= n_; ++n) {
        if (Upper(LineText(n)).find(wanted) != std::string::npos) {
          top_ = n;
          redraw_ = true;
          ShowTotals();
          return;
        }
      }
    }
    ShowStatus(RTrim(search) + " not found.  Press any key...");
    ReadKey();
    ShowTotals();
  }

  void Browse() {
    for (;;) {
      if (top_ < 1) top_ = 1;
      if (top_ > n_ - h_ + 1) top_ = n_ - h_ + 1;
      if (top_ < 1) top_ = 1;
      UseTextArea();
      Draw();
      int key = ReadKey();
      if (key >= 'a' && key <= 'z') key = std::toupper(key);
      switch (key) {
        case kUp:
          --top_;
          break;
        case kDown:
          ++top_;
          break;
        case kPgUp:
          top_ -= h_ - 1;
          break;
        case kPgDn:
          top_ += h_ - 1;
          break;
        case kHome:
          top_ = 1;
          break;
        case kEnd:
          top_ = n_ - h_ + 1;
          break;
        case kRight:
          if (column_ < longest_) ++column_, redraw_ = true;
          break;
        case kLeft:
          if (column_ >= 2) --column_, redraw_ = true;
          break;
        case kTab:
          if (column_ + 8 < longest_) column_ += 8, redraw_ = true;
          break;
        case kShiftTab:
          if (column_ >= 2) column_ = column_ > 8 ? column_ - 8 : 1, redraw_ = true;
          break;
        case 'G':
        case 'L':
          if (status_) GoToLine();
          break;
        case 'F':
          if (status_) Find();
          break;
        case kEsc:
          return;
        default:
          break;
      }
    }
  }

  const Window w_;
  const bool status_;
  const std::string name_;
  int b_ = 0, h_ = 1, width_ = 1;

  LineRecord rec_;
  int previous_area_ = 0, list_area_ = 0;
  int cursor_x_ = 1, cursor_y_ = 1;
  bool cursor_shown_ = true;

  long loaded_ = 0, n_ = 0;
  long top_ = 1, previous_top_ = kNoTopLine;
  bool redraw_ = false;
  std::size_t column_ = 1, longest_ = 0;
};

}  // namespace

void SetViewerWindow(int left, int top, int right, int bottom, int style,
                     const std::string& title) {
  Settings().window = Window{left, top, right, bottom, style, title};
}

void ViewFile(const std::string& spec) {
  std::string s = Upper(Trim(spec)) + " ";
  bool status = s.find(" NOSTATUS ") == std::string::npos;
  std::string name = s.substr(0, s.find(' '));
  if (name.empty() || !FileExists(name)) return;
  Viewer(Settings().window, status, name).Run();
}

}  // namespace dwx
