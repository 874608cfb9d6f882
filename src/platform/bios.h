// The BIOS services the program calls, carried out on the emulated devices.
//   int 10h fn 00h  set video mode (3: 80x25 text, 13h: 320x200x256), clears the screen
//   int 10h fn 09h  write character and attribute at the cursor (graphics: 8x8 glyph)
//   int 10h fn 06h  scroll up (used by the console on a line feed at row 25)
//   int 10h fn 10h/12h  set a block of DAC colour registers
//   int 16h fn 00h/01h  read key / key available
//   int 16h fn 03h/05h  set typematic delay and rate
#pragma once

#include "platform/pc.h"

#include <cstdint>

void BiosSetVideoMode(Pc& pc, std::uint8_t mode);
// Column and row are 0-based cells. In graphics mode set glyph pixels take `attr`, the cell's
// other pixels 0; cells right of column 40 are not shown and not drawn.
void BiosWriteCharacter(Pc& pc, int column, int row, std::uint8_t character, std::uint8_t attr);
// Scrolls the whole 80x25 area up one row, the new bottom row blank.
void BiosScrollUp(Pc& pc, std::uint8_t blankAttr);
// Loads `count` DAC entries from `first` out of a table of 3 bytes (6-bit components) each.
void BiosSetDacBlock(Pc& pc, std::uint8_t first, int count, const std::uint8_t* table);
void BiosSetTypematic(Pc& pc, std::uint8_t delayCode, std::uint8_t rateCode);
// The bell of the BIOS's teletype output (character 7): the speaker at count 1331 (about
// 896 Hz) for 31/64 s, the values the IBM PC/AT BIOS listing gives its BEEP for a bell; the
// BIOS waits while it sounds.
constexpr std::uint16_t BellCount = 1331;
constexpr Ticks BellTicks = DotClockHz * 31 / 64;
void BiosBell(Pc& pc);
bool BiosKeyAvailable(Pc& pc);
// Waits (on the clock) until a key is in the buffer and takes it.
KeyWord BiosReadKey(Pc& pc);

// The default colours of the 16 text attributes, 6-bit RGB.
extern const std::array<std::array<std::uint8_t, 3>, 16> TextModeColours;
