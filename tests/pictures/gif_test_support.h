// Pictures for the loader's tests and benchmark: GIF87a files made with giflib's encoder, giflib's
// own decode as the reference, and hand-packed rasters for inputs no encoder writes.
#pragma once

#include "platform/narrow.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct GifPicture {
    int width = 320;
    int height = 200;
    int left = 0;
    int top = 0;
    int bitsPerPixel = 8;
    bool interlace = false;
    bool gif89 = false;
    std::vector<std::uint8_t> pixels;  // rows in file order, width * height
    std::vector<std::uint8_t> palette; // 3 << bitsPerPixel bytes, 8-bit components
};

// Pixel patterns that give the encoder different work: noise fills the table fast and makes it
// clear often, bands give long strings, runs mix both.
enum class PixelPattern { Noise, Bands, Runs };

inline std::vector<std::uint8_t> MakePixels(PixelPattern pattern, int width, int height,
                                            int bitsPerPixel, std::uint32_t seed) {
    std::mt19937 random(seed);
    const unsigned colours = 1u << bitsPerPixel;
    std::vector<std::uint8_t> pixels(Narrow<std::size_t>(width) * height);
    unsigned runLeft = 0;
    unsigned runColour = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned value = 0;
            switch (pattern) {
            case PixelPattern::Noise:
                value = random() % colours;
                break;
            case PixelPattern::Bands:
                value = static_cast<unsigned>(x / 7 + y / 3) % colours;
                break;
            case PixelPattern::Runs:
                if (runLeft == 0) {
                    runLeft = 1 + random() % 40;
                    runColour = random() % colours;
                }
                --runLeft;
                value = runColour;
                break;
            }
            pixels[Narrow<std::size_t>(y) * width + x] = Narrow<std::uint8_t>(value);
        }
    }
    return pixels;
}

inline std::vector<std::uint8_t> MakePalette(int bitsPerPixel, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> palette(3u << bitsPerPixel);
    for (auto& c : palette) {
        c = Wrap8(random());
    }
    return palette;
}

inline int AppendToString(GifFileType* gif, const GifByteType* bytes, int count) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(bytes), Narrow<std::size_t>(count));
    return count;
}

// The picture as giflib's encoder writes it: screen 320x200, the picture's map as the global
// colour map, one image.
inline std::string EncodeGif(const GifPicture& picture) {
    std::string out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendToString, &error);
    if (gif == nullptr) {
        throw std::runtime_error("EGifOpen failed");
    }
    EGifSetGifVersion(gif, picture.gif89);
    std::vector<GifColorType> colours(1u << picture.bitsPerPixel);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {picture.palette[i * 3], picture.palette[i * 3 + 1],
                      picture.palette[i * 3 + 2]};
    }
    ColorMapObject* map = GifMakeMapObject(Narrow<int>(colours.size()), colours.data());
    bool ok = EGifPutScreenDesc(gif, 320, 200, picture.bitsPerPixel, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, picture.left, picture.top, picture.width, picture.height,
                               picture.interlace, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(Narrow<std::size_t>(picture.width));
    for (int y = 0; ok && y < picture.height; ++y) {
        std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width,
                    picture.width, row.begin());
        ok = EGifPutLine(gif, row.data(), picture.width) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) {
        throw std::runtime_error("giflib could not encode the picture");
    }
    return out;
}

struct MemoryReader {
    const std::string* bytes;
    std::size_t position;
};

inline int ReadFromMemory(GifFileType* gif, GifByteType* into, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t left = reader->bytes->size() - reader->position;
    const std::size_t n = std::min(left, Narrow<std::size_t>(count));
    std::memcpy(into, reader->bytes->data() + reader->position, n);
    reader->position += n;
    return Narrow<int>(n);
}

// giflib's decode of the first image (rows de-interlaced, as giflib returns them).
inline std::vector<std::uint8_t> DecodeWithGiflib(const std::string& bytes) {
    MemoryReader reader{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr) {
        throw std::runtime_error("DGifOpen failed");
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        DGifCloseFile(gif, &error);
        throw std::runtime_error("giflib could not decode the picture");
    }
    const SavedImage& image = gif->SavedImages[0];
    std::vector<std::uint8_t> raster(
        image.RasterBits, image.RasterBits + Narrow<std::size_t>(image.ImageDesc.Width) *
                                                 Narrow<std::size_t>(image.ImageDesc.Height));
    DGifCloseFile(gif, &error);
    return raster;
}

// Packs codes least significant bit first into sub-blocks of up to 255 bytes and the zero
// terminator. Code widths follow the loader's rule: bitsPerPixel + 1 after a clear, one more
// each time the next free code reaches a power of two, at most 12.
inline std::string PackRaster(int bitsPerPixel, const std::vector<int>& codes,
                              bool terminate = true) {
    const int clearCode = 1 << bitsPerPixel;
    int width = bitsPerPixel + 1;
    int nextFree = clearCode + 2;
    bool previous = false;
    std::vector<std::uint8_t> data;
    std::uint32_t accumulator = 0;
    int held = 0;
    for (const int code : codes) {
        accumulator |= static_cast<std::uint32_t>(code) << held;
        held += width;
        while (held >= 8) {
            data.push_back(LowByte(accumulator));
            accumulator >>= 8;
            held -= 8;
        }
        if (code == clearCode) {
            width = bitsPerPixel + 1;
            nextFree = clearCode + 2;
            previous = false;
            continue;
        }
        if (previous && nextFree < 4096) {
            ++nextFree;
            if (nextFree == (1 << width) && width < 12) {
                ++width;
            }
        }
        previous = true;
    }
    if (held > 0) {
        data.push_back(LowByte(accumulator));
    }
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - i);
        out.push_back(ByteChar(Narrow<std::uint8_t>(n)));
        out.append(reinterpret_cast<const char*>(data.data() + i), n);
    }
    if (terminate) {
        out.push_back('\0');
    }
    return out;
}

// A whole file around a hand-packed raster: 87a header, screen with a grey global map of
// 2^bitsPerPixel entries, one 320x200 image at 0,0, the raster bytes as given, the trailer.
inline std::string WrapRaster(int bitsPerPixel, const std::string& raster) {
    std::string out = "GIF87a";
    out += std::string("\x40\x01\xC8\x00", 4);
    out.push_back(ByteChar(Narrow<std::uint8_t>(0x80 | (bitsPerPixel - 1))));
    out += std::string("\0\0", 2);
    for (int i = 0; i < (1 << bitsPerPixel); ++i) {
        const char grey = ByteChar(Narrow<std::uint8_t>(i * 255 / ((1 << bitsPerPixel) - 1)));
        out += std::string(3, grey);
    }
    out += std::string(",\0\0\0\0\x40\x01\xC8\x00\x00", 10);
    out.push_back(ByteChar(Narrow<std::uint8_t>(bitsPerPixel)));
    out += raster;
    out.push_back(';');
    return out;
}
