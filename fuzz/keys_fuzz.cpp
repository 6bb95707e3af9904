// Fuzzes the key text of DWX_KEYS: any bytes parsed into keys. Every key is
// a byte (a character, UTF-8 turned into code page 437) or one of the named
// keys; "<<" is one "<". A breach aborts (a finding).
//
// Then the text of the keys written back in the key language (named keys by
// name, "<" as "<<", bytes from 128 on as their Unicode characters) must
// parse into the same keys.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "toolkit/cp437.h"
#include "toolkit/screen.h"
#include "toolkit/screen_internal.h"

namespace {

struct Named {
  const char* name;
  int key;
};
const Named kNamed[] = {
    {"Enter", dwx::kEnter},    {"Esc", dwx::kEsc},     {"Tab", dwx::kTab},
    {"S-Tab", dwx::kShiftTab}, {"Up", dwx::kUp},       {"Down", dwx::kDown},
    {"Left", dwx::kLeft},      {"Right", dwx::kRight}, {"PgUp", dwx::kPgUp},
    {"PgDn", dwx::kPgDn},      {"Home", dwx::kHome},   {"End", dwx::kEnd},
    {"Bksp", dwx::kBackspace}, {"Del", dwx::kDel},     {"Ins", dwx::kIns},
    {"F1", dwx::kF1},          {"F2", dwx::kF1 + 1},   {"F3", dwx::kF1 + 2},
    {"F4", dwx::kF1 + 3},      {"F5", dwx::kF1 + 4},   {"F6", dwx::kF1 + 5},
    {"F7", dwx::kF1 + 6},      {"F8", dwx::kF1 + 7},   {"F9", dwx::kF1 + 8},
    {"F10", dwx::kF1 + 9},
};

// The key language's text for `keys`. Enter, Esc, Tab and Backspace are
// also bytes (13, 27, 9, 8) and are written as such.
std::string KeyText(const std::vector<int>& keys) {
  std::string text;
  for (int k : keys) {
    if (k == '<') {
      text += "<<";
    } else if (k >= 0 && k < 128) {
      text += static_cast<char>(k);
    } else if (k >= 128 && k < 256) {
      dwx::AppendUtf8(text, dwx::Cp437ToUnicode(static_cast<uint8_t>(k)));
    } else {
      const char* name = nullptr;
      for (const Named& n : kNamed) {
        if (n.key == k) name = n.name;
      }
      if (name == nullptr) std::abort();
      text += std::string("<") + name + ">";
    }
  }
  return text;
}

void WriteSeeds(const std::string& dir) {
  const char* const seeds[] = {
      "c:\\old<Enter> <Esc>N",
      "YY<Enter>",
      "<F1><F10><S-Tab><Tab><Up><Down><Left><Right><PgUp><PgDn><Home><End><Bksp><Del><Ins>",
      "<<Enter><<<",
      "<esc><ENTER><pgdn>",
      "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f \xe2\x99\xaa\xe2\x97\x99 \xe2\x96\xa0",
      "<Enter",
      "<Nope>x>",
  };
  int n = 0;
  for (const char* s : seeds)
    dwx::fuzz::WriteBytes(dir + "/keys-" + std::to_string(++n), s, std::string(s).size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dwx::fuzz::Initialize(argc, argv, WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using dwx::screen_detail::ParseKeyText;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<int> keys = ParseKeyText(text);
  std::set<int> named;
  for (const Named& n : kNamed) named.insert(n.key);
  for (int k : keys) {
    if (!(k >= 0 && k < 256) && named.count(k) == 0) std::abort();
  }
  if (keys.size() > size) std::abort();
  if (ParseKeyText(KeyText(keys)) != keys) std::abort();
  return 0;
}
