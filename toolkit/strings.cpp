#include "toolkit/strings.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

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

// The digits Val reads: the cleaned text's leading "-" and digits.
long long ReadWhole(std::string_view s, long long lo, long long hi) {
  std::string t(Trim(s));
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  std::string u;
  for (char c : t)
    if (c != ',' && c != '$') u += c;
  std::size_t blank = u.find(' ');
  if (blank != std::string::npos) u.resize(blank);
  std::size_t i = 0;
  while (i < u.size() && ((u[i] >= '0' && u[i] <= '9') || u[i] == '-')) ++i;
  u.resize(i);
  // "12-3": the number ends where a minus sign follows a digit.
  bool negative = false;
  std::size_t p = 0;
  if (p < u.size() && u[p] == '-') {
    negative = true;
    ++p;
  }
  long long v = 0;
  bool any = false;
  for (; p < u.size() && u[p] >= '0' && u[p] <= '9'; ++p) {
    any = true;
    if (v < 1000000000000LL) v = v * 10 + (u[p] - '0');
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

namespace {

// x in fixed notation rounded half away from zero at `decimals`, working on
// the shortest decimal form of x so that 1.005 is read as the 1.005 it was typed as.
std::string FixedText(double x, int decimals) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  std::string t(buf, r.ptr);
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  std::size_t dot = t.find('.');
  std::string whole = dot == std::string::npos ? t : t.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : t.substr(dot + 1);
  bool up = frac.size() > static_cast<std::size_t>(decimals) &&
            frac[static_cast<std::size_t>(decimals)] >= '5';
  frac.resize(static_cast<std::size_t>(decimals), '0');
  std::string digits = whole + frac;
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
      digits[static_cast<std::size_t>(i)] = '0';
    if (i < 0) {
      digits.insert(0, "1");
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  std::size_t whole_len = digits.size() - static_cast<std::size_t>(decimals);
  std::string out = digits.substr(0, whole_len);
  if (decimals > 0) out += "." + digits.substr(whole_len);
  if (negative && out.find_first_not_of("0.") != std::string::npos) out.insert(0, "-");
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
