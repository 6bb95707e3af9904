#include "index/key_transform.h"

namespace dwx::ind {

namespace {

// Letter codes A..Z.
constexpr char kSoundexCodes[] = "01230120022455012623010202";

bool IsLetter(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

// Vowels and H, W, Y write nothing but end a run of one consonant code, so a
// repeat after them is written again; other characters neither write nor
// separate. An empty key gives "0000".
std::string Soundex(std::string_view key) {
  std::string up(key);
  for (char& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string result(kSoundexLength, '0');
  if (up.empty()) return result;
  result[0] = up[0];
  char previous = IsLetter(up[0]) ? kSoundexCodes[up[0] - 'A'] : '0';
  size_t pos = 1;
  for (size_t i = 1; i < up.size() && pos < kSoundexLength; ++i) {
    const auto c = static_cast<unsigned char>(up[i]);
    if (!IsLetter(c)) continue;
    const char code = kSoundexCodes[c - 'A'];
    if (code != previous && code != '0') result[pos++] = code;
    previous = code;
  }
  return result;
}

std::string ComplementBytes(std::string_view key) {
  std::string out(key);
  for (char& c : out) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return out;
}

std::string StoredKey(std::string_view key, bool soundex, bool descending) {
  if (soundex) return Soundex(key);
  if (descending) return ComplementBytes(key);
  return std::string(key);
}

}  // namespace dwx::ind
