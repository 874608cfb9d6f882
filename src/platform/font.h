// The console's glyphs for all 256 codes of code page 437: 8x8 for the graphics screen,
// 8x16 for the text screen. Each row is one byte, bit 7 the leftmost pixel. Built from the
// system's VGA console font at build time.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<std::array<std::uint8_t, 8>, 256> Font8x8;
extern const std::array<std::array<std::uint8_t, 16>, 256> Font8x16;
