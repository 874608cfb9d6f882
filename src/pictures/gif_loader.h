// The picture loader: one GIF87a image, 320 pixels wide, with a global colour map, decoded
// straight into the frame buffer while the palette is black, then faded in red, green, blue.
//
// It walks the file's blocks by the reader's rules (pictures/gif_blocks.h) and decodes each
// image's raster from the walk. The subset it reads, and where it departs from the published
// format:
//   - only the signature "GIF87a" is accepted;
//   - the LZW root size comes from the screen descriptor's bits per pixel, the raster's minimum
//     code size byte is ignored (a 2-colour picture, coded from 2 bits, does not decode right);
//   - the interlace bit is ignored: rows land in file order;
//   - width and height are not used: pixel k of the image lands at offset top * 320 + left + k
//     (modulo 65,536), so only 320-wide images come out as rows;
//   - a local colour map has the global map's size and is loaded only when a global map exists;
//   - palette entry 0 is never taken from a colour map.
#pragma once

#include "pictures/gif_blocks.h"
#include "platform/pc.h"
#include "platform/runtime.h"

#include <array>
#include <cstdint>
#include <string_view>

constexpr int LzwTableSize = 4096;
constexpr int LzwMaxCodeBits = 12;
constexpr std::int16_t LzwRootPrefix = -1;
constexpr std::int16_t LzwFreePrefix = -2;

struct LzwEntry {
    std::uint16_t first = 0;  // pixel that begins the entry's string
    std::uint16_t last = 0;   // pixel that ends it
    std::int16_t prefix = -2; // code of the string without its last pixel; -1 root, -2 free
};

struct GifLoader {
    std::array<LzwEntry, LzwTableSize> lzwTable{};
    std::array<std::uint16_t, LzwTableSize + 1> outputStack{};
    std::array<std::uint8_t, 256 * 3> targetPalette{}; // 6-bit components the fade-in ends on
    std::array<std::uint8_t, 256 * 3> colourMap{};     // 6-bit components of the map being loaded
    // bit reader
    std::uint32_t bitAccumulator = 0;
    std::uint8_t bitsHeld = 0;
    std::uint16_t blockBytesLeft = 0;
    // pixel position
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    // header
    std::uint8_t bitsPerPixel = 0;
    bool globalMap = false;
    // decoder
    std::uint8_t codeSize = 0;
    std::uint16_t clearCode = 0;
    std::uint16_t endCode = 0;
    std::uint16_t nextFreeCode = 0;
    std::uint16_t growthThreshold = 0;
    std::int16_t previousCode = -1;
    bool done = false;
    GifWalk walk; // where the walk over the file's blocks is
    ByteFile file;
};

// Shows the picture file `name` (at most 255 characters are used): loads it, then fades it in.
// Ends the program on a missing file, a wrong signature or a read past the end.
void ShowPicture(Pc& pc, GifLoader& loader, std::string_view name);

// The two halves of ShowPicture. LoadPicture reads the file, loads its colour map and decodes
// the raster into the frame buffer with the palette black, and closes the file; FadeInPicture
// fades the palette up to `targetPalette` over 192 retraces.
void LoadPicture(Pc& pc, GifLoader& loader, std::string_view name);
void FadeInPicture(Pc& pc, GifLoader& loader);
