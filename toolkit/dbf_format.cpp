#include "toolkit/dbf_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "toolkit/dates.h"
#include "toolkit/record.h"
#include "toolkit/strings.h"

namespace dwx {

std::string DescribeField(const FieldDef& f) {
  std::string s = f.name + " " + f.type + std::to_string(f.width);
  if (f.type == 'N') s += "." + std::to_string(f.decimals);
  return s;
}

bool SameField(const FieldDef& a, const FieldDef& b) {
  return a.name == b.name && a.type == b.type && a.width == b.width &&
         (a.type != 'N' || a.decimals == b.decimals);
}

}  // namespace dwx

namespace dwx::dbf {
namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8);
}
uint32_t Get32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Powers of ten a double holds exactly.
constexpr double kExactPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// Digits a double holds exactly as a whole number.
constexpr int kExactDigits = 15;

// A stored N or M field's text without the blanks (and NULs) around it and
// a leading "+": [b, e). When that is a plain number (an optional "-",
// digits, and optionally a full stop followed by digits, at most 15 digits
// in all) `plain` is set, with all its digits as one whole number and the
// count of those after the full stop.
struct NumberText {
  int b = 0;
  int e = 0;
  bool plain = false;
  bool negative = false;
  int decimals = 0;
  uint64_t digits = 0;
};

[[gnu::always_inline]] inline NumberText ScanNumber(const char* p, int width) {
  NumberText t;
  int b = 0, e = width;
  while (b < e && (p[b] == ' ' || p[b] == 0)) ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
  if (b < e && p[b] == '+') ++b;
  t.b = b;
  t.e = e;
  const bool negative = b < e && p[b] == '-';
  const int first = negative ? b + 1 : b;
  int dot = -1;
  uint64_t whole = 0;
  for (int i = first; i < e; ++i) {
    const auto d = static_cast<unsigned>(static_cast<unsigned char>(p[i]) - '0');
    if (d <= 9) {
      whole = whole * 10 + d;
    } else if (p[i] == '.' && dot < 0 && i > first) {
      dot = i;
    } else {
      return t;
    }
  }
  const int digits = e - first - (dot >= 0 ? 1 : 0);
  if (digits == 0 || digits > kExactDigits || dot == e - 1) return t;
  t.plain = true;
  t.negative = negative;
  t.decimals = dot >= 0 ? e - dot - 1 : 0;
  t.digits = whole;
  return t;
}

// The value of a plain number: its digits and the power of ten are exact in
// a double, so one division gives the double nearest the text, which is what
// std::from_chars gives.
double PlainValue(const NumberText& t) {
  double v = static_cast<double>(t.digits);
  if (t.decimals > 0) v /= kExactPowers[t.decimals];
  return t.negative ? -v : v;
}

// The number of a text that is not plain (or empty).
double OtherNumber(const char* p, const NumberText& t) {
  if (t.b >= t.e) return 0.0;
  double v = 0.0;
  auto r = std::from_chars(p + t.b, p + t.e, v, std::chars_format::fixed);
  if (r.ec != std::errc() || !std::isfinite(v)) return 0.0;
  return v;
}

// The common form of a stored number, read in one pass: blanks, an optional
// "-", digits, optionally a full stop and digits, blanks; at most 15 digits.
// False for any other text (ScanNumber reads it then); else `t` is what
// ScanNumber makes of it, but for b and e.
// A blank field is plain 0 here too (ScanNumber reads nothing in it, which
// is 0 as well).
[[gnu::always_inline]] inline bool ScanCommonNumber(const char* p, int width, NumberText* t) {
  int i = 0;
  constexpr uint64_t kEightBlanks = 0x2020202020202020ULL;
  for (uint64_t eight = 0; i + 8 <= width; i += 8) {
    std::memcpy(&eight, p + i, 8);
    if (eight != kEightBlanks) break;
  }
  while (i < width && p[i] == ' ') ++i;
  if (i == width) {
    t->plain = true;
    t->negative = false;
    t->decimals = 0;
    t->digits = 0;
    return true;
  }
  const bool negative = i < width && p[i] == '-';
  if (negative) ++i;
  uint64_t whole = 0;
  const int first = i;
  for (; i < width; ++i) {
    const auto d = static_cast<unsigned>(static_cast<unsigned char>(p[i]) - '0');
    if (d > 9) break;
    whole = whole * 10 + d;
  }
  int digits = i - first;
  int decimals = 0;
  if (digits > 0 && i < width && p[i] == '.') {
    const int after = ++i;
    for (; i < width; ++i) {
      const auto d = static_cast<unsigned>(static_cast<unsigned char>(p[i]) - '0');
      if (d > 9) break;
      whole = whole * 10 + d;
    }
    decimals = i - after;
    if (decimals == 0) return false;
    digits += decimals;
  }
  while (i < width && p[i] == ' ') ++i;
  if (i != width || digits == 0 || digits > kExactDigits) return false;
  t->plain = true;
  t->negative = negative;
  t->decimals = decimals;
  t->digits = whole;
  return true;
}

