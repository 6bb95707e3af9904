#include "toolkit/record.h"

#include <cmath>

namespace dwx {

void DField::set(std::string_view text, int century) {
  std::size_t n = text.size() < 10 ? text.size() : 10;
  std::memcpy(s, text.data(), n);
  len = static_cast<uint8_t>(n);
  if (n <= 8) {
    if (century >= 0 && century <= 99) {
      s[8] = static_cast<char>('0' + century / 10);
      s[9] = static_cast<char>('0' + century % 10);
    } else {
      s[8] = s[9] = 0;
    }
  }
}

int DField::century() const {
  if (len > 8) return -1;
  if (s[8] < '0' || s[8] > '9' || s[9] < '0' || s[9] > '9') return -1;
  return (s[8] - '0') * 10 + (s[9] - '0');
}

bool DField::empty() const {
  int n = len <= 10 ? len : 10;
  for (int i = 0; i < n; ++i)
    if (s[i] != ' ' && s[i] != '/') return false;
  return true;
}

// value = (-1)^sign * 1.fraction * 2^(exponent - 129), fraction 39 bits.
double Real48::get() const {
  if (b[0] == 0) return 0.0;
  uint64_t frac = 0;
  for (int i = 5; i >= 1; --i) frac = (frac << 8) | b[i];
  bool negative = (frac >> 39) & 1;
  frac &= (uint64_t{1} << 39) - 1;
  // 1.frac * 2^(b[0] - 129) is a normal double for every exponent byte: its
  // fields are set directly.
  const uint64_t exponent = static_cast<uint64_t>(b[0]) - 129 + 1023;
  const uint64_t bits = (uint64_t{negative} << 63) | (exponent << 52) | (frac << (52 - 39));
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

namespace {

// The six bytes of a 6-byte real, 0 for zero: the exponent byte, then the
// fraction with the sign bit, low byte first.
uint64_t Real48Bytes(double x) {
  if (x == 0.0 || std::isnan(x)) return 0;
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0) return 0;  // subnormal: too small
  constexpr int kDoubleBias = 1023;
  constexpr int kRealBias = 129;
  constexpr uint64_t kFullFraction = (uint64_t{1} << 39) - 1;
  int e = biased - kDoubleBias + kRealBias;
  uint64_t frac = 0;
  if (biased == 0x7FF || e > 255) {  // infinite or too large
    e = 255;
    frac = kFullFraction;
  } else {
    constexpr int kDropped = 52 - 39;
    const uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    frac = (m + (uint64_t{1} << (kDropped - 1))) >> kDropped;
    if (frac >> 39) {  // rounding carried into the hidden bit
      frac = 0;
      ++e;
      if (e > 255) {
        e = 255;
        frac = kFullFraction;
      }
    }
  }
  if (e < 1) return 0;  // too small: zero
  if (negative) frac |= uint64_t{1} << 39;
  return static_cast<uint64_t>(e) | (frac << 8);
}

}  // namespace

// Read from the double's own fields: a normal x is 1.m * 2^(exponent - 1023)
// with 52 bits of m, of which the top 39 are kept, rounded half away from
// zero; subnormal doubles are far below the smallest 6-byte real. The bytes
// are stored at once (a read of the real right after finds them whole).
void Real48::set(double x) {
  const uint64_t v = Real48Bytes(x);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
  b[4] = static_cast<uint8_t>(v >> 32);
  b[5] = static_cast<uint8_t>(v >> 40);
}

}  // namespace dwx
