// Indexed PNG pictures: screenshots carry the exact palette indices and the DAC palette, so a
// test can read the indices back.
#pragma once

#include "platform/pc.h"

#include <png.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;        // one index per pixel, rows top to bottom
    std::array<std::uint8_t, 768> palette{}; // 8-bit RGB per entry
};

// Writes an 8-bit indexed PNG, whole or not at all (an OutputFile); false when the file cannot
// be written, with "PATH: reason" in `error`.
bool WriteIndexedPng(const std::string& path, const IndexedImage& image, std::string& error);
bool WriteIndexedPng(const std::string& path, const IndexedImage& image);
// Writes a picture described for libpng's simplified API (`pixels` in its format, `colourMap`
// for a colour-mapped one, else nullptr) whole or not at all; false with "PATH: reason".
bool WriteSimplePng(const std::string& path, png_image& image, const void* pixels,
                    const void* colourMap, std::string& error);
// Reads an 8-bit indexed PNG written as above; false on any other kind of file.
bool ReadIndexedPng(const std::string& path, IndexedImage& image);
// The 320x200 screen as shown: the visible frame buffer and the DAC in 8-bit components.
IndexedImage GraphicsScreenImage(const Pc& pc);
