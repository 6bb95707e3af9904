// Frames and message boxes.
//
// A message box is its text lines inside a frame with one blank column on
// either side, no blank rows: line i of the text stands on row top + 1 + i,
// which callers that put an input field into a box rely on. The box is
// centred across the screen; the screen under it (shadow included) is saved
// and put back when the box goes.
#include <algorithm>

#include "toolkit/screen.h"
#include "toolkit/screen_internal.h"
#include "toolkit/strings.h"

namespace dwx {
namespace screen_detail {
namespace {

struct FrameChars {
  uint8_t tl, top, tr, side_l, side_r, bl, bottom, br;
};

FrameChars FrameOf(int style) {
  switch (style & 63) {
    case 0:
      return {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    case 2:
      return {201, 205, 187, 186, 186, 200, 205, 188};
    case 3:
      return {219, 219, 219, 219, 219, 219, 219, 219};
    case 4:
      return {214, 196, 183, 186, 186, 211, 196, 189};
    case 5:
      return {213, 205, 184, 179, 179, 212, 205, 190};
    default:
      return {218, 196, 191, 179, 179, 192, 196, 217};
  }
}

constexpr int kShadowBit = 128;
constexpr int kAnimateBit = 64;
constexpr uint8_t kShadowAttr = 0x08;  // dark gray on black
constexpr int kMaxLine = kCols - 4;    // frame and one blank each side

struct LeftUpBox {
  SavedArea under;
  int top;
};

struct BoxState {
  int row = 255;
  int style = 133;
  std::string title;
  int frame_fg = 7, frame_bg = 0, text_fg = 15, text_bg = 0;
  bool stack = false;
  std::vector<LeftUpBox> left_up;
};

BoxState& B() {
  static BoxState* b = new BoxState;
  return *b;
}

void DrawEdges(int l, int t, int r, int b, const FrameChars& f, uint8_t attr) {
  SetCell(l, t, f.tl, attr);
  SetCell(r, t, f.tr, attr);
  SetCell(l, b, f.bl, attr);
  SetCell(r, b, f.br, attr);
  for (int col = l + 1; col < r; ++col) {
    SetCell(col, t, f.top, attr);
    SetCell(col, b, f.bottom, attr);
  }
  for (int row = t + 1; row < b; ++row) {
    SetCell(l, row, f.side_l, attr);
    SetCell(r, row, f.side_r, attr);
  }
}

// The box grows from its middle in a few steps; only a terminal shows it.
void Animate(int l, int t, int r, int b, const FrameChars& f, uint8_t frame, uint8_t fill) {
  if (!OnTerminal()) return;
  constexpr int kSteps = 4;
  int cx = (l + r) / 2, cy = (t + b) / 2;
  for (int k = 1; k < kSteps; ++k) {
    int hw = std::max(1, (r - l) * k / (2 * kSteps)), hh = std::max(1, (b - t) * k / (2 * kSteps));
    FillArea(cx - hw, cy - hh, cx + hw, cy + hh, ' ', fill);
    DrawEdges(cx - hw, cy - hh, cx + hw, cy + hh, f, frame);
    Pause(12);
  }
}

void CloseAllLeftUp() {
  while (!B().left_up.empty()) CloseMessageBox();
}

uint8_t UpperKey(int key) {
  std::string up = Upper(std::string(1, static_cast<char>(key)));
  return up.empty() ? static_cast<uint8_t>(key) : static_cast<uint8_t>(up[0]);
}

}  // namespace

void DrawFrame(int l, int t, int r, int b, int style, uint8_t frame, uint8_t fill,
               const std::string& title, bool fill_inside) {
  FrameChars f = FrameOf(style);
  if (style & kAnimateBit) Animate(l, t, r, b, f, frame, fill);
  if (fill_inside) FillArea(l + 1, t + 1, r - 1, b - 1, ' ', fill);
  DrawEdges(l, t, r, b, f, frame);
  if (!title.empty() && r - l >= 2) {
    std::string shown = title.substr(0, static_cast<std::size_t>(r - l - 1));
    int col = l + 1 + (r - l - 1 - static_cast<int>(shown.size())) / 2;
    PutText(col, t, shown, frame);
  }
  if (style & kShadowBit) DrawShadow(l, t, r, b);
}

void DrawShadow(int l, int t, int r, int b) {
  auto darken = [](int col, int row) {
    Cell c = GetCell(col, row);
    SetCell(col, row, c.ch, kShadowAttr);
  };
  for (int row = t + 1; row <= b + 1; ++row) {
    darken(r + 1, row);
    darken(r + 2, row);
  }
  for (int col = l + 2; col <= r; ++col) darken(col, b + 1);
}

uint8_t MessageFrameAttr() {
  return Attr(B().frame_fg, B().frame_bg);
}
uint8_t MessageTextAttr() {
  return Attr(B().text_fg, B().text_bg);
}

void ResetBoxes() {
  B() = BoxState{};
}

}  // namespace screen_detail

using namespace screen_detail;

namespace {

// The box's lines: the text cut at each ";", at most kMaxLine characters
// each and as many as the screen holds; "CENTERTEXT" anywhere in the text
// centres them (*centre), each trimmed.
std::vector<std::string> BoxLines(const std::string& text, bool* centre) {
  static constexpr std::string_view kCentre = "CENTERTEXT";
  std::string body = text;
  *centre = false;
  for (std::size_t at; (at = body.find(kCentre)) != std::string::npos;) {
    body.erase(at, kCentre.size());
    *centre = true;
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    std::size_t semi = body.find(';', start);
    std::string line = body.substr(start, semi == std::string::npos ? semi : semi - start);
    if (*centre) line = Trim(line);
    lines.push_back(line.substr(0, kMaxLine));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  lines.resize(std::min<std::size_t>(lines.size(), kRows - 2));
  return lines;
}

// Where the box stands: centred across the screen, as wide as its longest
// line or its title (and a blank each side), at the row SetMessageBox gave
// (255: centred down the screen), kept on the screen.
struct BoxPlace {
  int left, top, right, bottom;
  int inner;  // columns inside the frame
};

BoxPlace PlaceBox(const std::vector<std::string>& lines, const BoxState& bs) {
  int longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, static_cast<int>(l.size()));
  BoxPlace p{};
  p.inner = std::min(kCols - 2, std::max(longest + 2, static_cast<int>(bs.title.size()) + 2));
  int width = p.inner + 2, height = static_cast<int>(lines.size()) + 2;
  p.left = (kCols - width) / 2 + 1;
  p.top = bs.row == 255 ? (kRows - height) / 2 + 1 : bs.row;
  p.top = std::max(1, std::min(p.top, kRows - height + 1));
  p.right = p.left + width - 1;
  p.bottom = p.top + height - 1;
  return p;
}

// Reads keys until one of `keys` (any case; "" takes any key) and returns
// it, upper-cased.
int WaitForKey(const std::string& keys) {
  std::string accepted = Upper(keys);
  for (;;) {
    int key = ReadKey();
    if (key < 256) key = UpperKey(key);
    if (keys.empty() || (key < 256 && accepted.find(static_cast<char>(key)) != std::string::npos))
      return key;
  }
}

}  // namespace

int MessageBox(const std::string& text, const std::string& keys) {
  if (text.empty()) return 0;
  BoxState& bs = B();
  if (!bs.stack) CloseAllLeftUp();
  bool centre = false;
  const std::vector<std::string> lines = BoxLines(text, &centre);
  const BoxPlace p = PlaceBox(lines, bs);

  bool shadow = bs.style & kShadowBit;
  SavedArea under =
      SaveArea(p.left, p.top, p.right + (shadow ? 2 : 0), p.bottom + (shadow ? 1 : 0));
  uint8_t text_attr = MessageTextAttr();
  DrawFrame(p.left, p.top, p.right, p.bottom, bs.style, MessageFrameAttr(), text_attr, bs.title,
            true);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int len = static_cast<int>(lines[i].size());
    int col = centre ? p.left + 1 + (p.inner - len) / 2 : p.left + 2;
    PutText(col, p.top + 1 + static_cast<int>(i), lines[i], text_attr);
  }