// The number in a stored N or M field; blanks, garbage and overflow read as 0.
double StoredNumber(const char* p, int width) {
  NumberText common;
  if (ScanCommonNumber(p, width, &common)) return PlainValue(common);
  const NumberText t = ScanNumber(p, width);
  return t.plain ? PlainValue(t) : OtherNumber(p, t);
}

int32_t ClampInt(double v) {
  v = std::round(v);
  if (v > 2147483647.0) return INT32_MAX;
  if (v < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// ClampInt(StoredNumber(p, width)), a plain whole number read without a double.
int32_t StoredWhole(const char* p, int width) {
  NumberText common;
  if (ScanCommonNumber(p, width, &common) && common.decimals == 0) {
    const auto v = static_cast<int64_t>(common.digits);  // below 10^15
    const int64_t signed_v = common.negative ? -v : v;
    if (signed_v > INT32_MAX) return INT32_MAX;
    if (signed_v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(signed_v);
  }
  const NumberText t = ScanNumber(p, width);
  if (t.plain && t.decimals == 0) {
    const auto v = static_cast<int64_t>(t.digits);  // below 10^15
    const int64_t signed_v = t.negative ? -v : v;
    if (signed_v > INT32_MAX) return INT32_MAX;
    if (signed_v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(signed_v);
  }
  return ClampInt(t.plain ? PlainValue(t) : OtherNumber(p, t));
}

// Right-aligned in `width`, or the field filled with "*" when it does not fit.
void PutNumberText(std::string_view t, char* p, int width) {
  if (static_cast<int>(t.size()) > width) {
    std::memset(p, '*', static_cast<std::size_t>(width));
    return;
  }
  std::size_t pad = static_cast<std::size_t>(width) - t.size();
  std::memset(p, ' ', pad);
  std::memcpy(p + pad, t.data(), t.size());
}

// A 6-byte real holds about 12 significant digits; the stored text is made
// from those, so that 12.345 is written as 12.35 and not as 12.34.
double Real48Decimal(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 12);
  double v = x;
  if (r.ec == std::errc()) std::from_chars(buf, r.ptr, v, std::chars_format::general);
  return v;
}

// Reals from 10^-4 up to below this have their stored text made from their
// 12 digits directly (TwelveWhole); the others take the long way.
constexpr double kDirectTextLow = 1e-4;
constexpr double kDirectTextLimit = 1e14;

// 10^0 .. 10^16 as whole numbers.
constexpr auto kWholePowers = [] {
  std::array<uint64_t, 17> powers{};
  uint64_t v = 1;
  for (uint64_t& power : powers) {
    power = v;
    v *= 10;
  }
  return powers;
}();

// A decimal number: the digits, with the full stop after `point` of them
// (point may be 0 or less, or more than the count).
struct Decimal {
  char digits[12];
  int count = 0;
  int point = 0;
  bool negative = false;
};

// 12 significant digits as one whole number `q` (10^11 <= q < 10^12), the
// full stop after `point` of them.
struct Twelve {
  uint64_t q = 0;
  int point = 0;
  bool negative = false;
};

// The 12 significant digits of x, rounded half to even on the exact binary
// value of x as std::to_chars rounds to 12 digits (Real48Decimal); false when
// |x| is outside [10^-4, 10^14). Worked out on whole numbers: x is n * 2^e
// (n the 53 bits, e negative in that range), so x * 10^s, for the s that puts
// it between 10^11 and 10^12, is (n * 10^s) / 2^-e, a quotient and a rest.
bool TwelveWhole(double x, Twelve* out) {
  const double a = std::fabs(x);
  if (!(a >= kDirectTextLow && a < kDirectTextLimit)) return false;
  using Wide = unsigned __int128;
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const Wide n = (uint64_t{1} << 52) | (bits & ((uint64_t{1} << 52) - 1));
  const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1075;  // below -5 here
  constexpr uint64_t kLow = 100000000000ULL;                    // 10^11
  constexpr uint64_t kHigh = 1000000000000ULL;                  // 10^12
  // floor(log10(a)) is floor(b * log10(2)) or one more, b being the binary
  // exponent (a is 1.m * 2^b): 1233 / 4096 is log10(2) to within 10^-5, close
  // enough for |b| below 64. The loop checks the guess.
  const int b = e + 52;
  int p = (b * 1233) >> 12;
  uint64_t q = 0;
  bool up = false;
  for (int tries = 0;; ++tries) {
    if (tries == 4) return false;
    const int s = 11 - p;
    // s is -2..15 here (p is -4..13, give or take the estimate's one).
    if (s < -3 || s > 16) return false;
    const Wide num = s > 0 ? n * kWholePowers[s] : n;
    Wide quotient = 0;
    Wide twice = 0;  // twice the rest of the division
    Wide den = 0;
    if (s >= 0) {
      // The divisor 2^-e is a shift (-e is 6..66 here, num below 2^103).
      const int shift = -e;
      quotient = num >> shift;
      den = Wide{1} << shift;
      twice = (num & (den - 1)) << 1;
    } else {
      den = (Wide{1} << -e) * kWholePowers[-s];
      quotient = num / den;
      twice = (num % den) * 2;
    }
    if (quotient >= kHigh) {
      ++p;
      continue;
    }
    if (quotient < kLow) {
      --p;
      continue;
    }
    q = static_cast<uint64_t>(quotient);
    up = twice > den || (twice == den && (q & 1) != 0);
    break;
  }
  if (up && ++q == kHigh) {
    q = kLow;
    ++p;
  }
  out->q = q;
  out->point = p + 1;
  out->negative = x < 0;
  return true;
}

// The digits of `t`, one character each.
void TwelveDigits(const Twelve& t, Decimal* out) {
  uint64_t q = t.q;
  for (int i = 11; i >= 0; --i) {
    out->digits[i] = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  out->count = 12;
  out->point = t.point;
  out->negative = t.negative;
}

// The decimal in fixed notation without the zeros that add nothing: "-0.05",
// "1200", "3.25". For a decimal of at most 15 significant digits below 10^14
// this is also the shortest fixed text (std::to_chars, fixed) of the double
// nearest it: such decimals go to distinct doubles, so no other text that
// reads back as that double is as short. `out` has room for 64 characters.
std::size_t FixedOf(const Decimal& d, char* out) {
  int first = 0;
  int count = d.count;
  int point = d.point;
  while (first < count && d.digits[first] == '0') {
    ++first;
    --point;
  }
  while (count > first && d.digits[count - 1] == '0') --count;
  char* o = out;
  if (d.negative) *o++ = '-';
  const int n = count - first;
  if (n == 0) {
    *o++ = '0';
  } else if (point <= 0) {
    *o++ = '0';
    *o++ = '.';
    for (int k = 0; k < -point; ++k) *o++ = '0';
    for (int k = first; k < count; ++k) *o++ = d.digits[k];
  } else if (point < n) {
    for (int k = 0; k < n; ++k) {
      if (k == point) *o++ = '.';
      *o++ = d.digits[first + k];
    }
  } else {
    for (int k = first; k < count; ++k) *o++ = d.digits[k];
    for (int k = n; k < point; ++k) *o++ = '0';
  }
  return static_cast<std::size_t>(o - out);
}

// The text RoundFixedText makes of FixedOf's text of the 12 digits `t`, when
// they have at most `decimals` decimals once their trailing zeros are dropped
// (an amount of cents in a field of two): the number in hundredths (for two
// decimals) written out, with its full stop. 0 when they have more decimals
// (the text must be rounded). `out` has room for 64 + 34 characters.
std::size_t PlainFixedText(const Twelve& t, int decimals, char* out) {
  // The decimals of the 12 digits beyond those of the field.
  const int excess = 12 - t.point - decimals;
  uint64_t units = 0;  // the value in units of the field's last decimal
  if (excess <= 0) {
    if (excess < -6) return 0;  // 18 digits at most
    units = t.q * kWholePowers[-excess];
  } else {
    if (excess > 12) return 0;  // some of the 12 digits are decimals beyond the field's
    const uint64_t power = kWholePowers[excess];
    if (t.q % power != 0) return 0;
    units = t.q / power;
  }
  char digits[24];
  const auto length =
      static_cast<int>(std::to_chars(digits, digits + sizeof digits, units).ptr - digits);
  char* o = out;
  if (t.negative) *o++ = '-';
  if (length > decimals) {
    const int whole = length - decimals;
    std::memcpy(o, digits, static_cast<std::size_t>(whole));
    o += whole;
    if (decimals > 0) {
      *o++ = '.';
      std::memcpy(o, digits + whole, static_cast<std::size_t>(decimals));
      o += decimals;
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    std::memset(o, '0', static_cast<std::size_t>(decimals - length));
    o += decimals - length;
    std::memcpy(o, digits, static_cast<std::size_t>(length));
    o += length;
  }
  return static_cast<std::size_t>(o - out);
}

// The stored text of a real in an N field of `decimals` decimals: the value
// cut to 12 significant digits (Real48Decimal), then rounded half away from
// zero at `decimals` (RealStr).
void PutRealText(double x, int decimals, char* p, int width) {
  if (decimals > 30) decimals = 30;
  Twelve twelve;
  const bool direct = x == 0.0 || TwelveWhole(x, &twelve);
  if (direct) {
    char fixed[64 + 34];
    std::size_t size = 0;
    if (x == 0.0) {
      fixed[0] = '0';
      size = 1;
    } else {
      size = PlainFixedText(twelve, decimals, fixed);
      if (size > 0) {
        PutNumberText(std::string_view(fixed, size), p, width);
        return;
      }
      Decimal d;
      TwelveDigits(twelve, &d);
      size = FixedOf(d, fixed);
    }
    char text[sizeof fixed];
    PutNumberText(
        std::string_view(text, RoundFixedText(std::string_view(fixed, size), decimals, text)), p,
        width);
    return;
  }
  PutNumberText(RealStr(Real48Decimal(x), 0, decimals), p, width);
}

// A whole number's text, right-aligned.
void PutWholeText(int32_t v, char* p, int width) {
  char t[16];
  const auto r = std::to_chars(t, t + sizeof t, v);
  PutNumberText(std::string_view(t, static_cast<std::size_t>(r.ptr - t)), p, width);
}

bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// A C field's characters into its image: the short texts of most fields
// without a call.
[[gnu::always_inline]] inline void CopyText(uint8_t* to, const char* from, int n) {
  const auto size = static_cast<std::size_t>(n);
  if (n > 16) {
    std::memcpy(to, from, size);
  } else if (n >= 8) {  // two copies of 8 that meet or overlap
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = static_cast<uint8_t>(from[i]);
  }
}

// D fields: text from the stored YYYYMMDD characters as they stand, into the
// image of a DField (its length byte, then its 10 characters).
void DecodeDate(const char* p, int width, uint8_t* q) {
  char st[8];
  if (width >= 8) {
    std::memcpy(st, p, sizeof st);
  } else {
    for (int i = 0; i < 8; ++i) st[i] = i < width ? p[i] : ' ';
  }
  char t[11];
  t[1] = st[4];
  t[2] = st[5];
  t[3] = '/';
  t[4] = st[6];
  t[5] = st[7];
  t[6] = '/';
  if (CenturyOn()) {
    t[0] = 10;
    std::memcpy(t + 7, st, 4);
  } else {
    t[0] = 8;
    t[7] = st[2];
    t[8] = st[3];
    t[9] = st[0];  // the century rides with the text
    t[10] = st[1];
  }
  static_assert(sizeof(DField) == sizeof t);
  std::memcpy(q, t, sizeof t);
}

void EncodeDate(const DField& f, char* p, int width) {
  char t[10];
  const int n = f.len <= 10 ? f.len : 10;
  std::memcpy(t, f.s, static_cast<std::size_t>(n));
  std::memset(t + n, ' ', static_cast<std::size_t>(10 - n));
  char st[8];
  if (n >= 10) {
    std::memcpy(st, t + 6, 4);
  } else {
    st[2] = t[6];
    st[3] = t[7];
    int c = f.century();
    if (c < 0 && (f.s[8] != 0 || f.s[9] != 0)) {
      // Century characters read from a stored row go back as they stood,
      // blanks and damage included: a row read and rewritten keeps its bytes.
      st[0] = f.s[8];
      st[1] = f.s[9];
    } else {
      if (c < 0 && Digit(t[6]) && Digit(t[7]))
        c = WindowYear((t[6] - '0') * 10 + (t[7] - '0')) / 100;
      st[0] = c < 0 ? ' ' : static_cast<char>('0' + c / 10 % 10);
      st[1] = c < 0 ? ' ' : static_cast<char>('0' + c % 10);
    }
  }
  st[4] = t[0];
  st[5] = t[1];
  st[6] = t[3];
  st[7] = t[4];
  if (width == 8) {
    std::memcpy(p, st, sizeof st);
  } else {
    for (int i = 0; i < width; ++i) p[i] = i < 8 ? st[i] : ' ';
  }
}

}  // namespace

void EncodeHeader(const Header& h, uint8_t out[kHeaderSize]) {
  std::memset(out, 0, kHeaderSize);
  out[0] = h.version;
  EncodeDateAndCount(h, out + 1);
  Put16(out + 8, h.header_length);
  Put16(out + 10, h.row_length);
}

void EncodeDateAndCount(const Header& h, uint8_t out[7]) {
  int yy = h.year - 1900;
  out[0] = static_cast<uint8_t>(yy < 0 ? 0 : yy > 255 ? 255 : yy);
  out[1] = static_cast<uint8_t>(h.month);
  out[2] = static_cast<uint8_t>(h.day);
  Put32(out + 3, h.records);
}

Header DecodeHeader(const uint8_t in[kHeaderSize]) {
  Header h;
  h.version = in[0];
  h.year = 1900 + in[1];
  h.month = in[2];
  h.day = in[3];
  h.records = Get32(in + kCountOffset);
  h.header_length = static_cast<uint16_t>(Get16(in + 8));
  h.row_length = static_cast<uint16_t>(Get16(in + 10));
  return h;
}

void EncodeDescriptor(const FieldDef& f, uint8_t out[kDescriptorSize]) {
  std::memset(out, 0, kDescriptorSize);
  std::string name = Upper(f.name);
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  std::memcpy(out, name.data(), name.size());
  out[11] = static_cast<uint8_t>(f.type);
  out[16] = static_cast<uint8_t>(f.width);
  out[17] = static_cast<uint8_t>(f.type == 'N' ? f.decimals : 0);
}

FieldDef DecodeDescriptor(const uint8_t in[kDescriptorSize]) {
  FieldDef f;
  std::size_t n = 0;
  while (n < 11 && in[n] != 0) ++n;
  f.name = RTrim(std::string(reinterpret_cast<const char*>(in), n));
  f.type = static_cast<char>(in[11]);
  f.width = in[16];
  f.decimals = in[17];
  return f;
}

std::string NewTableHeader(const std::vector<FieldDef>& fields, int year, int month, int day) {
  Layout layout = MakeLayout(fields);
  Header h;
  h.version = kVersion;
  for (const FieldDef& f : fields)
    if (f.type == 'M') h.version = kVersionWithMemo;
  h.year = year;
  h.month = month;
  h.day = day;
  h.header_length = static_cast<uint16_t>(kHeaderSize * (fields.size() + 1) + 1);
  h.row_length = static_cast<uint16_t>(layout.row_length);
  std::string out(h.header_length, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
  EncodeHeader(h, p);
  for (std::size_t i = 0; i < fields.size(); ++i)
    EncodeDescriptor(fields[i], p + kHeaderSize * (i + 1));
  out[h.header_length - 1] = static_cast<char>(kTerminator);
  return out;
}

int FieldImageSize(const FieldDef& f) {
  switch (f.type) {
    case 'C':
      return f.width + 1;
    case 'N':
    case 'F':
      return f.decimals > 0 ? 6 : 4;
    case 'D':
      return 11;
    case 'L':
      return 1;
    case 'M':
      return 4;
    default:
      return 0;
  }
}

Layout MakeLayout(const std::vector<FieldDef>& fields) {
  Layout l;
  for (const FieldDef& f : fields) {
    FieldSlot s{f, l.row_length, l.image_size, FieldImageSize(f)};
    l.slots.push_back(s);
    l.row_length += f.width;
    l.image_size += s.image_size;
  }
  return l;
}

void DecodeRow(const Layout& layout, const char* row, uint8_t* image) {
  image[0] = row[0] == '*' ? 1 : 0;
  for (const FieldSlot& s : layout.slots) {
    const char* p = row + s.row_offset;
    uint8_t* q = image + s.image_offset;
    const int w = s.def.width;
    switch (s.def.type) {
      case 'C':
        q[0] = static_cast<uint8_t>(w);
        CopyText(q + 1, p, w);
        break;
      case 'N':
      case 'F':
        if (s.def.decimals > 0) {
          Real48 r;
          r.set(StoredNumber(p, w));
          std::memcpy(q, r.b, 6);
        } else {
          int32_t v = StoredWhole(p, w);
          std::memcpy(q, &v, 4);
        }
        break;
      case 'D':
        DecodeDate(p, w, q);
        break;
      case 'L':
        q[0] = (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y') ? 1 : 0;
        break;
      case 'M': {
        int32_t v = StoredWhole(p, w);
        std::memcpy(q, &v, 4);
        break;
      }
      default:
        break;
    }
  }
}

void EncodeRow(const Layout& layout, const uint8_t* image, char* row) {
  row[0] = image[0] ? '*' : ' ';
  for (const FieldSlot& s : layout.slots) {
    char* p = row + s.row_offset;
    const uint8_t* q = image + s.image_offset;
    const int w = s.def.width;
    switch (s.def.type) {
      case 'C': {
        int n = q[0] < w ? q[0] : w;
        std::memcpy(p, q + 1, static_cast<std::size_t>(n));
        std::memset(p + n, ' ', static_cast<std::size_t>(w - n));
        break;
      }
      case 'N':
      case 'F':
        if (s.def.decimals > 0) {
          Real48 r;
          std::memcpy(r.b, q, 6);
          PutRealText(r.get(), s.def.decimals, p, w);
        } else {
          int32_t v;
          std::memcpy(&v, q, 4);
          PutWholeText(v, p, w);
        }
        break;
      case 'D': {
        DField f;
        std::memcpy(&f, q, sizeof f);
        EncodeDate(f, p, w);
        break;
      }
      case 'L':
        p[0] = q[0] ? 'T' : 'F';
        if (w > 1) std::memset(p + 1, ' ', static_cast<std::size_t>(w - 1));
        break;
      case 'M': {
        int32_t v;
        std::memcpy(&v, q, 4);
        if (v == 0) {
          std::memset(p, ' ', static_cast<std::size_t>(w));
        } else {
          PutWholeText(v, p, w);
        }
        break;
      }
      default:
        std::memset(p, ' ', static_cast<std::size_t>(w));
        break;
    }
  }
}

void DecodeEncodedRow(const Layout& layout, const char* row, uint8_t* image) {
  image[0] = row[0] == '*' ? 1 : 0;
  for (const FieldSlot& s : layout.slots) {
    const char* p = row + s.row_offset;
    uint8_t* q = image + s.image_offset;
    const int w = s.def.width;
    switch (s.def.type) {
      case 'C': {
        // The text as it was, then the blanks EncodeRow padded it with.
        const int n = q[0] < w ? q[0] : w;
        std::memset(q + 1 + n, ' ', static_cast<std::size_t>(w - n));
        q[0] = static_cast<uint8_t>(w);
        break;
      }
      case 'N':
      case 'F':
      case 'M':
        if (s.def.type != 'M' && s.def.decimals > 0) {
          Real48 r;
          r.set(StoredNumber(p, w));
          std::memcpy(q, r.b, 6);
        } else if (w < 1 || p[0] == '*') {
          // A whole number too wide for its field was stored as "*"s, which
          // read as 0.
          std::memset(q, 0, 4);
        }
        break;
      case 'D':
        DecodeDate(p, w, q);
        break;
      case 'L':
        q[0] = q[0] ? 1 : 0;
        break;
      default:
        break;
    }
  }
}

void BlankImage(const Layout& layout, uint8_t* image) {
  std::memset(image, 0, static_cast<std::size_t>(layout.image_size));
  for (const FieldSlot& s : layout.slots) {
    uint8_t* q = image + s.image_offset;
    if (s.def.type == 'C') {
      q[0] = static_cast<uint8_t>(s.def.width);
      std::memset(q + 1, ' ', static_cast<std::size_t>(s.def.width));
    } else if (s.def.type == 'D') {
      DField f;
      f.set(CenturyOn() ? "  /  /    " : "  /  /  ");
      std::memcpy(q, &f, sizeof f);
    }
  }
}

}  // namespace dwx::dbf
