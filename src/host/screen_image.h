// Pictures of the emulated display for the hosts: the 320x200 screen through the DAC, the
// 80x25 text screen drawn with the 8x16 font at 640x400, and the text screen as UTF-8.
// RGBA images are 4 bytes a pixel, red first, rows top to bottom without padding.
#pragma once

#include "platform/pc.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int TextCellWidth = 8;
constexpr int TextCellHeight = 16;
constexpr int TextImageWidth = TextColumns * TextCellWidth;    // 640
constexpr int TextImageHeight = TextRows * TextCellHeight;     // 400
constexpr int GraphicsPixels = GraphicsWidth * GraphicsHeight; // the visible 64,000 bytes
// The cursor is an underline on the cell's scan lines 13 and 14, as the BIOS sets it for
// 16-line characters.
constexpr int CursorFirstLine = 13;
constexpr int CursorLastLine = 14;
// The hardware cursor blinks on and off every 16 frames.
constexpr std::uint64_t CursorBlinkFrames = 16;

using Palette8 = std::array<std::uint8_t, 256 * 3>;

struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4
};

// True when the display shows the 320x200 screen (mode 13h); otherwise the text screen.
bool ShowsGraphics(const Vga& vga);
// Whether the text cursor is lit at retrace `frame` of the blink cycle.
constexpr bool CursorLitAt(std::uint64_t frame) {
    return (frame / CursorBlinkFrames) % 2 == 0;
}

// The DAC's 256 entries as 8-bit RGB.
Palette8 DacPalette8(const Vga& vga);
// The 16 text colours as 8-bit RGB, the rest of the 256 entries black.
Palette8 TextPalette8();

// Mode 13h: the visible frame buffer through the DAC into 320x200 RGBA.
void RenderGraphicsRgba(const Vga& vga, std::uint8_t* rgba);
// Text mode: 640x400 pixels, each a text colour index 0-15 (foreground from the attribute's
// low nibble, background from bits 4-6, blink bit ignored). The cursor is drawn at the
// console's cell when `cursorLit`.
void RenderTextIndexed(const Vga& vga, const Console& console, bool cursorLit,
                       std::uint8_t* pixels);
void RenderTextRgba(const Vga& vga, const Console& console, bool cursorLit, std::uint8_t* rgba);
// Whichever screen the display shows, sized to fit.
void RenderScreen(const Pc& pc, bool cursorLit, ScreenImage& image);

// The text screen as UTF-8: 25 lines of up to 80 characters, each ending in a line feed,
// trailing blanks removed. Character 0 shows as a blank, as on the screen.
std::string TextScreenDump(const Vga& vga);
