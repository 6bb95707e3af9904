/*
 * Checks the string helpers against literal cases: text to number in 16 and 32 bits, upper-casing
 * of code page 437 text, and trimming, padding and number formatting. Upper also depends on the
 * COUNTRY variable, so its cases run in a fixed order inside a HostEnv that changes COUNTRY
 * between them. The other tests set up no environment.
 */
#include "toolkit/strings.h"

#include <gtest/gtest.h>

#include "test_support/host_env.h"

namespace dwx {
namespace {

// Both functions stop at the first character that cannot continue the number, so "12-3" gives 12,
// and they clamp instead of wrapping: "40000" is 32767 from Val but 40000 from LongVal.
TEST(StringsTest, ValAndLongVal) {
  struct Case {
    const char* text;
    int16_t val;
    int32_t long_val;
  } cases[] = {
      {" +1,234$ ", 1234, 1234},
      {"12-3", 12, 12},
      {"40000", 32767, 40000},
      {"-40000", -32768, -40000},
      {"", 0, 0},
      {"   ", 0, 0},
      {"abc", 0, 0},
      {"-", 0, 0},
      {"-17", -17, -17},
      {"12 34", 12, 12},
      {"$5,000,000", 32767, 5000000},
      {"99999999999", 32767, 2147483647},
      {"7a", 7, 7},
      {"0042", 42, 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Val(c.text), c.val) << '"' << c.text << '"';
    EXPECT_EQ(LongVal(c.text), c.long_val) << '"' << c.text << '"';
  }
}

TEST(StringsTest, UpperWithCodePage437AndTheGermanRule) {
  test::HostEnv env({{"COUNTRY", std::nullopt}});
  EXPECT_EQ(Upper("abc xyz 09"), "ABC XYZ 09");
  EXPECT_EQ(Upper("\x81\x82\x84\x86\x87\x91\x94\xa4"), "\x9a\x90\x8e\x8f\x80\x92\x99\xa5");
  EXPECT_EQ(Upper("Stra\xe1"
                  "e"),
            "STRA\xe1"
            "E");
  env.Set("COUNTRY", "049");
  EXPECT_EQ(Upper("Stra\xe1"
                  "e"),
            "STRASSE");
  // COUNTRY is still 049 here, so each \xe1 doubles to SS and 200 of them would make 400
  // characters.
  EXPECT_EQ(Upper(std::string(200, '\xe1')).size(), 255u);  // cut to a counted string
  env.Set("COUNTRY", "049,850,C:\\DOS\\COUNTRY.SYS");       // as written in CONFIG.SYS
  EXPECT_EQ(Upper("\xe1"), "SS");
  env.Set("COUNTRY", "001");
  EXPECT_EQ(Upper("\xe1"), "\xe1");
}

TEST(StringsTest, TrimsPaddingAndNumbers) {
  EXPECT_EQ(LTrim("  a b  "), "a b  ");
  EXPECT_EQ(RTrim("  a b  "), "  a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Space(3), "   ");
  EXPECT_EQ(Space(-1), "");
  EXPECT_EQ(Str(42, 5), "   42");
  EXPECT_EQ(Str(-42), "-42");
  EXPECT_EQ(Str(123456, 3), "123456");
  EXPECT_EQ(RealStr(1234.565, 9, 2), "  1234.57");
  EXPECT_EQ(RealStr(-0.001, 6, 2), "  0.00");
  EXPECT_EQ(RealStr(2.5, 0, 0), "3");
  // The double nearest 1.005 lies just below it, so rounding the binary value would give 1.00;
  // 1.01 needs rounding by the decimal digits.
  EXPECT_EQ(RealStr(1.005, 0, 2), "1.01");
  EXPECT_EQ(RealStr(-9.995, 0, 2), "-10.00");
  EXPECT_EQ(RealStr(0.5, 0, 3), "0.500");
  EXPECT_EQ(PadRight("abc", 5), "abc  ");
  EXPECT_EQ(PadRight("abcdef", 3), "abc");
  EXPECT_EQ(PadLeft("7", 3), "  7");
}

}  // namespace
}  // namespace dwx