  if (keys.size() == 1 && (keys[0] == '\0' || keys[0] == '\1')) {
    if (keys[0] == '\1') ShowCursor(false);
    bs.left_up.push_back(LeftUpBox{std::move(under), p.top});
    Present(true);
    return 0;
  }

  bool cursor = CursorShown();
  ShowCursor(false);
  const int result = WaitForKey(keys);
  RestoreArea(under);
  ShowCursor(cursor);
  Present(false);
  return result;
}

void SetMessageBox(int row, int style, const std::string& title) {
  BoxState& bs = B();
  bs.row = row;
  bs.style = style;
  bs.title = title;
}

void SetMessageColors(int frame_fg, int frame_bg, int text_fg, int text_bg) {
  BoxState& bs = B();
  bs.frame_fg = frame_fg & 15;
  bs.frame_bg = frame_bg & 7;
  bs.text_fg = text_fg & 15;
  bs.text_bg = text_bg & 7;
}

void CloseMessageBox() {
  BoxState& bs = B();
  if (bs.left_up.empty()) return;
  RestoreArea(bs.left_up.back().under);
  bs.left_up.pop_back();
  Present(false);
}

void SetStackBoxes(bool on) {
  B().stack = on;
}

int MessageBoxTop() {
  return B().left_up.empty() ? 0 : B().left_up.back().top;
}

void DrawBox(int left, int top, int right, int bottom, int style, const std::string& title) {
  DrawFrame(left, top, right, bottom, style, TextAttr(), TextAttr(), title, true);
  Present(false);
}

}  // namespace dwx
