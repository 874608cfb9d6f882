/*
 * Turns the emulated display into pictures and fits them to a window. Text and graphics screens
 * both become palette indices first and are then looked up as colours, either afresh by
 * RenderScreen or incrementally by UpdateScreenPicture. The incremental path keeps the indices,
 * colours and text cells last drawn in a ScreenPicture and compares the machine's state with them,
 * so the same picture must be passed each time. For scaling, MakeScaleMap works out which source
 * pixels a window pixel takes on one axis, WindowRange turns a changed source span into window
 * pixels, and BlendRow mixes pixels by weight.
 */
#include "host/screen_image.h"

#include "platform/bios.h"
#include "platform/font.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <algorithm>
#include <cstring>

bool ShowsGraphics(const Vga& vga) {
    return vga.videoMode == GraphicsMode13h;
}

Palette8 DacPalette8(const Vga& vga) {
    Palette8 palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = Dac6To8(vga.dac[i]);
    }
    return palette;
}

Palette8 TextPalette8() {
    Palette8 palette{};
    for (std::size_t colour = 0; colour < TextModeColours.size(); ++colour) {
        for (std::size_t c = 0; c < 3; ++c) {
            palette[colour * 3 + c] = Dac6To8(TextModeColours[colour][c]);
        }
    }
    return palette;
}

namespace {

// `rgba` must have room for count * 4 bytes. An index of 255 reads palette bytes 765 to 767, the
// last three, so no index can run past the end.
void IndexedToRgba(const std::uint8_t* pixels, int count, const Palette8& palette,
                   std::uint8_t* rgba) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* rgb = &palette[Narrow<std::size_t>(pixels[i]) * 3];
        rgba[0] = rgb[0];
        rgba[1] = rgb[1];
        rgba[2] = rgb[2];
        rgba[3] = 0xFF;
        rgba += 4;
    }
}

void RenderGraphicsRgba(const Vga& vga, std::uint8_t* rgba) {
    IndexedToRgba(vga.frameBuffer.data(), GraphicsPixels, DacPalette8(vga), rgba);
}

void RenderTextRgba(const Vga& vga, const Console& console, bool cursorLit, std::uint8_t* rgba) {
    std::vector<std::uint8_t> pixels(Narrow<std::size_t>(TextImageWidth) * TextImageHeight);
    RenderTextIndexed(vga, console, cursorLit, pixels.data());
    IndexedToRgba(pixels.data(), TextImageWidth * TextImageHeight, TextPalette8(), rgba);
}

} // namespace

void RenderTextIndexed(const Vga& vga, const Console& console, bool cursorLit,
                       std::uint8_t* pixels) {
    for (int row = 0; row < TextRows; ++row) {
        for (int column = 0; column < TextColumns; ++column) {
            const std::uint16_t cell = vga.textMemory[row * TextColumns + column];
            const auto& glyph = Font8x16[LowByte(cell)];
            const std::uint8_t attr = HighByte(cell);
            // For example, attribute 0x1E gives foreground 14 on background 1.
            const std::uint8_t foreground = attr & 0x0F;
            const std::uint8_t background = (attr >> 4) & 0x07;
            // The console counts rows and columns from 1, the loops from 0.
            const bool cursorHere =
                cursorLit && column + 1 == console.column && row + 1 == console.row;
            for (int line = 0; line < TextCellHeight; ++line) {
                std::uint8_t bits = glyph[Narrow<std::size_t>(line)];
                if (cursorHere && line >= CursorFirstLine && line <= CursorLastLine) {
                    // Setting all the bits draws the cursor line in the cell's own foreground
                    // colour.
                    bits = 0xFF;
                }
                std::uint8_t* out = pixels + (row * TextCellHeight + line) * TextImageWidth +
                                    column * TextCellWidth;
                for (int x = 0; x < TextCellWidth; ++x) {
                    // The glyph's highest bit is its leftmost pixel.
                    out[x] = (bits & (0x80 >> x)) != 0 ? foreground : background;
                }
            }
        }
    }
}

