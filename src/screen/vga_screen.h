// The program's direct access to the VGA: DAC entries through ports 3C7h/3C8h/3C9h, pixels in
// the frame buffer at A000h, the retrace wait on port 3DAh.
#pragma once

#include "platform/pc.h"

#include <cstdint>

// The ports and the retrace bit are the bus's own names (platform/pc.h).

void SetPaletteEntry(Pc& pc, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                     std::uint8_t blue);
void GetPaletteEntry(Pc& pc, std::uint8_t index, std::uint8_t& red, std::uint8_t& green,
                     std::uint8_t& blue);
// Stores at A000h:(320 y + x), the offset taken modulo 65,536 (no clipping).
void PutPixel(Pc& pc, std::uint16_t x, std::uint16_t y, std::uint8_t colour);
// Offsets 0000h..FFFEh; FFFFh is left alone.
void FillScreen(Pc& pc, std::uint8_t colour);
// Returns at the start of the next vertical retrace (a retrace under way is let run out).
void WaitVerticalRetrace(Pc& pc);
// The frame buffer at segment A000h.
std::uint8_t* VideoSegment(Pc& pc);
