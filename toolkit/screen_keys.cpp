// Headless keys: the key text of DWX_KEYS and the display that shows nothing.
#include <cctype>
#include <cstddef>
#include <deque>
#include <utility>

#include "toolkit/screen.h"
#include "toolkit/screen_internal.h"

namespace dwx::screen_detail {
namespace {

struct NamedKey {
  std::string_view name;
  int key;
};
// <Ins> goes beyond the keys the programs read; field editing tests need it.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", kEnter}, {"Esc", kEsc},   {"Tab", kTab},        {"S-Tab", kShiftTab}, {"Up", kUp},
    {"Down", kDown},   {"Left", kLeft}, {"Right", kRight},    {"PgUp", kPgUp},      {"PgDn", kPgDn},
    {"Home", kHome},   {"End", kEnd},   {"Bksp", kBackspace}, {"Del", kDel},        {"Ins", kIns},
    {"F10", kF1 + 9},  {"F1", kF1},     {"F2", kF1 + 1},      {"F3", kF1 + 2},      {"F4", kF1 + 3},
    {"F5", kF1 + 4},   {"F6", kF1 + 5}, {"F7", kF1 + 6},      {"F8", kF1 + 7},      {"F9", kF1 + 8},
};

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Decodes one UTF-8 character at text[i]; advances i. A malformed byte is taken as it is.
char32_t NextChar(std::string_view text, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + extra >= text.size()) {
    ++i;
    return c;
  }
  char32_t u = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    u = (u << 6) | (cc & 0x3F);
  }
  i += extra + 1;
  return u;
}

class HeadlessDisplay : public Display {
 public:
  explicit HeadlessDisplay(std::vector<int> keys) : keys_(keys.begin(), keys.end()) {}
  void Show(const Cells&, int, int, bool) override {}
  int WaitKey() override {
    if (keys_.empty()) return -1;
    int k = keys_.front();
    keys_.pop_front();
    return k;
  }
  // The key text answers the program's waits; a poll never consumes it, so a
  // program that drains the keyboard before asking does not eat the answers.
  bool KeyReady() override { return false; }
  void Restore() override {}
  bool IsTerminal() const override { return false; }

 private:
  std::deque<int> keys_;
};

}  // namespace

std::vector<int> ParseKeyText(std::string_view text) {
  std::vector<int> keys;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      if (i + 1 < text.size() && text[i + 1] == '<') {
        keys.push_back('<');
        i += 2;
        continue;
      }
      std::size_t close = text.find('>', i + 1);
      bool named = false;
      if (close != std::string_view::npos) {
        std::string_view name = text.substr(i + 1, close - i - 1);
        for (const NamedKey& nk : kNamedKeys) {
          if (SameName(name, nk.name)) {
            keys.push_back(nk.key);
            i = close + 1;
            named = true;
            break;
          }
        }
      }
      if (named) continue;
    }
    char32_t u = NextChar(text, i);
    int code = u < 0x80 ? static_cast<int>(u) : UnicodeToCp437(u);
    if (code < 0) code = u < 0x100 ? static_cast<int>(u) : '?';
    keys.push_back(code);
  }
  return keys;
}

std::unique_ptr<Display> MakeHeadlessDisplay(std::vector<int> keys) {
  return std::make_unique<HeadlessDisplay>(std::move(keys));
}

}  // namespace dwx::screen_detail
