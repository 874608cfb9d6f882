#include "host/screen_image.h"

#include "platform/bios.h"
#include "platform/font.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

void PutText(Pc& pc, int column, int row, std::string_view bytes, std::uint8_t attr) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        pc.vga.textMemory[static_cast<std::size_t>((row - 1) * TextColumns + column - 1) + i] =
            static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[i]) | attr << 8);
    }
}

std::vector<std::uint8_t> TextPixels(const Pc& pc, bool cursorLit) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(TextImageWidth) * TextImageHeight);
    RenderTextIndexed(pc.vga, pc.console, cursorLit, pixels.data());
    return pixels;
}

// The 8x16 cell at (column, row), 1-based, as 16 rows of '#' (foreground) and '.' (any other).
std::string CellPicture(const std::vector<std::uint8_t>& pixels, int column, int row,
                        std::uint8_t foreground) {
    std::string out;
    for (int line = 0; line < TextCellHeight; ++line) {
        for (int x = 0; x < TextCellWidth; ++x) {
            const std::size_t at =
                static_cast<std::size_t>(((row - 1) * TextCellHeight + line) * TextImageWidth +
                                         (column - 1) * TextCellWidth + x);
            out += pixels[at] == foreground ? '#' : '.';
        }
        out += '\n';
    }
    return out;
}

std::string GlyphPicture(std::uint8_t character, bool withCursor) {
    std::string out;
    for (int line = 0; line < TextCellHeight; ++line) {
        const bool cursorLine = withCursor && line >= CursorFirstLine && line <= CursorLastLine;
        for (int x = 0; x < TextCellWidth; ++x) {
            const bool set =
                cursorLine || (Font8x16[character][static_cast<std::size_t>(line)] & (0x80 >> x));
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
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        PutText(*pc, static_cast<int>(i) + 3, 5,
                std::string(1, static_cast<char>(cases[i].character)), cases[i].attr);
    }
    const auto pixels = TextPixels(*pc, false);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int column = static_cast<int>(i) + 3;
        SCOPED_TRACE("character " + std::to_string(c.character));
        EXPECT_EQ(CellPicture(pixels, column, 5, c.foreground), GlyphPicture(c.character, false));
        // Every pixel of the cell is the foreground or the background colour.
        for (int line = 0; line < TextCellHeight; ++line) {
            for (int x = 0; x < TextCellWidth; ++x) {
                const std::uint8_t p = pixels[static_cast<std::size_t>(
                    (4 * TextCellHeight + line) * TextImageWidth + (column - 1) * 8 + x)];
                EXPECT_TRUE(p == c.foreground || p == c.background) << int(p);
            }
        }
    }
}

TEST(ScreenImageTest, CursorUnderlinesTheConsoleCellWhenLit) {
    auto pc = std::make_unique<Pc>();
    PutText(*pc, 10, 3, "x", 0x1A);
    pc->console.column = 10;
    pc->console.row = 3;
    const auto lit = TextPixels(*pc, true);
    const auto dark = TextPixels(*pc, false);
    EXPECT_EQ(CellPicture(lit, 10, 3, 10), GlyphPicture('x', true));
    EXPECT_EQ(CellPicture(dark, 10, 3, 10), GlyphPicture('x', false));
    // Nowhere else does the cursor change the picture.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < lit.size(); ++i) {
        differing += lit[i] != dark[i] ? 1 : 0;
    }
    const std::string withCursor = GlyphPicture('x', true);
    const std::string without = GlyphPicture('x', false);
    std::size_t expected = 0;
    for (std::size_t i = 0; i < withCursor.size(); ++i) {
        expected += withCursor[i] != without[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, expected);
    EXPECT_GT(expected, 0u);
}

TEST(ScreenImageTest, TextRgbaUsesTheTextColours) {
    auto pc = std::make_unique<Pc>();
    PutText(*pc, 1, 1, "\xDB", 0x2E); // full block: yellow on green
    ScreenImage image;
    RenderScreen(*pc, false, image);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    const auto colourAt = [&](int x, int y) {
        const std::uint8_t* p = &image.rgba[static_cast<std::size_t>(y * image.width + x) * 4];
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    const auto expect = [](int colour) {
        return std::array<std::uint8_t, 4>{Dac6To8(TextModeColours[colour][0]),
                                           Dac6To8(TextModeColours[colour][1]),
                                           Dac6To8(TextModeColours[colour][2]), 0xFF};
    };
    EXPECT_EQ(colourAt(3, 8), expect(14));
    EXPECT_EQ(colourAt(3, 8), (std::array<std::uint8_t, 4>{255, 255, 85, 255}));
    EXPECT_EQ(colourAt(8, 8), expect(0)); // the next cell: a blank, grey on black
}

TEST(ScreenImageTest, GraphicsScreenGoesThroughTheDac) {
    auto pc = std::make_unique<Pc>();
    pc->vga.videoMode = GraphicsMode13h;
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
    EXPECT_EQ((std::array<int, 4>{image.rgba[0], image.rgba[1], image.rgba[2], image.rgba[3]}),
              (std::array<int, 4>{255, 130, 4, 255}));
    EXPECT_EQ((std::array<int, 4>{last[0], last[1], last[2], last[3]}),
              (std::array<int, 4>{255, 130, 4, 255}));
    EXPECT_EQ(image.rgba[4], Dac6To8(pc->vga.dac[0]));
}

TEST(ScreenImageTest, TextDumpIsUtf8WithTrailingBlanksTrimmed) {
    auto pc = std::make_unique<Pc>();
    PutText(*pc, 1, 1, "VORNIX Sys v1.06b    ", 0x07);
    PutText(*pc, 3, 2,
            "Gr\x81\xE1"
            "e \x84\x94 \xC4\xCD",
            0x1F);
    PutText(*pc, 1, 3, std::string("a\0b", 3), 0x07); // character 0 shows as a blank
    PutText(*pc, 80, 25, "Z", 0x07);
    const std::string dump = TextScreenDump(pc->vga);

    std::vector<std::string> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(dump.back(), '\n');
    EXPECT_EQ(lines[0], "VORNIX Sys v1.06b");
    EXPECT_EQ(lines[1], "  Grüße äö ─═");
    EXPECT_EQ(lines[2], "a b");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[24], std::string(79, ' ') + "Z");
}

} // namespace
