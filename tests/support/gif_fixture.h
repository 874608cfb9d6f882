// Pictures made in a test with giflib's encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifFixture {
    int width = 320;
    int height = 200;
    int bitsPerPixel = 8;
    bool globalMap = true;
    bool interlaced = false;
    std::vector<std::uint8_t> pixels;  // width * height indices
    std::vector<std::uint8_t> palette; // 3 bytes (8-bit) per entry, 2^bits entries
};

// Encodes the fixture as GIF87a bytes.
std::string EncodeGif87a(const GifFixture& fixture);
// A 320x200 8-bit picture with a recognisable pattern and a full palette.
GifFixture PatternPicture(std::uint32_t seed = 1);