void RenderScreen(const Pc& pc, bool cursorLit, ScreenImage& image) {
    const bool graphics = ShowsGraphics(pc.vga);
    image.width = graphics ? GraphicsWidth : TextImageWidth;
    image.height = graphics ? GraphicsHeight : TextImageHeight;
    image.rgba.resize(Narrow<std::size_t>(image.width) * image.height * 4);
    if (graphics) {
        RenderGraphicsRgba(pc.vga, image.rgba.data());
    } else {
        RenderTextRgba(pc.vga, pc.console, cursorLit, image.rgba.data());
    }
}

std::uint32_t PackRgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const std::uint8_t bytes[4] = {red, green, blue, 0xFF};
    std::uint32_t packed = 0;
    // Copying the bytes keeps red first in memory on any byte order; on a little-endian machine
    // the value reads as 0xFFBBGGRR.
    std::memcpy(&packed, bytes, sizeof packed);
    return packed;
}

namespace {

PaletteEntrySet EntriesOf(const std::uint8_t* indices, int count) {
    PaletteEntrySet set{};
    for (int i = 0; i < count; ++i) {
        // Entry 130, for example, is bit 2 of word 2.
        set[indices[i] / 64] |= std::uint64_t{1} << (indices[i] % 64);
    }
    return set;
}

bool Overlap(const PaletteEntrySet& a, const PaletteEntrySet& b) {
    return ((a[0] & b[0]) | (a[1] & b[1]) | (a[2] & b[2]) | (a[3] & b[3])) != 0;
}

// Eight bytes at a time: the WebAssembly C library compares byte by byte.
bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t wordA = 0;
        std::uint64_t wordB = 0;
        // memcpy lets the rows start at any address, aligned or not.
        std::memcpy(&wordA, a + i, sizeof wordA);
        std::memcpy(&wordB, b + i, sizeof wordB);
        if (wordA != wordB) {
            return false;
        }
    }
    for (; i < count; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

PixelRect WholePicture(const ScreenPicture& picture) {
    return PixelRect{0, 0, picture.width, picture.height};
}

PixelRect UpdateGraphicsPicture(ScreenPicture& picture, const Vga& vga) {
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = PackRgba(Dac6To8(vga.dac[i * 3]), Dac6To8(vga.dac[i * 3 + 1]),
                              Dac6To8(vga.dac[i * 3 + 2]));
    }
    const std::uint8_t* frame = vga.frameBuffer.data();
    // Coming from text mode, or on the first call, the kept data does not describe a graphics
    // screen, so everything is rebuilt, including the row sets that later calls rely on.
    if (!picture.graphics) {
        picture.graphics = true;
        picture.width = GraphicsWidth;
        picture.height = GraphicsHeight;
        picture.colours = colours;
        picture.indices.assign(frame, frame + GraphicsPixels);
        picture.pixels.resize(GraphicsPixels);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            picture.pixels[i] = colours[frame[i]];
        }
        picture.rowEntries.resize(GraphicsHeight);
        for (int y = 0; y < GraphicsHeight; ++y) {
            picture.rowEntries[Narrow<std::size_t>(y)] =
                EntriesOf(frame + y * GraphicsWidth, GraphicsWidth);
        }
        return WholePicture(picture);
    }
    // The same facts in two forms: the set rules out whole rows with four ANDs, the flags answer
    // for single pixels.
    std::array<bool, 256> recoloured{};
    PaletteEntrySet recolouredSet{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (colours[i] != picture.colours[i]) {
            recoloured[i] = true;
            recolouredSet[i / 64] |= std::uint64_t{1} << (i % 64);
        }
    }
    // Stored only now, because the loop above needed the old colours.
    picture.colours = colours;
    // The bounds start inside out, so the first changed pixel sets all four; y1 stays -1 when
    // there is none.
    int x0 = GraphicsWidth;
    int x1 = -1;
    int y0 = GraphicsHeight;
    int y1 = -1;
    for (int y = 0; y < GraphicsHeight; ++y) {
        const std::uint8_t* now = frame + y * GraphicsWidth;
        std::uint8_t* drawn = &picture.indices[Narrow<std::size_t>(y) * GraphicsWidth];
        PaletteEntrySet& used = picture.rowEntries[Narrow<std::size_t>(y)];
        // A row with unchanged indices must still be redrawn if it uses a recoloured entry. Its
        // set in `used` remains right, as the indices it was built from are the same.
        if (SameBytes(now, drawn, GraphicsWidth)) {
            if (!Overlap(used, recolouredSet)) {
                continue;
            }
        } else {
            used = EntriesOf(now, GraphicsWidth);
        }
        std::uint32_t* pixels = &picture.pixels[Narrow<std::size_t>(y) * GraphicsWidth];
        bool rowChanged = false;
        for (int x = 0; x < GraphicsWidth; ++x) {
            // `recoloured` is asked about the new index: if the index is unchanged, only its
            // colour can make the pixel differ.
            if (now[x] != drawn[x] || recoloured[now[x]]) {
                drawn[x] = now[x];
                pixels[x] = colours[now[x]];
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                rowChanged = true;
            }
        }
        if (rowChanged) {
            y0 = std::min(y0, y);
            // Rows are visited from the top, so the latest changed one is the lowest.
            y1 = y;
        }
    }
    if (y1 < 0) {
        return PixelRect{};
    }
    // The bounds are inclusive: x0 = 10 and x1 = 12 make a width of 3.
    return PixelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

