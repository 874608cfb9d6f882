// The GIF87a block structure, walked one piece at a time: the signature, the screen descriptor,
// the global colour map, then introducers, each starting an image (descriptor, local colour map,
// minimum code size, raster data sub-blocks) or an extension, until the trailer.
//
// One walk serves the picture loader and vornix check. The loader walks by the reader's rules
// (see gif_loader.h): it passes over every byte that is not an image introducer or the trailer,
// sizes a local map by the global one and lets its decoder take the raster. The checker walks by
// the format's rules, as the blocks are laid out, to find where the reader's rules lead astray.
//
// The walk reads through a source, which gives the next byte and its offset and decides what a
// read past the end does (the loader's run-time ends the program; the checker's ends its walk),
// and tells a visitor each piece it has read. `walk.piece` says what was being read when a read
// ran out.
#pragma once

#include "platform/narrow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::string_view GifSignature = "GIF87a";
constexpr std::uint8_t GifImageIntroducer = 0x2C;     // ','
constexpr std::uint8_t GifExtensionIntroducer = 0x21; // '!'
constexpr std::uint8_t GifTrailer = 0x3B;             // ';'
constexpr std::uint8_t GifMapPresentBit = 0x80;       // in the screen's and an image's flags
constexpr std::uint8_t GifInterlaceBit = 0x40;        // in an image's flags
constexpr std::uint8_t GifBitsPerPixelMask = 0x07;
constexpr std::size_t GifScreenFlagsOffset = 10;
constexpr std::size_t GifScreenDescriptorEnd = 13;

constexpr int GifBitsPerPixel(std::uint8_t flags) {
    return (flags & GifBitsPerPixelMask) + 1;
}
constexpr std::size_t GifMapBytes(int bitsPerPixel) {
    return std::size_t{3} << bitsPerPixel;
}

struct GifScreen {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t flags = 0;
    std::uint8_t background = 0;
    int bitsPerPixel = 1;
    bool hasMap = false;
};

struct GifImage {
    std::size_t offset = 0; // of its introducer
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t flags = 0;
    int bitsPerPixel = 1; // of its local map
    bool hasMap = false;
};

enum class GifRules { Reader, Format };

enum class GifPiece {
    Signature,
    ScreenDescriptor,
    GlobalMap,
    Introducer, // between blocks, looking for the next one or the trailer
    ImageDescriptor,
    LocalMap,
    MinimumCodeSize,
    Raster,
    Extension,
    Trailer, // read: the walk is over
};

struct GifWalk {
    GifRules rules = GifRules::Reader;
    GifPiece piece = GifPiece::Signature;
    GifScreen screen;
};

// The pieces of the walk, in the order WalkGif takes them.
template <typename Source> std::uint16_t ReadGifWord(Source& source) {
    const std::uint8_t low = source.Next();
    const std::uint8_t high = source.Next();
    return Narrow<std::uint16_t>(low | high << 8);
}

template <typename Source, typename Visitor>
void WalkGifColourMap(Source& source, Visitor& visitor, int bitsPerPixel, bool global) {
    visitor.ColourMapStart(global);
    const std::size_t bytes = GifMapBytes(bitsPerPixel);
    for (std::size_t i = 0; i < bytes; ++i) {
        visitor.ColourMapByte(i, source.Next());
    }
    visitor.ColourMapEnd(global);
}

// The signature, the screen descriptor and the global map; false when the visitor refuses the
// signature.
template <typename Source, typename Visitor>
bool WalkGifHeader(GifWalk& walk, Source& source, Visitor& visitor) {
    walk.piece = GifPiece::Signature;
    std::array<char, GifSignature.size()> signature{};
    for (char& c : signature) {
        c = ByteChar(source.Next());
    }
    if (!visitor.Signature(std::string_view(signature.data(), signature.size()))) {
        return false;
    }
    walk.piece = GifPiece::ScreenDescriptor;
    GifScreen& screen = walk.screen;
    screen.width = ReadGifWord(source);
    screen.height = ReadGifWord(source);
    screen.flags = source.Next();
    screen.background = source.Next();
    source.Next(); // reserved
    screen.bitsPerPixel = GifBitsPerPixel(screen.flags);
    screen.hasMap = (screen.flags & GifMapPresentBit) != 0;
    visitor.Screen(screen);
    if (screen.hasMap) {
        walk.piece = GifPiece::GlobalMap;
        WalkGifColourMap(source, visitor, screen.bitsPerPixel, true);
    }
    return true;
}

