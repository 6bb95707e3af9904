// Number texts read and written the short way (the numbers of a stored row:
// plain texts parsed directly, the 12 digits of a real turned into its text
// without a second conversion; Val reading its text in one pass), against the
// plain conversions they stand in for: the library's text-to-double, the
// 6-byte real made through frexp, the real's text made from its 12
// significant digits read back as a double, Val on the text cleaned step by
// step.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "toolkit/dbf_format.h"
#include "toolkit/record.h"
#include "toolkit/strings.h"

namespace dwx {
namespace {

// --- the plain conversions -------------------------------------------------

double PlainStoredNumber(const char* p, int width) {
  // Blanks and zero bytes are trimmed at both ends, then one plus sign is dropped because
  // from_chars does not accept it: "+7" gives 7. A field with nothing left, or a lone "+", is 0.
  int b = 0, e = width;
  while (b < e && (p[b] == ' ' || p[b] == 0)) ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == 0)) --e;
  if (b < e && p[b] == '+') ++b;
  if (b >= e) return 0.0;
  double v = 0.0;
  // Reads the longest valid start and ignores the rest, since r.ptr is not checked: "12 34" gives
  // 12, "1.2.3" gives 1.2, and "1e5" gives 1 because the fixed format takes no exponent. A text
  // with no number at its start, such as "abc", gives 0.
  auto r = std::from_chars(p + b, p + e, v, std::chars_format::fixed);
  if (r.ec != std::errc() || !std::isfinite(v)) return 0.0;
  return v;
}

Real48 PlainReal48(double x) {
  Real48 out;
  // Negative zero compares equal to zero, so it leaves here without a sign, as NaN does.
  if (x == 0.0 || std::isnan(x)) return out;
  bool negative = x < 0;
  double a = std::fabs(x);
  int exp2 = 0;
  double m = std::frexp(a, &exp2);
  // frexp returns m from 0.5 up to 1, while a real has its leading 1 before the point, so the
  // fraction is doubled and the exponent lowered by one. For 1.0, m is 0.5 and exp2 is 1, which
  // gives exponent byte 129 and fraction 0.
  int e = exp2 - 1 + 129;
  uint64_t frac = 0;
  // Too large a value becomes the largest real of its sign. Infinity is asked for by itself
  // because frexp leaves its exponent unspecified.
  if (std::isinf(a) || e > 255) {
    e = 255;
    frac = (uint64_t{1} << 39) - 1;
  } else {
    double f = (2.0 * m - 1.0) * static_cast<double>(uint64_t{1} << 39);
    frac = static_cast<uint64_t>(std::llround(f));
    // Rounding can fill all 39 bits and carry into bit 39, which belongs to the sign. The value is
    // then the next power of two: the double just below 2.0 starts with exponent 129 and ends as
    // 130 with fraction 0, which is 2.0.
    if (frac >> 39) {
      frac = 0;
      ++e;
      if (e > 255) {
        e = 255;
        frac = (uint64_t{1} << 39) - 1;
      }
    }
  }
  // Tested after the carry, which may still lift a value into the range. What remains below
  // 2^-128, about 2.94e-39, becomes zero, as exponent byte 0 is kept for zero.
  if (e < 1) return out;
  if (negative) frac |= uint64_t{1} << 39;
  out.b[0] = static_cast<uint8_t>(e);
  // The fraction is stored low byte first, which puts the sign in the top bit of the last byte.
  for (int i = 1; i <= 5; ++i) {
    out.b[i] = static_cast<uint8_t>(frac & 0xFF);
    frac >>= 8;
  }
  return out;
}