PixelRect UpdateTextPicture(ScreenPicture& picture, const Pc& pc, bool cursorLit) {
    // Rows and columns start at 1, so a lit cursor is at least 257 and never looks like the 0 of a
    // dark one.
    const int cursor = cursorLit ? pc.console.row * 256 + pc.console.column : 0;
    // The width test matters for a fresh picture, whose zeroed cells and dark cursor could
    // otherwise match a blank text memory and leave it undrawn.
    if (!picture.graphics && picture.width != 0 && cursor == picture.cursor &&
        pc.vga.textMemory == picture.text) {
        return PixelRect{};
    }
    // Clearing this flag forces a full rebuild on the next graphics update, which is why the row
    // sets can be dropped below.
    picture.graphics = false;
    picture.width = TextImageWidth;
    picture.height = TextImageHeight;
    picture.text = pc.vga.textMemory;
    picture.cursor = cursor;
    picture.rowEntries.clear();
    const auto count = Narrow<std::size_t>(TextImageWidth) * TextImageHeight;
    picture.indices.resize(count);
    picture.pixels.resize(count);
    RenderTextIndexed(pc.vga, pc.console, cursorLit, picture.indices.data());
    const Palette8 palette = TextPalette8();
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = PackRgba(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        picture.pixels[i] = colours[picture.indices[i] & 0x0F];
    }
    return WholePicture(picture);
}

} // namespace

PixelRect UpdateScreenPicture(ScreenPicture& picture, const Pc& pc, bool cursorLit) {
    return ShowsGraphics(pc.vga) ? UpdateGraphicsPicture(picture, pc.vga)
                                 : UpdateTextPicture(picture, pc, cursorLit);
}

std::string TextScreenDump(const Vga& vga) {
    std::string dump;
    for (int row = 0; row < TextRows; ++row) {
        std::string line(TextColumns, ' ');
        for (int column = 0; column < TextColumns; ++column) {
            const char character = ByteChar(LowByte(vga.textMemory[row * TextColumns + column]));
            line[Narrow<std::size_t>(column)] = character == '\0' ? ' ' : character;
        }
        // For a line of blanks the search gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased. Trimming comes before the conversion, while a character is still one byte.
        line.erase(line.find_last_not_of(' ') + 1);
        dump += Cp437ToUtf8(line);
        dump += '\n';
    }
    return dump;
}

