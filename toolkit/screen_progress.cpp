// The progress box and the activity indicator, both driven by the table
// layer's record reads.
//
// The bar is bound to the work area selected at StartProgress and measures
// RecCount of that table then: each read of one of its records whose number
// differs from the previous read is one step. While an index is being built
// the build also ticks once per node written, so then every second tick is a
// step. A table of fewer than 2 records shows no box at all.
#include <algorithm>
#include <string>

#include "toolkit/screen.h"
#include "toolkit/screen_internal.h"
#include "toolkit/table.h"

namespace dwx {
namespace screen_detail {
namespace {

constexpr uint8_t kBarEmpty = 176;  // light shade
constexpr uint8_t kBarFull = 219;   // full block
constexpr uint8_t kTurns[4] = {16, 31, 17, 30};

struct ProgressState {
  int left = 10, top = 5, right = 70, bottom = 9, style = 1;
  std::string title;
  bool building = false;
  long ticks = 0;

  bool shown = false;
  int area = 0;
  long total = 0;
  long steps = 0;
  long last_recno = -1;
  int bar_col = 0, bar_row = 0, bar_width = 0, filled = 0;
  SavedArea under;

  unsigned turn = 0;  // the next of kTurns
};

Lasting<ProgressState> g_progress;

ProgressState& P() {
  return g_progress.value;
}

void Step() {
  ProgressState& p = P();
  ++p.steps;
  int filled = static_cast<int>(std::min<long>(p.bar_width, p.steps * p.bar_width / p.total));
  if (filled == p.filled) return;
  for (int i = p.filled; i < filled; ++i)
    SetCell(p.bar_col + i, p.bar_row, kBarFull, MessageTextAttr());
  p.filled = filled;
  Present(false);
}

void Tick() {
  ProgressState& p = P();
  if (!p.shown) return;
  if (p.building && ++p.ticks % 2 != 0) return;
  Step();
}

void TurnIndicator() {
  ProgressState& p = P();
  SetCellChar(kCols, 1, kTurns[p.turn]);
  p.turn = (p.turn + 1) & 3;
  Present(false);
}

// "0%" at the bar's start, "100%" at its end, the tens (without the sign, to
// keep them apart) centred on their marks.
std::string ScaleText(int width) {
  std::string s(static_cast<std::size_t>(width), ' ');
  int step = width / 10;
  auto put = [&](int at, const std::string& label) {
    for (std::size_t i = 0; i < label.size(); ++i)
      if (at + static_cast<int>(i) >= 0 && at + static_cast<int>(i) < width)
        s[static_cast<std::size_t>(at) + i] = label[i];
  };
  for (int k = 1; k < 10; ++k) {
    if (step < 3 && k != 5) continue;
    put(k * step - 1, std::to_string(k * 10));
  }
  put(0, "0%");
  put(width - 4, "100%");
  return s;
}

}  // namespace

void ResetProgress() {
  P() = ProgressState{};
}

void OnRecordRead(int area, long recno) {
  CheckSignals();
  if (ActivityIndicatorOn()) TurnIndicator();
  ProgressState& p = P();
  if (!p.shown || area != p.area || recno == p.last_recno) return;
  p.last_recno = recno;
  Tick();
}

}  // namespace screen_detail

using namespace screen_detail;

void SetProgressBox(int left, int top, int right, int bottom, int style, const std::string& title) {
  ProgressState& p = P();
  p.left = left, p.top = top, p.right = right, p.bottom = bottom, p.style = style;
  p.title = title;
}

void StartProgress() {
  EndProgress();
  SetReadObserver(OnRecordRead);
  ProgressState& p = P();
  p.area = CurrentArea();
  p.total = TableOpen() ? RecCount() : 0;
  p.steps = 0;
  p.ticks = 0;
  p.filled = 0;
  p.last_recno = -1;
  if (p.total < 2) return;

  static constexpr std::string_view kScaleWord = "WITHSCALE";
  std::string title = p.title;
  bool scale = false;
  for (std::size_t at; (at = title.find(kScaleWord)) != std::string::npos;) {
    title.erase(at, kScaleWord.size());
    scale = true;
  }
  int l = p.left, r = p.right, t = p.top, b = p.bottom;
  int inner = r - l - 1;
  p.bar_width = std::max(1, inner - 2);
  if (scale) {
    // The marks fall on whole columns when the bar is a multiple of ten wide;
    // the box narrows around it, keeping its middle.
    p.bar_width = std::max(10, (inner - 2) / 10 * 10);
    int shrink = inner - (p.bar_width + 2);
    if (shrink > 0) {
      l += shrink / 2;
      r -= shrink - shrink / 2;
    }
  }
  int scale_row = b - 1;
  p.bar_row = scale ? std::max(t + 1, b - 2) : t + (b - t) / 2;
  p.bar_col = l + 2;

  bool shadow = p.style & 128;
  p.under = SaveArea(l, t, r + (shadow ? 2 : 0), b + (shadow ? 1 : 0));
  DrawFrame(l, t, r, b, p.style, MessageFrameAttr(), MessageTextAttr(), title, true);
  for (int i = 0; i < p.bar_width; ++i)
    SetCell(p.bar_col + i, p.bar_row, kBarEmpty, MessageTextAttr());
  if (scale && scale_row != p.bar_row)
    PutText(p.bar_col, scale_row, ScaleText(p.bar_width), MessageTextAttr());
  p.shown = true;
  Present(true);
}

void EndProgress() {
  ProgressState& p = P();
  if (p.shown) RestoreArea(p.under);
  p.shown = false;
  Present(false);
}

void SetIndexBuilding(bool on) {
  P().building = on;
  P().ticks = 0;
}

void ProgressTick() {
  CheckSignals();
  Tick();
}

void ActivityTick() {
  if (ActivityIndicatorOn()) TurnIndicator();
}

}  // namespace dwx
