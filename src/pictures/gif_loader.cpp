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

// Adds an entry at the next free code. A full table is left as it is until the next clear code.
void AddEntry(GifLoader& g, std::int16_t prefix, std::uint16_t first, std::uint16_t last) {
    if (g.nextFreeCode >= LzwTableSize) {
        return;
    }
    g.lzwTable[g.nextFreeCode] = {first, last, prefix};
    ++g.nextFreeCode;
    if (g.nextFreeCode == g.growthThreshold && g.codeSize < LzwMaxCodeBits) {
        ++g.codeSize;
        g.growthThreshold = static_cast<std::uint16_t>(g.growthThreshold * 2);
    }
}

// Reads a code of the current size, least significant bit first across sub-blocks. Returns -1
// when the raster's sub-blocks end (a zero length byte) before the code is complete.
int ReadCode(Pc& pc, GifLoader& g) {
    while (g.bitsHeld < g.codeSize) {
        if (g.blockBytesLeft == 0) {
            g.blockBytesLeft = ReadByte(pc, g.file);
            if (g.blockBytesLeft == 0) {
                return -1;
            }
        }
        --g.blockBytesLeft;
        g.bitAccumulator |= static_cast<std::uint32_t>(ReadByte(pc, g.file)) << g.bitsHeld;
        g.bitsHeld = static_cast<std::uint8_t>(g.bitsHeld + 8);
    }
    const std::uint32_t mask = (1u << g.codeSize) - 1;
    const int code = static_cast<int>(g.bitAccumulator & mask);
    g.bitAccumulator >>= g.codeSize;
    g.bitsHeld = static_cast<std::uint8_t>(g.bitsHeld - g.codeSize);
    return code;
}

// Writes the code's string at (x, y), x running on without reset. Every entry's prefix is a
// smaller code than the entry itself, so the walk ends within the table and the stack.
void EmitString(Pc& pc, GifLoader& g, int code) {
    std::size_t depth = 0;
    for (;;) {
        const LzwEntry& entry = g.lzwTable[static_cast<std::size_t>(code)];
        g.outputStack[depth++] = entry.last;
        if (entry.prefix < 0 || depth == g.outputStack.size()) {
            break;
        }
        code = entry.prefix;
    }
    while (depth > 0) {
        PutPixel(pc, g.x, g.y, static_cast<std::uint8_t>(g.outputStack[--depth]));
        ++g.x;
    }
}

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

    for (;;) {
        const int code = ReadCode(pc, g);
        if (code < 0 || code == g.endCode) {
            return;
        }
        if (code == g.clearCode) {
            InitialiseTable(g);
            g.previousCode = -1;
            continue;
        }
        const LzwEntry& entry = g.lzwTable[static_cast<std::size_t>(code)];
        if (entry.prefix != LzwFreePrefix) {
            if (g.previousCode != -1) {
                AddEntry(g, g.previousCode,
                         g.lzwTable[static_cast<std::size_t>(g.previousCode)].first, entry.first);
            }
        } else {
            // Only the code about to be defined may follow, and only after a defined code;
            // anything else is a broken raster, which ends the image here.
            if (code != g.nextFreeCode || g.previousCode == -1) {
                return;
            }
            const std::uint16_t first = g.lzwTable[static_cast<std::size_t>(g.previousCode)].first;
            AddEntry(g, g.previousCode, first, first);
        }
        EmitString(pc, g, code);
        g.previousCode = static_cast<std::int16_t>(code);
    }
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
