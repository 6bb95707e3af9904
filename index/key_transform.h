// The keys of an index as they are stored and compared: the byte order of
// stored keys, the four-character phonetic code a SOUNDEX index stores and
// the complement a DESCENDING one stores (key_transform.cpp).
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace dwx::ind {

constexpr int kSoundexLength = 4;

// Unsigned byte order; a prefix is smaller than the longer key. Inline: the
// descents compare a key at every node.
inline int CompareKeys(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The four-character phonetic code: the first character, then the digit
// codes of the consonants that follow (rules in key_transform.cpp).
std::string Soundex(std::string_view key);
// Every byte b becomes 255 - b, so that ascending order of the complement is
// descending order of the key.
std::string ComplementBytes(std::string_view key);
// The stored form of a key maker's key: the phonetic code for a SOUNDEX index,
// else the complement for a DESCENDING one, else the key unchanged.
std::string StoredKey(std::string_view key, bool soundex, bool descending);

}  // namespace dwx::ind
