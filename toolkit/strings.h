// Text helpers of the toolkit. Texts are code page 437 bytes held in
// std::string; a counted string of the system holds at most 255 of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dwx {

constexpr std::size_t kMaxText = 255;

// Upper case: a-z, and the code page 437 letters 129 130 132 134 135 145 148
// 164 become 154 144 142 143 128 146 153 165. With the German country
// convention (COUNTRY=049) every 225 becomes "SS". The result is cut to 255.
std::string Upper(std::string_view s);
bool GermanCountry();  // COUNTRY is 049 (or 49)
// Upper(a) == Upper(b), without building either.
bool SameUpper(std::string_view a, std::string_view b);

std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string Trim(std::string_view s);  // both ends
std::string Space(int n);              // n blanks (none when n <= 0)

// Text to a whole number: blanks trimmed, a leading "+" dropped, "," and "$"
// removed, cut at the first blank and then at the first character that is not
// a digit or "-"; empty or unreadable gives 0. Val clamps to -32768..32767,
// LongVal to the 32-bit range.
int16_t Val(std::string_view s);
int32_t LongVal(std::string_view s);

// n right-aligned in `width` (wider numbers are not cut).
std::string Str(long n, int width = 0);
// x with `decimals` decimals (full stop) right-aligned in `width`.
std::string RealStr(double x, int width, int decimals);

// The text RealStr(x, 0, decimals) gives for x, made from t: x in fixed
// notation with the fewest digits that read back as x (what std::to_chars
// writes for x, fixed). Rounds half away from zero at `decimals` (0..30) on
// those digits. Writes at most t.size() + decimals + 3 characters to out,
// returns their count.
std::size_t RoundFixedText(std::string_view t, int decimals, char* out);

// s cut or blank-padded to exactly n characters.
std::string PadRight(std::string_view s, std::size_t n);
std::string PadLeft(std::string_view s, std::size_t n);

}  // namespace dwx
