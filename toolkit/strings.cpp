#include "toolkit/strings.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "toolkit/host.h"

namespace dwx {
namespace {

// Code page 437 lower-case letters and their capitals.
unsigned char UpperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  switch (c) {
    case 129:
      return 154;  // u umlaut
    case 130:
      return 144;  // e acute
    case 132:
      return 142;  // a umlaut
    case 134:
      return 143;  // a ring
    case 135:
      return 128;  // c cedilla
    case 145:
      return 146;  // ae
    case 148:
      return 153;  // o umlaut
    case 164:
      return 165;  // n tilde
    default:
      return c;
  }
}

constexpr unsigned char kSharpS = 225;

// The digits Val reads: the cleaned text's leading "-" and digits. The text
// is cleaned as it is read: blanks trimmed, a leading "+" dropped, "," and
// "$" passed over, ending at the first blank or at the first character that
// is neither a digit nor "-"; of what is left, a "-" in front, then digits.
long long ReadWhole(std::string_view s, long long lo, long long hi) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '+') ++i;
  bool negative = false;
  bool started = false;  // a character of the cleaned text was read
  long long v = 0;
  bool any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ',' || c == '$') continue;
    if (c == '-' && !started) {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      any = true;
      if (v < 1000000000000LL) v = v * 10 + (c - '0');
    } else {
      break;  // a blank, another character, or "-" after the first: the number ends
    }
    started = true;
  }
  if (!any) return 0;
  if (negative) v = -v;
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

}  // namespace

bool GermanCountry() {
  return GermanCountrySetting();
}

std::string Upper(std::string_view s) {
  // The country only matters for the one letter it changes.
  bool german = s.find(static_cast<char>(kSharpS)) != std::string_view::npos && GermanCountry();
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (german && c == kSharpS) {
      out += "SS";
    } else {
      out += static_cast<char>(UpperByte(c));
    }
    if (out.size() >= kMaxText) break;
  }
  if (out.size() > kMaxText) out.resize(kMaxText);
  return out;
}

bool SameUpper(std::string_view a, std::string_view b) {
  const char sharp_s = static_cast<char>(kSharpS);
  if (a.find(sharp_s) != std::string_view::npos || b.find(sharp_s) != std::string_view::npos)
    return Upper(a) == Upper(b);
  if (a.size() > kMaxText) a = a.substr(0, kMaxText);
  if (b.size() > kMaxText) b = b.substr(0, kMaxText);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperByte(static_cast<unsigned char>(a[i])) != UpperByte(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string LTrim(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

std::string RTrim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) {
  return LTrim(RTrim(s));
}

std::string Space(int n) {
  return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : "";
}

int16_t Val(std::string_view s) {
  return static_cast<int16_t>(ReadWhole(s, -32768, 32767));
}

int32_t LongVal(std::string_view s) {
  return static_cast<int32_t>(ReadWhole(s, INT32_MIN, INT32_MAX));
}

std::string Str(long n, int width) {
  std::string t = std::to_string(n);
  if (width > 0 && t.size() < static_cast<std::size_t>(width))
    t.insert(0, static_cast<std::size_t>(width) - t.size(), ' ');
  return t;
}

std::size_t RoundFixedText(std::string_view t, int decimals, char* out) {
  const auto d = static_cast<std::size_t>(decimals);
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  const std::size_t dot = t.find('.');
  const std::string_view whole = t.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? "" : t.substr(dot + 1);
  const bool up = frac.size() > d && frac[d] >= '5';
  // The digits kept, one place left free in front for a carry out of them.
  char* digits = out + 2;
  std::memcpy(digits, whole.data(), whole.size());
  const std::size_t kept = std::min(frac.size(), d);
  std::memcpy(digits + whole.size(), frac.data(), kept);
  std::memset(digits + whole.size() + kept, '0', d - kept);
  std::size_t n = whole.size() + d;
  if (up) {
    std::size_t i = n;
    for (; i > 0 && digits[i - 1] == '9'; --i) digits[i - 1] = '0';
    if (i == 0) {
      *--digits = '1';
      ++n;
    } else {
      ++digits[i - 1];
    }
  }
  const std::size_t whole_len = n - d;
  bool nonzero = false;
  for (std::size_t i = 0; i < n; ++i) nonzero = nonzero || digits[i] != '0';
  char* o = out;
  if (negative && nonzero) *o++ = '-';
  std::memmove(o, digits, whole_len);
  o += whole_len;
  if (d > 0) {
    // Moved right by one for the full stop (the digits may overlap it).
    std::memmove(o + 1, digits + whole_len, d);
    *o = '.';
    o += 1 + d;
  }
  return static_cast<std::size_t>(o - out);
}

namespace {

// x in fixed notation rounded half away from zero at `decimals`, working on
// the shortest decimal form of x so that 1.005 is read as the 1.005 it was typed as.
std::string FixedText(double x, int decimals) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  std::string out(static_cast<std::size_t>(r.ptr - buf) + static_cast<std::size_t>(decimals) + 3,
                  '\0');
  out.resize(RoundFixedText(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), decimals,
                            out.data()));
  return out;
}

}  // namespace

std::string RealStr(double x, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  std::string t = std::isfinite(x) ? FixedText(x, decimals) : "0";
  if (width > 0 && t.size() < static_cast<std::size_t>(width))
    t.insert(0, static_cast<std::size_t>(width) - t.size(), ' ');
  return t;
}

std::string PadRight(std::string_view s, std::size_t n) {
  std::string t(s.substr(0, std::min(s.size(), n)));
  t.resize(n, ' ');
  return t;
}

std::string PadLeft(std::string_view s, std::size_t n) {
  if (s.size() >= n) return std::string(s.substr(0, n));
  return std::string(n - s.size(), ' ') + std::string(s);
}

}  // namespace dwx
