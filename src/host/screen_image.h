// Pictures of the emulated display for the hosts: the 320x200 screen through the DAC, the
// 80x25 text screen drawn with the 8x16 font at 640x400, the text screen as UTF-8, and the
// scaling of a picture to a window. RGBA images are 4 bytes a pixel, red first, rows top to
// bottom without padding.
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

// The screen is shown at 4:3 whatever its pixel count: 320x200 and 640x400 alike fill a
// 320x240 logical area (pixels 1.2 times as tall as wide, as on a VGA monitor).
constexpr int LogicalWidth = 320;
constexpr int LogicalHeight = 240;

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

// Text mode: 640x400 pixels, each a text colour index 0-15 (foreground from the attribute's
// low nibble, background from bits 4-6, blink bit ignored). The cursor is drawn at the
// console's cell when `cursorLit`.
void RenderTextIndexed(const Vga& vga, const Console& console, bool cursorLit,
                       std::uint8_t* pixels);
// Whichever screen the display shows as RGBA, sized to fit: mode 13h through the DAC at
// 320x200, text mode at 640x400.
void RenderScreen(const Pc& pc, bool cursorLit, ScreenImage& image);

// A picture of the screen kept from one retrace to the next, for a host that redraws only what
// changed (the web page): its pixels and what they were made of.
using PaletteEntrySet = std::array<std::uint64_t, 4>; // bit n: entry n

struct ScreenPicture {
    int width = 0; // 0: nothing drawn yet
    int height = 0;
    bool graphics = false;
    std::vector<std::uint32_t> pixels; // RGBA, 4 bytes a pixel in memory order, red first
    std::vector<std::uint8_t> indices; // the palette index of each pixel
    // Graphics: each DAC entry's RGBA as drawn, and the entries each row uses.
    std::array<std::uint32_t, 256> colours{};
    std::vector<PaletteEntrySet> rowEntries;
    // Text: the cells drawn, and the lit cursor's row * 256 + column (0: dark).
    std::array<std::uint16_t, TextColumns * TextRows> text{};
    int cursor = 0;
};

// The pixels a change covers: its top left corner and its size, 0x0 when nothing changed.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One RGBA pixel as ScreenPicture keeps it.
std::uint32_t PackRgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// Brings `picture` up to the screen `pc` shows (the cursor lit when `cursorLit`) and gives the
// rectangle of its pixels that changed: all of them after a change of mode, none when the
// screen looks as drawn. On the graphics screen a pixel changes when its index does or the
// colour of its DAC entry does.
PixelRect UpdateScreenPicture(ScreenPicture& picture, const Pc& pc, bool cursorLit);

// The text screen as UTF-8: 25 lines of up to 80 characters, each ending in a line feed,
// trailing blanks removed. Character 0 shows as a blank, as on the screen.
std::string TextScreenDump(const Vga& vga);

// Scaling to a window, one axis at a time. Each window pixel covers an interval of source
// pixels; when the window is at least as large as the source an interval touches at most
// two source pixels, and a window pixel that straddles two takes both in proportion. At
// whole-number scales this is exactly nearest-neighbour; at others each source pixel keeps a
// sharp block with at most one mixed line at its edge, so all pixels come out the same size.
// Below the source size the nearest source pixel is taken.
constexpr std::uint16_t FullWeight = 256;

struct ScaleMap {
    std::vector<int> first;            // first source pixel of each window pixel
    std::vector<std::uint16_t> weight; // its share in 1/256 (FullWeight: the pixel alone)
    std::vector<int> last;             // last source pixel it takes (first or first + 1)
    bool whole = true;                 // every window pixel takes one source pixel alone
};

ScaleMap MakeScaleMap(int source, int window);

// Where the screen goes in an area of `width` x `height`: the largest 4:3 rectangle, centred
// (letterboxed or pillarboxed in the rest), at least 1x1.
struct DisplayRect {
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
};
DisplayRect FitDisplayRect(int width, int height);
// The window pixels [from, to] that take any of the source pixels [s0, s1]; from > to when
// none does.
void WindowRange(const ScaleMap& map, int s0, int s1, int& from, int& to);

// Mixes two pixels of a 32-bit format with 8-bit components, `weight`/256 of `a`; works for
// any order of the components, two of them at a time.
constexpr std::uint32_t BlendPixels(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t rest = FullWeight - weight;
    const std::uint32_t lowPair =
        (((a & 0x00FF00FFu) * weight + (b & 0x00FF00FFu) * rest) >> 8) & 0x00FF00FFu;
    const std::uint32_t highPair =
        (((a >> 8) & 0x00FF00FFu) * weight + ((b >> 8) & 0x00FF00FFu) * rest) & 0xFF00FF00u;
    return lowPair | highPair;
}
// BlendPixels over `count` pixels.
void BlendRow(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, int count,
              std::uint32_t weight);
