// The message colour scheme: the kind of a box chooses its colours from the
// colour or the monochrome palette, by CONFIG.MONITOR as it stands when asked.
#include "workstation/colours.h"

#include "toolkit/screen.h"

namespace dwx {
namespace {

// Text-mode colour numbers.
constexpr int kBlack = 0, kBlue = 1, kCyan = 3, kRed = 4, kLightGray = 7, kYellow = 14, kWhite = 15;

struct KindColours {
  int frame_fg, frame_bg, text_fg, text_bg;
};

constexpr KindColours kColourPalette[5] = {
    {kYellow, kBlue, kYellow, kBlue},  // 0 question
    {kBlue, kCyan, kBlack, kCyan},     // 1 input prompt
    {kLightGray, kRed, kWhite, kRed},  // 2 error or warning
    {kBlue, kCyan, kBlack, kCyan},     // 3 as 1
    {kYellow, kRed, kYellow, kRed},    // 4 notice
};

constexpr KindColours kMonochromePalette[5] = {
    {kLightGray, kBlack, kWhite, kBlack},     {kLightGray, kBlack, kWhite, kBlack},
    {kBlack, kLightGray, kBlack, kLightGray}, {kBlack, kLightGray, kBlack, kLightGray},
    {kLightGray, kBlack, kLightGray, kBlack},
};

const CField<1>* g_monitor = nullptr;

// Only exactly "C" means a colour monitor; "c", blank or an unread buffer do not.
bool ColourMonitor() {
  return g_monitor != nullptr && g_monitor->len == 1 && g_monitor->s[0] == 'C';
}

}  // namespace

void SetMonitorField(const CField<1>* monitor) {
  g_monitor = monitor;
}

void SetMessageKind(int kind) {
  SetMessageBox(255, 133, "");
  if (kind < 0 || kind > 4) return;
  const KindColours& c = (ColourMonitor() ? kColourPalette : kMonochromePalette)[kind];
  SetMessageColors(c.frame_fg, c.frame_bg, c.text_fg, c.text_bg);
}

}  // namespace dwx
