#include "dwxexport/values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "toolkit/cp437.h"

namespace dwx::exporter {
namespace {

// The UTF-8 form of every byte, made once from the toolkit's code page table.
struct Utf8Char {
  char bytes[4];
  uint8_t size;
};

const std::array<Utf8Char, 256>& Utf8Table() {
  static const std::array<Utf8Char, 256> table = [] {
    std::array<Utf8Char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      std::string s;
      AppendUtf8(s, b < 128 ? static_cast<char32_t>(b) : Cp437ToUnicode(static_cast<uint8_t>(b)));
      t[b].size = static_cast<uint8_t>(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) t[b].bytes[i] = s[i];
    }
    return t;
  }();
  return table;
}

// The stored characters without trailing blanks.
std::string_view TrimRight(const char* p, int width) {
  int n = width;
  while (n > 0 && p[n - 1] == ' ') --n;
  return {p, static_cast<std::size_t>(n)};
}

// The stored characters of a number without the blanks (or zero bytes, as
// some writers pad) around them, and without a leading "+".
std::string_view NumberText(const char* p, int width) {
  int b = 0, e = width;
  while (b < e && (p[b] == ' ' || p[b] == 0)) ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
  if (b < e && p[b] == '+' && e - b > 1 && p[b + 1] != '-') ++b;
  return {p + b, static_cast<std::size_t>(e - b)};
}

bool Digits(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// A decimal [-]digits[.digits] of at most 15 digits, the form of nearly
// every stored amount, read as the integer of its digits divided by the
// power of ten of its decimals: both are exact doubles, so the quotient is
// the nearest double to the decimal, as a full parse gives it. False for
// anything else (left to the full parse).
bool ShortDecimal(std::string_view t, double* x) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
  int64_t digits = 0;
  int count = 0, decimals = -1;  // decimals: -1 before the point
  for (; i < t.size(); ++i) {
    if (t[i] == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (t[i] < '0' || t[i] > '9' || ++count > 15) return false;
    digits = digits * 10 + (t[i] - '0');
    if (decimals >= 0) ++decimals;
  }
  if (count == 0) return false;
  const double q = static_cast<double>(digits) / kPowers[decimals > 0 ? decimals : 0];
  *x = t[0] == '-' ? -q : q;
  return true;
}

void StoredText(const char* p, int width, Value& v) {
  v.kind = Value::Kind::kText;
  v.bytes.clear();
  AppendCp437AsUtf8(v.bytes, TrimRight(p, width));
}

}  // namespace

void AppendCp437AsUtf8(std::string& out, std::string_view cp437) {
  const auto& table = Utf8Table();
  for (const char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 128) {
      out += c;
    } else {
      out.append(table[b].bytes, table[b].size);
    }
  }
}

void TextValue(const char* p, int width, Value& v) {
  StoredText(p, width, v);
}

void SetValue(const char* p, int width, Value& v) {
  v.kind = Value::Kind::kBlob;
  v.bytes.assign(p, static_cast<std::size_t>(width));
}

void NumberValue(const char* p, int width, int decimals, Value& v) {
  const std::string_view t = NumberText(p, width);
  if (t.empty()) {
    v.SetNull();
    return;
  }
  const char* end = t.data() + t.size();
  if (decimals == 0) {
    int64_t n = 0;
    const auto r = std::from_chars(t.data(), end, n);
    if (r.ec == std::errc() && r.ptr == end) {
      v.SetInteger(n);
      return;
    }
  } else {
    double x = 0.0;
    if (ShortDecimal(t, &x)) {
      v.kind = Value::Kind::kReal;
      v.real = x;
      return;
    }
    const auto r = std::from_chars(t.data(), end, x, std::chars_format::fixed);
    if (r.ec == std::errc() && r.ptr == end && std::isfinite(x)) {
      v.kind = Value::Kind::kReal;
      v.real = x;
      return;
    }
  }
  StoredText(p, width, v);
}

void DateValue(const char* p, int width, Value& v) {
  if (TrimRight(p, width).empty()) {
    v.SetNull();
    return;
  }
  if (width == 8 && Digits(p, 8)) {
    const int year = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
    const int month = (p[4] - '0') * 10 + (p[5] - '0');
    const int day = (p[6] - '0') * 10 + (p[7] - '0');
    // The Gregorian calendar's days of each month, year 0 a leap year.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month >= 1 && month <= 12 && day >= 1 &&
        day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
      v.kind = Value::Kind::kText;
      v.bytes.resize(10);
      char* q = v.bytes.data();
      std::memcpy(q, p, 4);
      q[4] = '-';
      std::memcpy(q + 5, p + 4, 2);
      q[7] = '-';
      std::memcpy(q + 8, p + 6, 2);
      return;
    }
  }
  StoredText(p, width, v);
}

void LogicalValue(const char* p, int width, Value& v) {
  switch (width > 0 ? p[0] : ' ') {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      v.SetInteger(1);
      return;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      v.SetInteger(0);
      return;
    case ' ':
    case '?':
      if (TrimRight(p, width).size() <= 1) {
        v.SetNull();
        return;
      }
      break;
    default:
      break;
  }
  StoredText(p, width, v);
}

std::string RealText(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

}  // namespace dwx::exporter
