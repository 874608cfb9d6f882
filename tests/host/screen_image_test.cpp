/*
 * Draws an emulated PC's text and graphics screens and compares the pixels with expectations built
 * from the font, the colour tables and literal numbers. For text, PutText fills video memory,
 * TextPixels renders it to colour indices, and CellPicture and GlyphPicture turn the result and
 * the font into strings of the same shape that can be compared directly. Further tests check the
 * map that scales source pixels to window pixels, the weighted mixing of two pixels, and the
 * picture kept between retraces. Each test that needs a PC makes its own, but the steps of the
 * retrace test build on each other and depend on their order.
 */
#include "host/screen_image.h"

#include "platform/bios.h"
#include "platform/font.h"
#include "platform/narrow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

namespace {

// Column and row count from 1, so column 80 of row 25 is cell 24 * 80 + 79 = 1999. A cell holds
// the character in its low byte and the attribute in its high byte: 'A' with 0x1E is stored as
// 0x1E41. Nothing clips at the right edge, so text running past column 80 continues on the next
// row.
void PutText(Pc& pc, int column, int row, std::string_view bytes, std::uint8_t attr) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The byte is made unsigned before the OR: a signed char of 80h or above would be
        // negative, and its sign bits would overwrite the attribute.
        pc.vga.textMemory[Narrow<std::size_t>((row - 1) * TextColumns + column - 1) + i] =
            Narrow<std::uint16_t>(Wrap8(bytes[i]) | attr << 8);
    }
}

// One byte per pixel, holding a colour index and not yet a colour. The cursor's place comes from
// pc.console; whether it shows is the caller's choice, so no timing is involved.
std::vector<std::uint8_t> TextPixels(const Pc& pc, bool cursorLit) {
    std::vector<std::uint8_t> pixels(Narrow<std::size_t>(TextImageWidth) * TextImageHeight);
    RenderTextIndexed(pc.vga, pc.console, cursorLit, pixels.data());
    return pixels;
}

// The 8x16 cell at (column, row), 1-based, as 16 rows of '#' (foreground) and '.' (any other).
std::string CellPicture(const std::vector<std::uint8_t>& pixels, int column, int row,
                        std::uint8_t foreground) {
    std::string out;
    for (int line = 0; line < TextCellHeight; ++line) {
        for (int x = 0; x < TextCellWidth; ++x) {
            // Skips the pixel rows above, then the cells to the left. The top left pixel of column
            // 10, row 3 is (2 * 16) * 640 + 9 * 8 = 20552.
            const std::size_t at =
                Narrow<std::size_t>(((row - 1) * TextCellHeight + line) * TextImageWidth +
                                    (column - 1) * TextCellWidth + x);
            // The test is on colour alone, so a cell whose foreground equals its background comes
            // out as solid '#' whatever its glyph.
            out += pixels[at] == foreground ? '#' : '.';
        }
        out += '\n';
    }
    return out;
}

// The expected picture, taken straight from the font and laid out as CellPicture lays out a
// rendered cell. Cursor lines are solid over the full cell width, whatever the glyph has there.
std::string GlyphPicture(std::uint8_t character, bool withCursor) {
    std::string out;
    for (int line = 0; line < TextCellHeight; ++line) {
        const bool cursorLine = withCursor && line >= CursorFirstLine && line <= CursorLastLine;
        for (int x = 0; x < TextCellWidth; ++x) {
            // The leftmost pixel is the font byte's highest bit: a row of 0x18 gives "...##...".
            const bool set =
                cursorLine || (Font8x16[character][Narrow<std::size_t>(line)] & (0x80 >> x));
            out += set ? '#' : '.';
        }
        out += '\n';
    }
    return out;
}

