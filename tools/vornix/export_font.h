// The console's 8x16 glyphs as a TrueType font for the web edition: every lit pixel a square,
// so the browser draws the text in the reader's look while it stays text (selectable,
// searchable, read by screen readers).
#pragma once

#include <cstdint>
#include <vector>

// Font units per glyph pixel; a glyph is 8 x 16 pixels, the em 16 pixels high.
constexpr int FontUnitsPerPixel = 64;
constexpr int FontUnitsPerEm = 16 * FontUnitsPerPixel;
// The baseline lies under pixel row 12 of 16 (rows 12-15 hold the descenders).
constexpr int FontBaselineRow = 12;
constexpr const char* FontFamilyName = "VornixVga";

// The whole font file: glyph 0 empty, then one glyph for each code page 437 code, each mapped
// from the Unicode character the code stands for.
std::vector<std::uint8_t> VgaFontTrueType();
