// Code page 437 and Unicode: the character the PC showed for every byte.
// Table and file texts stay code page 437 bytes; the screen and the programs
// that hand texts to the world outside translate them with these.
#pragma once

#include <cstdint>
#include <string>

namespace dwx {

// The glyph of byte `ch` on the PC's screen: 0 shows as a blank, 1..31 and
// 127 as the PC's pictures of the control codes, 128..255 as the letters,
// lines and signs of the code page (130 é, 132 ä, 225 ß, 201 ╔).
char32_t Cp437ToUnicode(uint8_t ch);
int UnicodeToCp437(char32_t u);  // -1 when the character has no code
void AppendUtf8(std::string& out, char32_t u);

}  // namespace dwx