TEST(ScreenImageTest, TextCellsTakeTheirAttributeColours) {
    auto pc = std::make_unique<Pc>();
    struct Case {
        std::uint8_t character;
        std::uint8_t attr;
        std::uint8_t foreground;
        std::uint8_t background;
    };
    // The blink bit (7) does not brighten the background; the intensity bit (3) of the
    // foreground is kept.
    const Case cases[] = {
        {'A', 0x1E, 14, 1},
        {0x84, 0x9E, 14, 1},
        {0xC4, 0x70, 0, 7},
        {0xDB, 0xF4, 4, 7},
    };
    // The cells stand side by side in row 5 from column 3. Attribute 0x9E has 14 in its low four
    // bits and 1 in bits 4 to 6; taking bit 7 along would make the background 9.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        PutText(*pc, Narrow<int>(i) + 3, 5, std::string(1, ByteChar(cases[i].character)),
                cases[i].attr);
    }
    const auto pixels = TextPixels(*pc, false);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int column = Narrow<int>(i) + 3;
        SCOPED_TRACE("character " + std::to_string(c.character));
        EXPECT_EQ(CellPicture(pixels, column, 5, c.foreground), GlyphPicture(c.character, false));
        // Every pixel of the cell is the foreground or the background colour.
        for (int line = 0; line < TextCellHeight; ++line) {
            for (int x = 0; x < TextCellWidth; ++x) {
                // The 4 is row 5 counted from zero. CellPicture shows any colour but the
                // foreground as '.', so a wrong background passes the comparison above and is
                // caught here.
                const std::uint8_t p = pixels[Narrow<std::size_t>(
                    (4 * TextCellHeight + line) * TextImageWidth + (column - 1) * 8 + x)];
                EXPECT_TRUE(p == c.foreground || p == c.background) << int(p);
            }
        }
    }
}

TEST(ScreenImageTest, CursorUnderlinesTheConsoleCellWhenLit) {
    auto pc = std::make_unique<Pc>();
    PutText(*pc, 10, 3, "x", 0x1A);
    // The console's position counts from 1 as PutText's does, so the cursor lands on the 'x'.
    pc->console.column = 10;
    pc->console.row = 3;
    const auto lit = TextPixels(*pc, true);
    const auto dark = TextPixels(*pc, false);
    // The first 10 is the column, the last one the colour: attribute 0x1A has foreground 10. The
    // cursor lines must have that colour too, or they would show as '.'.
    EXPECT_EQ(CellPicture(lit, 10, 3, 10), GlyphPicture('x', true));
    EXPECT_EQ(CellPicture(dark, 10, 3, 10), GlyphPicture('x', false));
    // Nowhere else does the cursor change the picture.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < lit.size(); ++i) {
        differing += lit[i] != dark[i] ? 1 : 0;
    }
    // Where the glyph already has a pixel on a cursor line, the cursor changes nothing, so the
    // expected count is the difference of the two pictures and not simply width times cursor
    // lines.
    const std::string withCursor = GlyphPicture('x', true);
    const std::string without = GlyphPicture('x', false);
    std::size_t expected = 0;
    for (std::size_t i = 0; i < withCursor.size(); ++i) {
        expected += withCursor[i] != without[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, expected);
    // Without this, a cursor that covers no line at all would pass as 0 equal to 0.
    EXPECT_GT(expected, 0u);
}