ScaleMap MakeScaleMap(int source, int window) {
    ScaleMap map;
    map.first.resize(Narrow<std::size_t>(window));
    map.weight.resize(Narrow<std::size_t>(window));
    map.last.resize(Narrow<std::size_t>(window));
    for (int d = 0; d < window; ++d) {
        int first = 0;
        int weight = FullWeight;
        if (window < source) {
            // Takes the source pixel under the window pixel's centre: 640 pixels into 320 gives 1,
            // 3, 5 and so on. The result stays below `source`.
            first = Narrow<int>((2LL * d + 1) * source / (2LL * window));
        } else {
            // In units of 1/window source pixels, window pixel d covers [d*source, (d+1)*source).
            const long long start = static_cast<long long>(d) * source;
            const long long end = start + source;
            first = Narrow<int>(start / window);
            const long long boundary = static_cast<long long>(first + 1) * window;
            if (end > boundary) {
                // The share of the interval before the boundary, rounded to 1/256. With 2 source
                // pixels in a window of 3, pixel 1 covers [2, 4) across the boundary at 3 and gets
                // weight 128; pixels 0 and 2 take one source pixel alone.
                weight = Narrow<int>(((boundary - start) * FullWeight + source / 2) / source);
                // A share that rounds to nothing leaves the next source pixel alone. It exists,
                // because the interval reaches past the boundary.
                if (weight == 0) {
                    ++first;
                    weight = FullWeight;
                }
            }
        }
        const auto at = Narrow<std::size_t>(d);
        map.first[at] = first;
        map.weight[at] = Narrow<std::uint16_t>(weight);
        map.last[at] = weight == FullWeight ? first : first + 1;
        map.whole = map.whole && weight == FullWeight;
    }
    return map;
}

// Tries the full width first and falls back to the full height. An area of 1000x600 would need a
// height of 750, so it gets 800x600 at x = 100, y = 0.
DisplayRect FitDisplayRect(int width, int height) {
    int w = width;
    int h = width * LogicalHeight / LogicalWidth;
    if (h > height) {
        h = height;
        w = height * LogicalWidth / LogicalHeight;
    }
    return DisplayRect{(width - w) / 2, (height - h) / 2, std::max(w, 1), std::max(h, 1)};
}

// Both searches need `first` and `last` in ascending order, as MakeScaleMap builds them. With
// first {0, 0, 1} and last {0, 1, 1}, source pixel 1 alone gives the window range 1 to 2.
void WindowRange(const ScaleMap& map, int s0, int s1, int& from, int& to) {
    from = Narrow<int>(std::lower_bound(map.last.begin(), map.last.end(), s0) - map.last.begin());
    to = Narrow<int>(std::upper_bound(map.first.begin(), map.first.end(), s1) - map.first.begin()) -
         1;
}

// `weight` must be at most 256, or `rest` wraps around. A weight of 128 mixes components 200 and
// 100 to 150.
void BlendRow(std::uint32_t* out, const std::uint32_t* a, const std::uint32_t* b, int count,
              std::uint32_t weight) {
    int x = 0;
#if defined(__GNUC__)
    using Pixels4 = std::uint32_t __attribute__((vector_size(16)));
    const std::uint32_t rest = FullWeight - weight;
    for (; x + 4 <= count; x += 4) {
        Pixels4 pa;
        Pixels4 pb;
        std::memcpy(&pa, a + x, sizeof pa);
        std::memcpy(&pb, b + x, sizeof pb);
        // Masking out every other component leaves 16 bits for each product sum, which is at most
        // 255 * 256 = 65280 and so cannot spill into its neighbour.
        const Pixels4 lowPair =
            (((pa & 0x00FF00FFu) * weight + (pb & 0x00FF00FFu) * rest) >> 8) & 0x00FF00FFu;
        // These sums already sit one byte up, where the components belong, so they are masked
        // without shifting back.
        const Pixels4 highPair =
            (((pa >> 8) & 0x00FF00FFu) * weight + ((pb >> 8) & 0x00FF00FFu) * rest) & 0xFF00FF00u;
        const Pixels4 mixed = lowPair | highPair;
        std::memcpy(out + x, &mixed, sizeof mixed);
    }
#endif
    // Finishes the last pixels, up to three, or the whole row where the vector loop is not
    // compiled in.
    for (; x < count; ++x) {
        out[x] = BlendPixels(a[x], b[x], weight);
    }
}
