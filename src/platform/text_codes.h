// Code page 437, the character set of the console's font, and its Unicode names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

char32_t Cp437ToUnicode(std::uint8_t code);
// The code page 437 byte for a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t c);
std::string Cp437ToUtf8(std::string_view bytes);
void AppendUtf8(std::string& out, char32_t c);