TEST(ScreenImageTest, TextRgbaUsesTheTextColours) {
    auto pc = std::make_unique<Pc>();
    PutText(*pc, 1, 1, "\xDB", 0x2E); // full block: yellow on green
    ScreenImage image;
    RenderScreen(*pc, false, image);
    // The sizes are asserted first because colourAt computes its offsets from the width.
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    const auto colourAt = [&](int x, int y) {
        // Four bytes per pixel in the order red, green, blue, alpha: pixel (3, 8) starts at (8 *
        // 640 + 3) * 4 = 20492.
        const std::uint8_t* p = &image.rgba[Narrow<std::size_t>(y * image.width + x) * 4];
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    const auto expect = [](int colour) {
        return std::array<std::uint8_t, 4>{Dac6To8(TextModeColours[colour][0]),
                                           Dac6To8(TextModeColours[colour][1]),
                                           Dac6To8(TextModeColours[colour][2]), 0xFF};
    };
    EXPECT_EQ(colourAt(3, 8), expect(14));
    // The same pixel against plain numbers: expect() uses TextModeColours and Dac6To8, and a
    // mistake in either could otherwise appear on both sides.
    EXPECT_EQ(colourAt(3, 8), (std::array<std::uint8_t, 4>{255, 255, 85, 255}));
    EXPECT_EQ(colourAt(8, 8), expect(0)); // the next cell: a blank, grey on black
}

TEST(ScreenImageTest, GraphicsScreenGoesThroughTheDac) {
    auto pc = std::make_unique<Pc>();
    pc->vga.videoMode = GraphicsMode13h;
    // Each DAC entry takes three values, red, green and blue, from 0 to 63, so entry 200 starts at
    // 600.
    pc->vga.dac[200 * 3 + 0] = 63;
    pc->vga.dac[200 * 3 + 1] = 32;
    pc->vga.dac[200 * 3 + 2] = 1;
    pc->vga.frameBuffer[0] = 200;
    pc->vga.frameBuffer[GraphicsPixels - 1] = 200;
    pc->vga.frameBuffer[GraphicsPixels] = 200; // beyond the visible screen
    ScreenImage image;
    RenderScreen(*pc, true, image);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    ASSERT_EQ(image.rgba.size(), 320u * 200u * 4u);
    const std::uint8_t* last = &image.rgba[(GraphicsPixels - 1) * 4];
    // The DAC's 63, 32 and 1 widen to 255, 130 and 4, and alpha is full. The first and last
    // visible pixels are both checked, so an offset error at either end shows.
    EXPECT_EQ((std::array<int, 4>{image.rgba[0], image.rgba[1], image.rgba[2], image.rgba[3]}),
              (std::array<int, 4>{255, 130, 4, 255}));
    EXPECT_EQ((std::array<int, 4>{last[0], last[1], last[2], last[3]}),
              (std::array<int, 4>{255, 130, 4, 255}));
    EXPECT_EQ(image.rgba[4], Dac6To8(pc->vga.dac[0]));
}

TEST(ScreenImageTest, TextDumpIsUtf8WithTrailingBlanksTrimmed) {
    auto pc = std::make_unique<Pc>();
    PutText(*pc, 1, 1, "VORNIX Sys v1.06b    ", 0x07);
    // The literal is split after \xE1 because a hex escape takes every hex digit that follows, and
    // the 'e' would become part of it. The text starts in column 3, and the two blanks before it
    // must stay in the dump.
    PutText(*pc, 3, 2,
            "Gr\x81\xE1"
            "e \x84\x94 \xC4\xCD",
            0x1F);
    // The length is given because a string made from the bare literal would end at the zero byte.
    PutText(*pc, 1, 3, std::string("a\0b", 3), 0x07); // character 0 shows as a blank
    PutText(*pc, 80, 25, "Z", 0x07);
    const std::string dump = TextScreenDump(pc->vga);

    std::vector<std::string> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 25u);
    // Checked separately, since getline returns the last line the same way with or without its
    // newline.
    EXPECT_EQ(dump.back(), '\n');
    EXPECT_EQ(lines[0], "VORNIX Sys v1.06b");
    EXPECT_EQ(lines[1], "  Grüße äö ─═");
    EXPECT_EQ(lines[2], "a b");
    // A blank row stays as an empty line, so a line's index is still its screen row.
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[24], std::string(79, ' ') + "Z");
}

} // namespace

namespace {

// How much of source pixel `s` window pixel `d` takes, in 1/256.
int Share(const ScaleMap& map, int d, int s) {
    // Window pixel d mixes source pixel first[d] at weight[d] with last[d] at the remainder:
    // weight 64 gives them 64 and 192. Where both are the same pixel just the weight counts, so
    // the totals below require it to be FullWeight there.
    const auto at = Narrow<std::size_t>(d);
    if (map.first[at] == s) {
        return map.weight[at];
    }
    return map.last[at] == s ? FullWeight - map.weight[at] : 0;
}

TEST(ScaleMapTest, EverySourcePixelGetsItsShareOfTheWindow) {
    struct Case {
        int source;
        int window;
        bool whole;
    };
    const Case cases[] = {
        {320, 960, true},  {200, 720, false}, {200, 960, false}, {640, 960, false},
        {400, 720, false}, {320, 320, true},  {200, 1000, true}, {320, 1283, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.window));
        const ScaleMap map = MakeScaleMap(c.source, c.window);
        EXPECT_EQ(map.whole, c.whole);
        // The loops below index the map up to the window size, so a wrong size has to stop the
        // test here.
        ASSERT_EQ(map.first.size(), Narrow<std::size_t>(c.window));
        EXPECT_EQ(map.first.front(), 0);
        EXPECT_EQ(map.last.back(), c.source - 1);
        for (int s = 0; s < c.source; ++s) {
            // Adds up what source pixel s receives over the whole window. For 200 -> 720 that is
            // 3.6 window pixels, 256 * 720 / 200 = 921 after integer division.
            int total = 0;
            for (int d = 0; d < c.window; ++d) {
                total += Share(map, d, s);
            }
            // window / source pixels each, give or take the rounding of the two mixed ends.
            EXPECT_NEAR(total, FullWeight * c.window / c.source, 2) << "source pixel " << s;
        }
        // Going right, neighbours may share a source pixel, but the map must not step back, or
        // parts of the picture would appear out of order.
        for (int d = 1; d < c.window; ++d) {
            EXPECT_LE(map.first[Narrow<std::size_t>(d - 1)], map.first[Narrow<std::size_t>(d)]);
        }
    }
}

