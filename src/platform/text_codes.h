// Code page 437, the character set of the console's font, and its Unicode names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The control codes of ASCII that the console, the text files and the keyboard give a meaning.
constexpr std::uint8_t AsciiBell = 7;
constexpr std::uint8_t AsciiBackspace = 8;
constexpr std::uint8_t AsciiTab = 9;
constexpr std::uint8_t AsciiLineFeed = 10;
constexpr std::uint8_t AsciiCarriageReturn = 13;
constexpr std::uint8_t AsciiEndOfFile = 26; // Ctrl-Z: ends a DOS text file
constexpr std::uint8_t AsciiEscape = 27;
constexpr std::uint8_t AsciiSpace = 32;
constexpr std::uint8_t AsciiDelete = 127;

char32_t Cp437ToUnicode(std::uint8_t code);
// The code page 437 byte for a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t c);
std::string Cp437ToUtf8(std::string_view bytes);
void AppendUtf8(std::string& out, char32_t c);
// Decodes the UTF-8 character at `pos` and moves `pos` past it. False, with `pos` unchanged,
// when the bytes there are no well-formed character (cut short, overlong, a surrogate half or
// past U+10FFFF).
bool DecodeUtf8Character(std::string_view text, std::size_t& pos, char32_t& c);
