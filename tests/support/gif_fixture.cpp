/*
 * Encodes a GifFixture into a string with giflib, and makes a repeatable picture to encode. giflib
 * hands its output piece by piece to Collect, which appends it to the string passed to EGifOpen.
 * The calls must keep the order of the format: version, screen, image, rows, close. A refusal by
 * giflib is thrown as a runtime_error.
 */
#include "support/gif_fixture.h"

#include "platform/narrow.h"

#include <gif_lib.h>

#include <stdexcept>

namespace {

int Collect(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::string*>(gif->UserData);
    out->append(reinterpret_cast<const char*>(data), Narrow<std::size_t>(length));
    // giflib takes any other count than length for a failed write.
    return length;
}

} // namespace

std::string EncodeGif87a(const GifFixture& f) {
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, Collect, &error);
    if (gif == nullptr) {
        throw std::runtime_error("EGifOpen failed");
    }
    // Must come before the screen descriptor, since the signature is written along with it.
    EGifSetGifVersion(gif, false);
    const int entries = 1 << f.bitsPerPixel;
    std::vector<GifColorType> colours(Narrow<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const std::size_t at = Narrow<std::size_t>(i) * 3;
        // A palette that is too short leaves the remaining colours black; an entry with only one
        // or two of its bytes counts as absent.
        if (at + 2 < f.palette.size()) {
            colours[i] = {f.palette[at], f.palette[at + 1], f.palette[at + 2]};
        }
    }
    ColorMapObject* map = GifMakeMapObject(entries, colours.data());
    if (EGifPutScreenDesc(gif, f.width, f.height, f.bitsPerPixel, 0, f.globalMap ? map : nullptr) ==
            GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, f.width, f.height, f.interlaced, nullptr) == GIF_ERROR) {
        GifFreeMapObject(map);
        EGifCloseFile(gif, &error);
        throw std::runtime_error("giflib refused the descriptors");
    }
    std::vector<GifPixelType> row(Narrow<std::size_t>(f.width));
    // giflib takes rows in the order they are stored: interlaced files in pass order.
    std::vector<int> order;
    if (f.interlaced) {
        // With 10 rows the four passes give 0 8, then 4, then 2 6, then 1 3 5 7 9, so each row is
        // stored once.
        const int starts[] = {0, 4, 2, 1};
        const int steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = starts[pass]; y < f.height; y += steps[pass]) {
                order.push_back(y);
            }
        }
    } else {
        for (int y = 0; y < f.height; ++y) {
            order.push_back(y);
        }
    }
    for (int y : order) {
        for (int x = 0; x < f.width; ++x) {
            // EGifPutLine wants a row it may write to, and the fixture is const, so each row is
            // copied.
            row[x] = f.pixels[Narrow<std::size_t>(y) * f.width + x];
        }
        if (EGifPutLine(gif, row.data(), f.width) == GIF_ERROR) {
            throw std::runtime_error("EGifPutLine failed");
        }
    }
    // Closing writes the end of the file, so bytes is complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

GifFixture PatternPicture(std::uint32_t seed) {
    GifFixture f;
    f.pixels.resize(Narrow<std::size_t>(f.width) * f.height);
    f.palette.resize(768);
    for (int i = 0; i < 256; ++i) {
        f.palette[i * 3] = Narrow<std::uint8_t>(i);
        f.palette[i * 3 + 1] = Narrow<std::uint8_t>(255 - i);
        f.palette[i * 3 + 2] = LowByte(i * 7);
    }
    std::uint32_t s = seed;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            // The unsigned product wraps, so a seed gives the same picture on every machine. About
            // one pixel in 16 has its top four bits zero and becomes noise; the pixel at 100, 50
            // is otherwise 6 + 5 = 11.
            s = s * 1103515245u + 12345u;
            // Runs of equal pixels with noise, so the LZW table grows and resets.
            const int base = (x / 16 + y / 10) % 256;
            f.pixels[Narrow<std::size_t>(y) * f.width + x] =
                Narrow<std::uint8_t>(((s >> 28) == 0) ? (s >> 16) & 255 : base);
        }
    }
    return f;
}
