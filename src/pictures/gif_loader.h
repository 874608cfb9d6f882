// The picture loader: one GIF87a image, 320 pixels wide, with a global colour map, decoded
// straight into the frame buffer while the palette is black, then faded in red, green, blue.
#pragma once

#include "platform/pc.h"
#include "platform/runtime.h"

#include <array>
#include <cstdint>
#include <string_view>

struct LzwEntry {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::int16_t prefix = -2;
};

struct GifLoader {
    std::array<LzwEntry, 4096> lzwTable{};
    std::array<std::uint16_t, 4097> outputStack{};
    std::array<std::uint8_t, 256 * 3> targetPalette{};
    std::array<std::uint8_t, 256 * 3> colourMap{};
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
    ByteFile file;
};

void ShowPicture(Pc& pc, GifLoader& loader, std::string_view name);
