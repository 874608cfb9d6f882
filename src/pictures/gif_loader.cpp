#include "pictures/gif_loader.h"

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/narrow.h"
#include "platform/pstring.h"
#include "screen/vga_screen.h"

namespace {

constexpr std::uint8_t Bell = 7;
// Every end with one of the loader's own messages reports failure.
constexpr int PictureErrorExitCode = 1;
// "Datei hat kein gültiges Gif-Format" in code page 437 (ü is 81h).
constexpr std::string_view FormatMessage = "Datei hat kein g\x81ltiges Gif-Format";
// A fade pass runs its step value 1..64; targets are at most 63, so the 64th step only waits.
constexpr int FadeSteps = 64;

// Closes the file, then writes the message on the text screen and ends with failure.
[[noreturn]] void FailWithMessage(Pc& pc, GifLoader& g, std::string_view first,
                                  std::string_view second) {
    if (g.file.isOpen) {
        CloseByteFile(pc, g.file);
    }
    ConsoleTextMode(pc);
    ConsoleWrite(pc, first);
    ConsoleWrite(pc, second);
    ConsoleWriteChar(pc, Bell);
    ConsoleEndLine(pc);
    EndProgram(pc, PictureErrorExitCode);
}

void InitialiseTable(GifLoader& g) {
    for (std::uint16_t i = 0; i < g.clearCode; ++i) {
        g.lzwTable[i] = {i, i, LzwRootPrefix};
    }
    for (int i = g.clearCode; i < LzwTableSize; ++i) {
        g.lzwTable[Narrow<std::size_t>(i)].prefix = LzwFreePrefix;
    }
    g.nextFreeCode = Narrow<std::uint16_t>(g.clearCode + 2);
    g.codeSize = Narrow<std::uint8_t>(g.bitsPerPixel + 1);
    g.growthThreshold = Narrow<std::uint16_t>(2 * g.clearCode);
}

// The decode loop keeps the bit reader, the position and the table's counters in locals:
// written through the loader on every pixel, they would go back to memory around each call
// of PutPixel. They are stored back when the image ends.
struct RasterDecoder {
    Pc& pc;
    GifLoader& g;
    LzwEntry* table;
    std::uint32_t accumulator;
    unsigned bitsHeld;
    unsigned blockBytesLeft;
    unsigned codeSize;
    unsigned nextFree;
    unsigned threshold;
    int previous;
    std::uint16_t x;
    const std::uint16_t y;

    explicit RasterDecoder(Pc& p, GifLoader& loader)
        : pc(p), g(loader), table(loader.lzwTable.data()), accumulator(loader.bitAccumulator),
          bitsHeld(loader.bitsHeld), blockBytesLeft(loader.blockBytesLeft),
          codeSize(loader.codeSize), nextFree(loader.nextFreeCode),
          threshold(loader.growthThreshold), previous(loader.previousCode), x(loader.x),
          y(loader.y) {}

    void Store() {
        g.bitAccumulator = accumulator;
        g.bitsHeld = Narrow<std::uint8_t>(bitsHeld);
        g.blockBytesLeft = Narrow<std::uint16_t>(blockBytesLeft);
        g.codeSize = Narrow<std::uint8_t>(codeSize);
        g.nextFreeCode = Narrow<std::uint16_t>(nextFree);
        g.growthThreshold = Narrow<std::uint16_t>(threshold);
        g.previousCode = Narrow<std::int16_t>(previous);
        g.x = x;
    }

    // The table as InitialiseTable leaves it. Within an image the roots are never changed and
    // every entry from the next free code on is free, so only the entries added are freed.
    void ClearTable() {
        for (unsigned i = g.clearCode + 2u; i < nextFree; ++i) {
            table[i].prefix = LzwFreePrefix;
        }
        nextFree = g.clearCode + 2u;
        codeSize = g.bitsPerPixel + 1u;
        threshold = 2u * g.clearCode;
        previous = -1;
    }

    // ReadByte with its common case in line: a call per raster byte costs a fifth of the
    // decode. Past the end of the file the run-time's read reports the error.
    std::uint8_t NextByte() {
        ByteFile& file = g.file;
        if (file.position < file.data.size()) {
            return file.data[file.position++];
        }
        return ReadByte(pc, file);
    }

    // Reads a code of the current size, least significant bit first across sub-blocks.
    // Returns -1 when the raster's sub-blocks end (a zero length byte) before the code is
    // complete.
    int ReadCode() {
        while (bitsHeld < codeSize) {
            if (blockBytesLeft == 0) {
                blockBytesLeft = NextByte();
                if (blockBytesLeft == 0) {
                    return -1;
                }
            }
            --blockBytesLeft;
            accumulator |= static_cast<std::uint32_t>(NextByte()) << bitsHeld;
            bitsHeld += 8;
        }
        const int code = Narrow<int>(accumulator & ((1u << codeSize) - 1));
        accumulator >>= codeSize;
        bitsHeld -= codeSize;
        return code;
    }

    // Adds an entry at the next free code. A full table is left as it is until the next
    // clear code.
    void AddEntry(std::uint16_t first, std::uint16_t last) {
        if (nextFree >= LzwTableSize) {
            return;
        }
        table[nextFree] = {first, last, Narrow<std::int16_t>(previous)};
        ++nextFree;
        if (nextFree == threshold && codeSize < LzwMaxCodeBits) {
            ++codeSize;
            threshold *= 2;
        }
    }