// x rounded half away from zero at `decimals` on its shortest fixed text.
std::string PlainFixed(double x, int decimals) {
  // Rounding works on the decimal text because the double may lie just under the half it stands
  // for. 1.005 is stored slightly low, yet its shortest text is "1.005", so two decimals give
  // 1.01. The buffer has room for the longest fixed text of a double, over 300 characters.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string t(buf, r.ptr);
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.erase(0, 1);
  std::size_t dot = t.find('.');
  std::string whole = dot == std::string::npos ? t : t.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : t.substr(dot + 1);
  // The first dropped digit alone decides. As the sign is already off, rounding up means away from
  // zero.
  bool up = frac.size() > static_cast<std::size_t>(decimals) &&
            frac[static_cast<std::size_t>(decimals)] >= '5';
  frac.resize(static_cast<std::size_t>(decimals), '0');
  std::string digits = whole + frac;
  if (up) {
    // The carry runs left through the nines. For 9.995 at two decimals, "999" turns into "000", no
    // digit is left to raise, and a leading 1 makes "1000", hence "10.00".
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
      digits[static_cast<std::size_t>(i)] = '0';
    if (i < 0) {
      digits.insert(0, "1");
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  // Taken after the carry, which may have added a digit to the whole part.
  std::size_t whole_len = digits.size() - static_cast<std::size_t>(decimals);
  std::string out = digits.substr(0, whole_len);
  if (decimals > 0) out += "." + digits.substr(whole_len);
  // The minus returns only if a digit other than 0 is left: -0.004 at two decimals is "0.00".
  if (negative && out.find_first_not_of("0.") != std::string::npos) out.insert(0, "-");
  return out;
}

// The stored text of a real: its 12 significant digits read back as a
// double, that rounded at `decimals`, right-aligned or all "*".
std::string PlainRealField(double x, int decimals, int width) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 12);
  double v = x;
  std::from_chars(buf, r.ptr, v, std::chars_format::general);
  const std::string t = PlainFixed(v, decimals);
  // A number that does not fit is not cut: 123456.78 needs nine characters, so a width of 8 gets
  // eight stars.
  if (static_cast<int>(t.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - t.size(), ' ') + t;
}

// --- one N field, encoded and decoded ---------------------------------------

struct NumberField {
  explicit NumberField(int width, int decimals)
      : layout(dbf::MakeLayout({{"AMOUNT", 'N', width, decimals}})),
        row(static_cast<std::size_t>(layout.row_length), ' '),
        image(static_cast<std::size_t>(layout.image_size), 0) {}

  // The field's image after decoding `text` (blank padded to the width).
  std::vector<uint8_t> Decode(const std::string& text) {
    // The resize also cuts a text longer than the field, so test texts must fit the width. The
    // copy starts at offset 1, behind the deletion flag, and the returned image leaves that flag
    // out too.
    std::string padded = text;
    padded.resize(static_cast<std::size_t>(layout.slots[0].def.width), ' ');
    std::memcpy(row.data() + 1, padded.data(), padded.size());
    dbf::DecodeRow(layout, row.data(), image.data());
    return {image.begin() + 1, image.end()};
  }

  std::string Encode(const Real48& r) {
    // Six bytes are the image of a field with decimals. One without decimals holds a four-byte
    // whole number, so Encode is for the former only.
    std::memcpy(image.data() + 1, r.b, 6);
    dbf::EncodeRow(layout, image.data(), row.data());
    return row.substr(1);
  }

  // Must stay the first member: members are initialized in the order of declaration, and row and
  // image take their sizes from it.
  dbf::Layout layout;
  std::string row;
  std::vector<uint8_t> image;
};

// Comparing bytes instead of values shows a difference in any bit, such as the sign of a zero.
std::vector<uint8_t> Bytes(const Real48& r) {
  return {r.b, r.b + 6};
}

std::vector<uint8_t> Bytes(int32_t v) {
  std::vector<uint8_t> out(4);
  std::memcpy(out.data(), &v, 4);
  return out;
}

// Halves go away from zero: "12.5" is 13 and "-12.50" is -13. The limits are tested before the
// cast, because casting a double outside the range of int32_t is undefined; "9999999999" becomes
// INT32_MAX.
int32_t PlainWhole(double v) {
  v = std::round(v);
  if (v > 2147483647.0) return INT32_MAX;
  if (v < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Texts that take the short way and texts that do not.
const char* const kTexts[] = {
    "",
    "0",
    "-0",
    "12",
    "-12",
    "12.5",
    "-12.50",
    "0.1",
    "0.3",
    "1234567.89",
    "999999999999999",
    "99999999999999.9",
    "1000000000000000",
    "12345678901234567",
    "0.000000000000001",
    "12.",
    ".5",
    "-.5",
    "-",
    "+7",
    "1.2.3",
    "12 34",
    "1e5",
    "abc",
    "7a",
    "--1",
    "0x10",
    "2147483647",
    "2147483648",
    "-2147483649",
    "00012.3400",
    "  42",
    "4 2",
    " -0.5",
    "- 5",
    "1 .5",
    "-.",
    "12.3.",
    "12.-3",
    "  -7  ",
    "123456789012345",
    "12345678901234.5",
    "123456789012345.5",
    "9999999999",
    "-9999999999",
};

TEST(NumberTextsTest, StoredTextsDecodeAsTheLibraryReadsThem) {
  for (int decimals : {0, 2, 4}) {
    // A width of 20 holds the longest of the texts, which has 17 characters, so none is cut.
    NumberField field(20, decimals);
    for (const char* text : kTexts) {
      const double v = PlainStoredNumber(text, static_cast<int>(std::strlen(text)));
      const auto want = decimals > 0 ? Bytes(PlainReal48(v)) : Bytes(PlainWhole(v));
      EXPECT_EQ(field.Decode(text), want) << '"' << text << "\" decimals " << decimals;
    }
  }
  // Every amount of cents up to 30,000.00 either side, as a field holds it.
  NumberField cents(12, 2);
  // Steps of 7 share no factor with 100, so the walk still passes through each pair of cent
  // digits.
  for (long c = -3000000; c <= 3000000; c += 7) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%02ld", c / 100, std::labs(c % 100));
    // Division drops the sign when the whole part is 0. For -3 the first call writes "0.03" and
    // this one "-0.03"; for -703 the first call already gives "-7.03".
    if (c < 0 && c > -100) std::snprintf(text, sizeof text, "-0.%02ld", -c);
    const double v = PlainStoredNumber(text, static_cast<int>(std::strlen(text)));
    ASSERT_EQ(cents.Decode(text), Bytes(PlainReal48(v))) << text;
  }
}

TEST(NumberTextsTest, RealsAreMadeAsFromTheirDouble) {
  // Both zeros, the smallest and very large doubles, values around the largest real (1.7e38 fits,
  // 1.8e38 does not), doubles next to a power of two, the infinities and NaN.
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.1,
                           1e-300,
                           5e-324,
                           1e300,
                           1e308,
                           1.7e38,
                           1.8e38,
                           2.9e-39,
                           2.8e-39,
                           123.456,
                           -0.005,
                           1.0 / 3,
                           2.0 / 3,
                           1e15,
                           std::nextafter(1.0, 2.0),
                           std::nextafter(2.0, 1.0),
                           HUGE_VAL,
                           -HUGE_VAL,
                           std::nan("")};
  for (const double x : values) {
    Real48 r;
    r.set(x);
    EXPECT_EQ(Bytes(r), Bytes(PlainReal48(x))) << x;
  }
  // The seed is fixed, so a failing value comes up again on the next run.
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 200000; ++i) {
    // Random bits reach any kind of double, NaN and subnormals included. About one in eight has an
    // exponent a real can hold; the others test the zero and the largest value.
    uint64_t bits = random();
    double x = 0;
    std::memcpy(&x, &bits, sizeof x);
    Real48 r;
    r.set(x);
    ASSERT_EQ(Bytes(r), Bytes(PlainReal48(x))) << x;
  }
}