// An image from its descriptor on; the introducer at `offset` has been read.
template <typename Source, typename Visitor>
void WalkGifImage(GifWalk& walk, Source& source, Visitor& visitor, std::size_t offset) {
    const bool format = walk.rules == GifRules::Format;
    walk.piece = GifPiece::ImageDescriptor;
    GifImage image;
    image.offset = offset;
    image.left = ReadGifWord(source);
    image.top = ReadGifWord(source);
    image.width = ReadGifWord(source);
    image.height = ReadGifWord(source);
    image.flags = source.Next();
    image.bitsPerPixel = GifBitsPerPixel(image.flags);
    image.hasMap = (image.flags & GifMapPresentBit) != 0;
    visitor.Image(image);
    walk.piece = GifPiece::LocalMap;
    if (image.hasMap && format) {
        WalkGifColourMap(source, visitor, image.bitsPerPixel, false);
    } else if (image.hasMap && walk.screen.hasMap) {
        WalkGifColourMap(source, visitor, walk.screen.bitsPerPixel, false); // the reader's size
    }
    walk.piece = GifPiece::MinimumCodeSize;
    const std::size_t rasterOffset = source.Offset();
    const std::uint8_t minimumCodeSize = source.Next();
    walk.piece = GifPiece::Raster;
    visitor.Raster(minimumCodeSize, rasterOffset);
    if (format) {
        for (std::uint8_t length = source.Next(); length != 0; length = source.Next()) {
            for (std::uint8_t i = 0; i < length; ++i) {
                source.Next();
            }
        }
    }
}

// An extension by the format's rules: its label and data sub-blocks, every byte told.
template <typename Source, typename Visitor>
void WalkGifExtension(GifWalk& walk, Source& source, Visitor& visitor, std::size_t offset) {
    walk.piece = GifPiece::Extension;
    visitor.Extension(offset);
    auto next = [&] {
        const std::size_t at = source.Offset();
        const std::uint8_t byte = source.Next();
        visitor.ExtensionByte(at, byte);
        return byte;
    };
    next(); // the label
    for (std::uint8_t length = next(); length != 0; length = next()) {
        for (std::uint8_t i = 0; i < length; ++i) {
            next();
        }
    }
}

// The walk over a whole file.
// Source:  std::uint8_t Next();  std::size_t Offset() const (of the byte Next gives).
// Visitor: bool Signature(std::string_view six)  (false ends the walk)
//          void Screen(const GifScreen&)
//          void ColourMapStart(bool global), void ColourMapByte(std::size_t index, byte),
//          void ColourMapEnd(bool global)  (red, green, blue of each entry in turn)
//          void Image(const GifImage&)
//          void Raster(std::uint8_t minimumCodeSize, std::size_t offset)
//              by the reader's rules the visitor reads the raster from the source itself;
//              by the format's, the walk then passes over the data sub-blocks
//          void Extension(std::size_t offset), void ExtensionByte(std::size_t offset, byte)
//              (the format's rules only: the label, the sub-blocks' lengths and data)
//          void Trailer(std::size_t offset)
template <typename Source, typename Visitor>
void WalkGif(GifWalk& walk, Source& source, Visitor& visitor) {
    if (!WalkGifHeader(walk, source, visitor)) {
        return;
    }
    for (;;) {
        walk.piece = GifPiece::Introducer;
        const std::size_t offset = source.Offset();
        const std::uint8_t introducer = source.Next();
        if (introducer == GifTrailer) {
            walk.piece = GifPiece::Trailer;
            visitor.Trailer(offset);
            return;
        }
        if (introducer == GifImageIntroducer) {
            WalkGifImage(walk, source, visitor, offset);
        } else if (introducer == GifExtensionIntroducer && walk.rules == GifRules::Format) {
            WalkGifExtension(walk, source, visitor, offset);
        }
        // Any other byte stands on its own: the reader passes over it.
    }
}