// At three times the size, window pixels 0 to 2 take source pixel 0 and pixel 3 takes source pixel
// 1, each at full weight, so edges stay sharp.
TEST(ScaleMapTest, WholeScalesAreNearestNeighbour) {
    const ScaleMap map = MakeScaleMap(320, 960);
    for (int d = 0; d < 960; ++d) {
        EXPECT_EQ(map.first[Narrow<std::size_t>(d)], d / 3);
        EXPECT_EQ(map.weight[Narrow<std::size_t>(d)], FullWeight);
    }
}

TEST(ScaleMapTest, BelowTheSourceSizeTheNearestPixelIsTaken) {
    const ScaleMap map = MakeScaleMap(640, 320);
    for (int d = 0; d < 320; ++d) {
        // The centre of window pixel d falls at (d + 0.5) * 2 = 2d + 1 in the source: 0 takes 1,
        // and 319 takes 639. With first and last equal, no neighbour is mixed in and the even
        // source pixels are skipped.
        EXPECT_EQ(map.first[Narrow<std::size_t>(d)], 2 * d + 1);
        EXPECT_EQ(map.last[Narrow<std::size_t>(d)], 2 * d + 1);
    }
}

TEST(ScaleMapTest, WindowRangeIsExactlyThePixelsThatTakeTheSpan) {
    for (const auto& [source, window] : {std::pair{200, 720}, {320, 960}, {640, 500}}) {
        const ScaleMap map = MakeScaleMap(source, window);
        for (const auto& [s0, s1] : {std::pair{0, 0}, {7, 7}, {10, 14}, {source - 1, source - 1}}) {
            int from = 0;
            int to = 0;
            WindowRange(map, s0, s1, from, to);
            for (int d = 0; d < window; ++d) {
                const auto at = Narrow<std::size_t>(d);
                // A window pixel takes the span if its first-to-last range overlaps it; both ends
                // are inclusive. The comparison fails for a taker left out of the range as well as
                // for a pixel wrongly included.
                const bool takes = map.first[at] <= s1 && map.last[at] >= s0;
                EXPECT_EQ(takes, d >= from && d <= to)
                    << source << "->" << window << " span " << s0 << "-" << s1 << " pixel " << d;
            }
        }
    }
}

TEST(BlendTest, MixesEachComponentByWeight) {
    EXPECT_EQ(BlendPixels(0x11223344u, 0xAABBCCDDu, FullWeight), 0x11223344u);
    EXPECT_EQ(BlendPixels(0x11223344u, 0xAABBCCDDu, 0), 0xAABBCCDDu);
    EXPECT_EQ(BlendPixels(0xFFFFFFFFu, 0x00000000u, 128), 0x7F7F7F7Fu);
    EXPECT_EQ(BlendPixels(0xFF000000u, 0x000000FFu, 64), 0x3F0000BFu);
    // The row form (four at a time where it can) gives the same, ragged ends included.
    std::vector<std::uint32_t> a(23);
    std::vector<std::uint32_t> b(23);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint32_t>(0x9E3779B9u * (i + 1));
        b[i] = static_cast<std::uint32_t>(0x85EBCA6Bu * (i + 7));
    }
    // Counts below four, exactly four, one over, and 23, which is five fours and three left. The
    // weights include both ends, 0 and 256, where one input must come through unchanged.
    for (int count : {1, 3, 4, 5, 23}) {
        for (std::uint32_t weight : {0u, 1u, 77u, 255u, 256u}) {
            std::vector<std::uint32_t> out(a.size(), 0xDEADBEEFu);
            BlendRow(out.data(), a.data(), b.data(), count, weight);
            for (std::size_t i = 0; i < out.size(); ++i) {
                // Pixels from count onwards must keep their fill value, which shows a row that
                // writes in fours past its end.
                const std::uint32_t expected =
                    Narrow<int>(i) < count ? BlendPixels(a[i], b[i], weight) : 0xDEADBEEFu;
                EXPECT_EQ(out[i], expected) << "count " << count << " weight " << weight;
            }
        }
    }
}

} // namespace