// A real's value: (-1)^sign * (1 + fraction / 2^39) * 2^(exponent - 129),
// 0 for an exponent byte of 0, for every exponent byte.
TEST(NumberTextsTest, RealsReadAsTheirFields) {
  std::mt19937_64 random(48);
  for (int exponent = 0; exponent <= 255; ++exponent) {
    for (int i = 0; i < 2000; ++i) {
      Real48 r;
      for (uint8_t& byte : r.b) byte = static_cast<uint8_t>(random());
      // Rounds 0 and 1 take the smallest fraction with a plus sign, rounds 2 and 3 the largest
      // with a minus sign, as the sign is the top bit of the last byte.
      if (i < 4) std::memset(r.b + 1, i < 2 ? 0 : 0xFF, 5);  // the fractions at the ends
      r.b[0] = static_cast<uint8_t>(exponent);
      uint64_t fraction = 0;
      // Puts the bytes together from the last to the first, the reverse of the loop in
      // PlainReal48. Bit 39 is read as the sign before the mask removes it.
      for (int k = 5; k >= 1; --k) fraction = (fraction << 8) | r.b[k];
      const bool negative = (fraction >> 39) != 0;
      fraction &= (uint64_t{1} << 39) - 1;
      double want = 0.0;
      if (exponent != 0) {
        // The leading 1 and 39 fraction bits fit the 53 bits of a double, so the comparison can be
        // exact. Exponent 130 with fraction 2^38 is 1.5 * 2 = 3.
        want =
            std::ldexp(1.0 + static_cast<double>(fraction) / std::ldexp(1.0, 39), exponent - 129);
        if (negative) want = -want;
      }
      ASSERT_EQ(r.get(), want) << exponent << " " << fraction;
      // With exponent byte 0 the value is 0 whatever the other bytes hold, so those bytes cannot
      // come back from it.
      if (exponent != 0) {
        Real48 back;
        back.set(r.get());
        ASSERT_EQ(Bytes(back), Bytes(r)) << exponent << " " << fraction;
      }
    }
  }
}

