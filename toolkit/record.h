// Record buffers: the fixed in-memory image of one table row through which
// the program reads and writes a table. A buffer is a packed struct made of
// the field types below, in the order of the table's fields:
//
//   +--------+---------+---------+-----+
//   | Delete | field 1 | field 2 | ... |     Delete: 1 byte, 1 = marked deleted
//   +--------+---------+---------+-----+
//
//   C(w)           CField<w>  1 + w   length byte, then w characters
//   N, 0 decimals  int32_t    4       signed 32-bit integer
//   N, decimals    Real48     6       6-byte real
//   D              DField     11      length byte, then a date text of capacity 10
//   L              LField     1       0 false, 1 true
//   M              int32_t    4       memo block number (0 none)
//
// The table engine fills the whole buffer from the stored row on every read,
// append and replace (C fields always at full width, trailing blanks kept) and
// writes it back on append and replace. USE checks that the buffer size equals
// the image size of the table's fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace dwx {

#pragma pack(push, 1)

// A counted string of capacity N.
template <int N>
struct CField {
  static_assert(N >= 1 && N <= 255);
  uint8_t len = 0;
  char s[N] = {};

  std::string str() const { return std::string(s, len <= N ? len : N); }
  std::string_view view() const { return std::string_view(s, len <= N ? len : N); }
  // Stores `v` cut to N characters (no padding; the engine pads on write).
  void set(std::string_view v) {
    len = static_cast<uint8_t>(v.size() < N ? v.size() : N);
    std::memcpy(s, v.data(), len);
  }
  CField& operator=(std::string_view v) {
    set(v);
    return *this;
  }
  // Raw bytes of a set field (C32 holding 256 bits).
  uint8_t byte(int i) const { return static_cast<uint8_t>(s[i]); }
};

// A date field. Holds the date text in the form in force ("MM/DD/YY", or
// "MM/DD/YYYY" while the century display is on). When the text has 8
// characters, s[8] and s[9] carry the century characters of the stored date
// (whatever they are: a row read and rewritten keeps its bytes), so a date
// copied field to field keeps its four-digit year. A text set without a
// century gets its century by the window rule when it is written.
struct DField {
  uint8_t len = 0;
  char s[10] = {};

  std::string str() const { return std::string(s, len <= 10 ? len : 10); }
  std::string_view view() const { return std::string_view(s, len <= 10 ? len : 10); }
  // Sets the text; `century` is 19, 20, ... or -1 when unknown.
  void set(std::string_view text, int century = -1);
  DField& operator=(std::string_view v) {
    set(v);
    return *this;
  }
  // Century digits carried with an 8-character text, -1 when none.
  int century() const;
  bool empty() const;  // all blanks (or no text)
};

// The 6-byte real: byte 0 the exponent biased by 129 (0 means zero), bytes
// 1-5 the 39-bit fraction little-endian with the sign in the top bit of byte 5.
struct Real48 {
  uint8_t b[6] = {};

  double get() const;
  void set(double x);
  Real48& operator=(double x) {
    set(x);
    return *this;
  }
};

struct LField {
  uint8_t v = 0;
  bool get() const { return v != 0; }
  void set(bool x) { v = x ? 1 : 0; }
  LField& operator=(bool x) {
    set(x);
    return *this;
  }
};

#pragma pack(pop)

static_assert(sizeof(CField<7>) == 8);
static_assert(sizeof(DField) == 11);
static_assert(sizeof(Real48) == 6);
static_assert(sizeof(LField) == 1);

// Set fields: a C32 holding the numbers 0..255, number n being bit n mod 8 of
// byte n div 8. The engine never trims or upper-cases them.
inline bool InSet(const CField<32>& f, int n) {
  return (static_cast<uint8_t>(f.s[n / 8]) >> (n % 8)) & 1;
}
inline void AddToSet(CField<32>& f, int n) {
  f.len = 32;
  f.s[n / 8] = static_cast<char>(static_cast<uint8_t>(f.s[n / 8]) | (1u << (n % 8)));
}
inline void RemoveFromSet(CField<32>& f, int n) {
  f.len = 32;
  f.s[n / 8] = static_cast<char>(static_cast<uint8_t>(f.s[n / 8]) & ~(1u << (n % 8)));
}
inline void ClearSet(CField<32>& f) {
  f.len = 32;
  std::memset(f.s, 0, 32);
}

}  // namespace dwx