// The picture kept between retraces: after each change it equals the screen drawn afresh, and
// the rectangle it reports is what was redrawn.
TEST(ScreenPictureTest, RedrawsWhatChangedAndMatchesAFreshRender) {
    auto pc = std::make_unique<Pc>();
    const auto setPixel = [](Pc& p, int x, int y, std::uint8_t index) {
        p.vga.frameBuffer[Narrow<std::size_t>(y * GraphicsWidth + x)] = index;
    };
    const auto setColour = [](Pc& p, int entry, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        p.vga.dac[Narrow<std::size_t>(entry * 3)] = r;
        p.vga.dac[Narrow<std::size_t>(entry * 3 + 1)] = g;
        p.vga.dac[Narrow<std::size_t>(entry * 3 + 2)] = b;
    };
    struct Step {
        const char* what;
        std::function<void(Pc&)> change;
        bool cursorLit;
        PixelRect redrawn;
    };
    // The steps share one PC and one picture, so each rectangle is what changed since the step
    // before. An empty {} means nothing was redrawn, with position and size all zero.
    const Step steps[] = {
        {"the first graphics screen, whole",
         [&](Pc& p) {
             p.vga.videoMode = GraphicsMode13h;
             // These two pixels use entry 5, so its later colour change reports the rectangle
             // around both: x 10 to 300 is 291 wide, y 20 to 150 is 131 high.
             setPixel(p, 10, 20, 5);
             setPixel(p, 300, 150, 5);
             setColour(p, 5, 40, 30, 10);
         },
         true,
         {0, 0, 320, 200}},
        {"nothing changed", [](Pc&) {}, true, {}},
        {"an entry's colour: the pixels that use it",
         [&](Pc& p) { setColour(p, 5, 41, 31, 11); },
         true,
         {10, 20, 291, 131}},
        {"the colour of an entry no pixel uses",
         [&](Pc& p) { setColour(p, 77, 1, 2, 3); },
         true,
         {}},
        {"one pixel's index", [&](Pc& p) { setPixel(p, 40, 60, 9); }, true, {40, 60, 1, 1}},
        {"an entry written with the colour it has",
         [&](Pc& p) { setColour(p, 5, 41, 31, 11); },
         true,
         {}},
        {"a pixel beyond the visible 64,000 bytes",
         [](Pc& p) { p.vga.frameBuffer[GraphicsPixels + 10] = 7; },
         true,
         {}},
        {"the text screen, whole",
         [](Pc& p) {
             p.vga.videoMode = TextMode3;
             // Text is redrawn whole on any change: the cursor going dark and a single new cell
             // below both report 640 by 400, unlike the graphics screen's tight rectangles.
             PutText(p, 1, 1, "A", 0x1E);
         },
         true,
         {0, 0, 640, 400}},
        {"the cursor goes dark", [](Pc&) {}, false, {0, 0, 640, 400}},
        {"the text screen as drawn", [](Pc&) {}, false, {}},
        {"a cell", [](Pc& p) { PutText(p, 5, 5, "B", 0x1E); }, false, {0, 0, 640, 400}},
        {"the graphics screen again, whole",
         [](Pc& p) { p.vga.videoMode = GraphicsMode13h; },
         false,
         {0, 0, 320, 200}},
    };
    ScreenPicture picture;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(*pc);
        // The picture carries over from step to step, so a change that is missed leaves old pixels
        // behind for the comparison with the fresh render to find.
        const PixelRect redrawn = UpdateScreenPicture(picture, *pc, step.cursorLit);
        EXPECT_EQ(redrawn.x, step.redrawn.x);
        EXPECT_EQ(redrawn.y, step.redrawn.y);
        EXPECT_EQ(redrawn.width, step.redrawn.width);
        EXPECT_EQ(redrawn.height, step.redrawn.height);
        ScreenImage fresh;
        RenderScreen(*pc, step.cursorLit, fresh);
        ASSERT_EQ(picture.width, fresh.width);
        ASSERT_EQ(picture.height, fresh.height);
        // One picture element is four bytes of the fresh image. The sizes must agree before
        // memcmp, which reads the fresh image's length from both buffers.
        ASSERT_EQ(picture.pixels.size() * 4, fresh.rgba.size());
        EXPECT_EQ(std::memcmp(picture.pixels.data(), fresh.rgba.data(), fresh.rgba.size()), 0);
    }
}