TEST(NumberTextsTest, RealsAreWrittenFromTheirTwelveDigits) {
  std::vector<double> values = {0.0,    0.005,   0.015,       0.025,         1.005,
                                2.675,  12.345,  -12.345,     -0.004,        -0.005,
                                99.995, 999.995, 9999999.995, 123456789.125, 99999999999999.5,
                                1e14,   1e15,    1e20,        1.5e-7,        0.5,
                                -0.5,   1e-39,   1.7e38,      0.1 + 0.2,     1.0 / 3};
  std::mt19937_64 random(1220);
  for (int i = 0; i < 100000; ++i) {  // any real, from its six bytes
    Real48 r;
    for (uint8_t& byte : r.b) byte = static_cast<uint8_t>(random());
    values.push_back(r.get());
  }
  for (long c = -1000000; c <= 1000000; c += 7) values.push_back(static_cast<double>(c) / 100);
  std::uniform_real_distribution<double> amounts(-1e6, 1e6);
  for (int i = 0; i < 100000; ++i) values.push_back(amounts(random));
  // A 13th digit of exactly 5 (halves to even when cut to 12 digits), and
  // the carries of a cut into a new power of ten, at every size.
  for (double whole = 1; whole < 1e14; whole *= 10) {
    // Eighths are exact in binary, so their final 5 is a true half. 1234567890.125 has 13 digits
    // and is cut to 1234567890.12, while 1234567890.375 goes up to 1234567890.38.
    for (double eighths = 0; eighths < 8; ++eighths) {
      for (const double at : {whole, whole * 1.23456789, whole * 9.87654321}) {
        values.push_back(std::floor(at) + eighths / 8);
        values.push_back(-(std::floor(at) + eighths / 8));
      }
    }
    for (const double near : {whole, whole * 10}) {
      values.push_back(std::nextafter(near, 0.0));
      values.push_back(std::nextafter(near, 1e300));
      values.push_back(near - near * 5e-13);
      values.push_back(near - near * 4e-13);
    }
  }
  for (const double x : {1e-4, 1e-5, 1.00000000000e-4, 9.999999999995e-5, 99999999999.95,
                         999999999999.5, 100000000000.5, 100000000001.5, 1234567890.125,
                         1234567890.375, 12345678901.25, 99999999999999.0})
    values.push_back(x);
  // The narrow fields bring out the stars for large values, and 30 decimals ask for far more
  // digits than the 12 there are, so the rest must be zeros.
  for (const auto& [width, decimals] : {std::pair{12, 2}, {10, 1}, {20, 4}, {8, 2}, {40, 30}}) {
    NumberField field(width, decimals);
    for (const double x : values) {
      Real48 r;
      r.set(x);
      // The expected text is made from the value read back, since storing x in a real already
      // rounds it to 40 significant bits.
      const double stored = r.get();
      ASSERT_EQ(field.Encode(r), PlainRealField(stored, decimals, width))
          << stored << " width " << width << " decimals " << decimals;
    }
  }
}