    // Writes the code's string at (x, y), x running on without reset. Every entry's prefix is
    // a smaller code than the entry itself, so the walk ends within the table and the stack.
    void EmitString(int code) {
        if (code < g.clearCode) { // a root: one pixel, no walk
            PutPixel(pc, x, y, Narrow<std::uint8_t>(table[code].last));
            ++x;
            return;
        }
        std::uint16_t* stack = g.outputStack.data();
        std::size_t depth = 0;
        for (;;) {
            const LzwEntry& entry = table[code];
            stack[depth++] = entry.last;
            if (entry.prefix < 0 || depth == g.outputStack.size()) {
                break;
            }
            code = entry.prefix;
        }
        while (depth > 0) {
            PutPixel(pc, x, y, Narrow<std::uint8_t>(stack[--depth]));
            ++x;
        }
    }

    void Run() {
        const int clearCode = g.clearCode;
        const int endCode = g.endCode;
        for (;;) {
            const int code = ReadCode();
            if (code < 0 || code == endCode) {
                return;
            }
            if (code == clearCode) {
                ClearTable();
                continue;
            }
            // An entry is in use exactly when its code is below the next free code: the roots
            // are, the clear and end codes never get here, and entries are only ever added at
            // the next free code. Testing the code spares the wait for the entry's prefix.
            if (static_cast<unsigned>(code) < nextFree) {
                if (previous != -1) {
                    AddEntry(table[previous].first, table[code].first);
                }
            } else {
                // Only the code about to be defined may follow, and only after a defined
                // code; anything else is a broken raster, which ends the image here.
                if (static_cast<unsigned>(code) != nextFree || previous == -1) {
                    return;
                }
                const std::uint16_t first = table[previous].first;
                AddEntry(first, first);
            }
            EmitString(code);
            previous = code;
        }
    }
};

// Sets the decoder up for an image, blacks out the palette and decodes the raster.
void DecodeRaster(Pc& pc, GifLoader& g) {
    g.clearCode = Narrow<std::uint16_t>(1u << g.bitsPerPixel);
    g.endCode = Narrow<std::uint16_t>(g.clearCode + 1);
    InitialiseTable(g);
    g.previousCode = -1;

    for (int i = 0; i < 256; ++i) {
        const std::uint8_t index = Narrow<std::uint8_t>(i);
        std::uint8_t* target = &g.targetPalette[Narrow<std::size_t>(i) * 3];
        GetPaletteEntry(pc, index, target[0], target[1], target[2]);
        SetPaletteEntry(pc, index, 0, 0, 0);
    }

    RasterDecoder decoder(pc, g);
    decoder.Run();
    decoder.Store();
}

// The walk's source: the file, read through the run-time, whose read past the end ends the
// program with its read error.
struct LoaderSource {
    Pc& pc;
    GifLoader& g;
    std::uint8_t Next() { return ReadByte(pc, g.file); }
    std::size_t Offset() const { return g.file.position; }
};

// What the loader does with each piece of the walk.
struct LoaderVisitor {
    Pc& pc;
    GifLoader& g;

    bool Signature(std::string_view signature) {
        if (signature != GifSignature) {
            FailWithMessage(pc, g, FormatMessage, "");
        }
        return true;
    }
    void Screen(const GifScreen& screen) {
        // Width, height and background colour are not used.
        g.bitsPerPixel = Narrow<std::uint8_t>(screen.bitsPerPixel);
        g.globalMap = screen.hasMap;
    }
    // Each component cut to 6 bits; map entries 1..255 go into palette entries 1..255 in one
    // block write, those beyond a smaller map black.
    void ColourMapStart(bool) { g.colourMap.fill(0); }
    void ColourMapByte(std::size_t index, std::uint8_t byte) {
        g.colourMap[index] = Wrap8(byte >> 2);
    }
    void ColourMapEnd(bool) { BiosSetDacBlock(pc, 1, 255, &g.colourMap[3]); }
    void Image(const GifImage& image) {
        // Width and height are not used.
        g.x = image.left;
        g.y = image.top;
    }
    void Raster(std::uint8_t, std::size_t) { DecodeRaster(pc, g); } // minimum code size not used
    void Extension(std::size_t) {}
    void ExtensionByte(std::size_t, std::uint8_t) {}
    void Trailer(std::size_t) { g.done = true; }
};

} // namespace

void LoadPicture(Pc& pc, GifLoader& g, std::string_view name) {
    const ShortString<255> fileName(name);
    g.bitAccumulator = 0;
    g.bitsHeld = 0;
    g.blockBytesLeft = 0;
    g.x = 0;
    g.y = 0;
    g.done = false;

    if (!OpenByteFile(pc, g.file, fileName.View())) {
        FailWithMessage(pc, g, "Can't find pic", fileName.View());
    }

    LoaderSource source{pc, g};
    LoaderVisitor visitor{pc, g};
    g.walk = GifWalk{};
    WalkGif(g.walk, source, visitor);
    CloseByteFile(pc, g.file);
}

void FadeInPicture(Pc& pc, GifLoader& g) {
    const auto& target = g.targetPalette;
    for (int pass = 0; pass < 3; ++pass) {
        for (int s = 1; s <= FadeSteps; ++s) {
            WaitVerticalRetrace(pc);
            const auto step = Narrow<std::uint8_t>(s);
            for (int i = 0; i < 256; ++i) {
                const std::uint8_t* t = &target[Narrow<std::size_t>(i) * 3];
                if (t[pass] < step) {
                    continue;
                }
                const auto index = Narrow<std::uint8_t>(i);
                if (pass == 0) {
                    SetPaletteEntry(pc, index, step, 0, 0);
                } else if (pass == 1) {
                    SetPaletteEntry(pc, index, t[0], step, 0);
                } else {
                    SetPaletteEntry(pc, index, t[0], t[1], step);
                }
            }
        }
    }
}

void ShowPicture(Pc& pc, GifLoader& loader, std::string_view name) {
    LoadPicture(pc, loader, name);
    FadeInPicture(pc, loader);
}
