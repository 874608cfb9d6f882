// The console: text output on the 80x25 text screen or, after GraphicsOutput, as 8x8 glyphs
// on the 320x200 screen (the area stays 80x25, only columns 1-40 show); key reading with
// break checking; busy waits counted on the clock.
#pragma once

#include "platform/pc.h"

#include <cstdint>
#include <string_view>

// Runs before the program's first step: text mode if the display is not in one, the text
// colour from the cell at the cursor, break checking on.
void ConsoleStartUp(Pc& pc);
// 80x25 colour text: cleared, cursor at 1,1, text colour as at start-up, output to text memory.
void ConsoleTextMode(Pc& pc);
// Called right after the switch to mode 13h: characters are drawn as glyphs from now on.
void ConsoleGraphicsOutput(Pc& pc);
void SetTextColour(Pc& pc, std::uint8_t colour);
void PlaceCursor(Pc& pc, int column, int row);
void ConsoleWrite(Pc& pc, std::string_view text);
void ConsoleWriteChar(Pc& pc, std::uint8_t character);
void ConsoleEndLine(Pc& pc);
bool ConsoleKeyWaiting(Pc& pc);
std::uint8_t ConsoleReadKey(Pc& pc);
// Busy wait of `ms` milliseconds; 0 returns at once.
void ConsoleWait(Pc& pc, std::uint16_t ms);
// Acts on a pending Ctrl-Break: empties the buffer, writes ^C and a line end, ends with 255.
void CheckBreak(Pc& pc);