TEST(NumberTextsTest, RealStrRoundsHalfAwayFromZeroOnTheShortestText) {
  const double values[] = {0.0,   1.005, -1.005, 2.5,  -2.5,       0.049,    -0.004,
                           9.995, 99.5,  1e21,   1e-7, 123456.789, -999.9999};
  for (const double x : values)
    for (int decimals : {0, 1, 2, 3, 30})
      EXPECT_EQ(RealStr(x, 0, decimals), PlainFixed(x, decimals)) << x << " " << decimals;
  // The width pads on the left, and a value rounded to zero shows no minus. The width of 0 used
  // above adds no blanks.
  EXPECT_EQ(RealStr(-0.004, 8, 2), "    0.00");
  EXPECT_EQ(RealStr(9.995, 0, 2), "10.00");
}

// Val's reading: the text trimmed, "+" dropped, "," and "$" removed, cut at
// the first blank and then at the first character that is neither a digit
// nor "-", then a "-" and digits.
long long PlainReadWhole(const std::string& s, long long lo, long long hi) {
  // The order of the steps shows in the result. A plus is dropped only at the very start, before
  // "$" is removed, so "+$7" is 7 while "$+7" keeps its plus and reads as 0.
  std::size_t b = s.find_first_not_of(' ');
  std::string t = b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(' ') - b + 1);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  std::string u;
  for (char c : t)
    if (c != ',' && c != '$') u += c;
  std::size_t blank = u.find(' ');
  if (blank != std::string::npos) u.resize(blank);
  std::size_t i = 0;
  while (i < u.size() && ((u[i] >= '0' && u[i] <= '9') || u[i] == '-')) ++i;
  // A minus further on survives this cut but ends the digits below: "7-0" is 7, and "--7" has no
  // digit after its first minus and is 0.
  u.resize(i);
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
    // Further digits are skipped once v has reached 10^12, so a long text cannot overflow. Such a
    // v is already outside both ranges in use, and the clamp still gives the right limit.
    if (v < 1000000000000LL) v = v * 10 + (u[p] - '0');
  }
  if (!any) return 0;
  if (negative) v = -v;
  return std::clamp(v, lo, hi);
}

TEST(NumberTextsTest, ValReadsEveryShortTextAsTheCleanedText) {
  // Every text of up to five of these characters.
  const std::string alphabet = " +-,$07a\t";
  std::vector<std::string> texts = {""};
  // Each round appends every character to the texts of the previous length only, as from and to
  // are fixed before the list grows. Nine characters give 66,430 texts with the empty one.
  for (std::size_t from = 0, length = 1; length <= 5; ++length) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  // Longer texts for what five characters cannot reach: the digit limit, a value one below the
  // range of each function, and several separators in one number.
  for (const char* long_text : {"99999999999999999", "-2147483649", "  $1,234,567  ", "+-32769"})
    texts.push_back(long_text);
  for (const std::string& t : texts) {
    ASSERT_EQ(Val(t), PlainReadWhole(t, -32768, 32767)) << '"' << t << '"';
    ASSERT_EQ(LongVal(t), PlainReadWhole(t, INT32_MIN, INT32_MAX)) << '"' << t << '"';
  }
}

}  // namespace
}  // namespace dwx
