#include "pictures/gif_loader.h"

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/pstring.h"
#include "screen/vga_screen.h"

namespace {

constexpr std::string_view Signature = "GIF87a";
constexpr std::uint8_t ImageIntroducer = 0x2C; // ','
constexpr std::uint8_t Trailer = 0x3B;         // ';'
constexpr std::uint8_t MapPresentBit = 0x80;
constexpr std::uint8_t BitsPerPixelMask = 0x07;
constexpr std::uint8_t Bell = 7;
// Every end with one of the loader's own messages reports failure.
constexpr int PictureErrorExitCode = 1;
// "Datei hat kein gültiges Gif-Format" in code page 437 (ü is 81h).
constexpr std::string_view FormatMessage = "Datei hat kein g\x81ltiges Gif-Format";
// A fade pass runs its step value 1..64; targets are at most 63, so the 64th step only waits.
constexpr int FadeSteps = 64;

std::uint16_t ReadWord(Pc& pc, ByteFile& file) {
    const std::uint8_t low = ReadByte(pc, file);
    const std::uint8_t high = ReadByte(pc, file);
    return static_cast<std::uint16_t>(low | (high << 8));
}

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

// Reads 2^bits entries of red, green, blue, each cut to 6 bits, and loads map entries 1..255
// into palette entries 1..255 in one block write. Map entries beyond a smaller map are black.
void LoadColourMap(Pc& pc, GifLoader& g) {
    g.colourMap.fill(0);
    const int entries = 1 << g.bitsPerPixel;
    for (int i = 0; i < entries * 3; ++i) {
        g.colourMap[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(ReadByte(pc, g.file) >> 2);
    }
    BiosSetDacBlock(pc, 1, 255, &g.colourMap[3]);
}

void InitialiseTable(GifLoader& g) {
    for (std::uint16_t i = 0; i < g.clearCode; ++i) {
        g.lzwTable[i] = {i, i, LzwRootPrefix};
    }
    for (int i = g.clearCode; i < LzwTableSize; ++i) {
        g.lzwTable[static_cast<std::size_t>(i)].prefix = LzwFreePrefix;
    }
    g.nextFreeCode = static_cast<std::uint16_t>(g.clearCode + 2);
    g.codeSize = static_cast<std::uint8_t>(g.bitsPerPixel + 1);
    g.growthThreshold = static_cast<std::uint16_t>(2 * g.clearCode);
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
        g.bitsHeld = static_cast<std::uint8_t>(bitsHeld);
        g.blockBytesLeft = static_cast<std::uint16_t>(blockBytesLeft);
        g.codeSize = static_cast<std::uint8_t>(codeSize);
        g.nextFreeCode = static_cast<std::uint16_t>(nextFree);
        g.growthThreshold = static_cast<std::uint16_t>(threshold);
        g.previousCode = static_cast<std::int16_t>(previous);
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
        const int code = static_cast<int>(accumulator & ((1u << codeSize) - 1));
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
        table[nextFree] = {first, last, static_cast<std::int16_t>(previous)};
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
            PutPixel(pc, x, y, static_cast<std::uint8_t>(table[code].last));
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
            PutPixel(pc, x, y, static_cast<std::uint8_t>(stack[--depth]));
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

void DecodeImage(Pc& pc, GifLoader& g) {
    g.x = ReadWord(pc, g.file); // left
    g.y = ReadWord(pc, g.file); // top
    ReadWord(pc, g.file);       // width, not used
    ReadWord(pc, g.file);       // height, not used
    const std::uint8_t flags = ReadByte(pc, g.file);
    if ((flags & MapPresentBit) != 0 && g.globalMap) {
        LoadColourMap(pc, g);
    }
    ReadByte(pc, g.file); // minimum code size, not used

    g.clearCode = static_cast<std::uint16_t>(1u << g.bitsPerPixel);
    g.endCode = static_cast<std::uint16_t>(g.clearCode + 1);
    InitialiseTable(g);
    g.previousCode = -1;

    for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        std::uint8_t* target = &g.targetPalette[static_cast<std::size_t>(i) * 3];
        GetPaletteEntry(pc, index, target[0], target[1], target[2]);
        SetPaletteEntry(pc, index, 0, 0, 0);
    }

    RasterDecoder decoder(pc, g);
    decoder.Run();
    decoder.Store();
}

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

    char signature[6];
    for (char& c : signature) {
        c = static_cast<char>(ReadByte(pc, g.file));
    }
    if (std::string_view(signature, sizeof signature) != Signature) {
        FailWithMessage(pc, g, FormatMessage, "");
    }

    ReadWord(pc, g.file); // screen width, not used
    ReadWord(pc, g.file); // screen height, not used
    const std::uint8_t flags = ReadByte(pc, g.file);
    ReadByte(pc, g.file); // background colour, not used
    ReadByte(pc, g.file); // reserved
    g.bitsPerPixel = static_cast<std::uint8_t>((flags & BitsPerPixelMask) + 1);
    g.globalMap = (flags & MapPresentBit) != 0;
    if (g.globalMap) {
        LoadColourMap(pc, g);
    }

    // Any byte other than an introducer is passed over on its own: extension blocks, and what
    // is left of a raster after its end code.
    while (!g.done) {
        const std::uint8_t introducer = ReadByte(pc, g.file);
        if (introducer == ImageIntroducer) {
            DecodeImage(pc, g);
        } else if (introducer == Trailer) {
            g.done = true;
        }
    }
    CloseByteFile(pc, g.file);
}

void FadeInPicture(Pc& pc, GifLoader& g) {
    const auto& target = g.targetPalette;
    for (int pass = 0; pass < 3; ++pass) {
        for (int s = 1; s <= FadeSteps; ++s) {
            WaitVerticalRetrace(pc);
            const auto step = static_cast<std::uint8_t>(s);
            for (int i = 0; i < 256; ++i) {
                const std::uint8_t* t = &target[static_cast<std::size_t>(i) * 3];
                if (t[pass] < step) {
                    continue;
                }
                const auto index = static_cast<std::uint8_t>(i);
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
