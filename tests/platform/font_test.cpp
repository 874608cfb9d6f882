/*
 * Checks the 8x8 and 8x16 bitmap fonts by their pixels, mostly with rules that hold for both
 * rather than with stored pictures. A table of fonts hands out each glyph as a view of its rows,
 * so one loop body serves either height. Rules over the whole set come first, blank codes and
 * distinct glyphs, then the joins and spacing of the box characters, and last a few glyphs with
 * known rows. The tests only read the font tables and do not depend on their order.
 */
#include "platform/font.h"
#include "platform/narrow.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// A glyph of either font as rows of bits, bit 7 the leftmost pixel.
struct GlyphView {
    // One byte per row, top row first. The view does not own the bytes, so it must not outlive the
    // font table.
    std::span<const std::uint8_t> rows;

    int Height() const { return static_cast<int>(rows.size()); }
    // x runs from 0 to 7: x = 3 tests the mask 0x10. A larger x shifts the mask away and reads as
    // unset.
    bool At(int x, int y) const { return (rows[Narrow<std::size_t>(y)] & (0x80 >> x)) != 0; }
    bool Blank() const {
        for (const std::uint8_t row : rows) {
            if (row != 0) {
                return false;
            }
        }
        return true;
    }
};

struct FontCase {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    GlyphView (*glyph)(int code);
};

const FontCase Fonts[] = {
    {"8x8", [](int code) { return GlyphView{Font8x8[Narrow<std::size_t>(code)]}; }},
    {"8x16", [](int code) { return GlyphView{Font8x16[Narrow<std::size_t>(code)]}; }},
};

bool SameGlyph(const GlyphView& a, const GlyphView& b) {
    // Given both ends of both ranges, std::equal also compares the lengths, so glyphs of different
    // heights are unequal and not read past their end.
    return std::equal(a.rows.begin(), a.rows.end(), b.rows.begin(), b.rows.end());
}

// How many separate runs of set pixels lie along one edge of the cell.
int RunsAlong(const GlyphView& g, bool vertical, int fixed) {
    // `fixed` is the column when walking down and the row when walking across. A row of 0x36, bits
    // 00110110, has two runs; 0x18 has one.
    const int length = vertical ? g.Height() : 8;
    int runs = 0;
    // Starting from unset lets a run that begins in the very first pixel count.
    bool previous = false;
    for (int i = 0; i < length; ++i) {
        const bool on = vertical ? g.At(fixed, i) : g.At(i, fixed);
        if (on && !previous) {
            ++runs;
        }
        previous = on;
    }
    return runs;
}

TEST(Font, OnlyTheBlankCodesAreBlank) {
    for (const FontCase& font : Fonts) {
        for (int code = 0; code < 256; ++code) {
            const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
            EXPECT_EQ(font.glyph(code).Blank(), blank) << font.name << " code " << code;
        }
    }
}

TEST(Font, EveryCodeHasItsOwnGlyph) {
    // Code page 437 has no two characters that look alike apart from the blanks 00h, 20h and
    // FFh (the no-break space), so any other pair of equal glyphs is a wrong glyph.
    for (const FontCase& font : Fonts) {
        // The bounds leave out 00h and FFh, and the inner loop leaves out 20h on either side.
        // Starting b after a compares each pair once.
        for (int a = 1; a < 255; ++a) {
            for (int b = a + 1; b < 255 && a != 0x20; ++b) {
                if (b != 0x20) {
                    EXPECT_FALSE(SameGlyph(font.glyph(a), font.glyph(b)))
                        << font.name << " codes " << a << " and " << b;
                }
            }
        }
    }
}

TEST(Font, BoxCharactersReachTheEdgesTheyName) {
    // Lines leaving the cell upwards, downwards, to the left, to the right: 1 single, 2 double.
    struct Box {
        std::uint8_t code;
        int up, down, left, right;
    };
    const Box boxes[] = {
        {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0},
        {0xB7, 0, 2, 1, 0}, {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0},
        {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0}, {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0},
        {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1}, {0xC2, 0, 1, 1, 1},
        {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
        {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2},
        {0xCB, 0, 2, 2, 2}, {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2},
        {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1}, {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1},
        {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2}, {0xD6, 0, 2, 0, 1},
        {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
    };
    // A line that leaves the cell upwards crosses the top row, so the runs across that row count
    // the lines: B5h has one at the top, one at the bottom, two on the left and none on the right.
    // A 0 also demands that the edge is empty, or the character would seem to join a neighbour it
    // should not touch.
    for (const FontCase& font : Fonts) {
        for (const Box& box : boxes) {
            const GlyphView g = font.glyph(box.code);
            EXPECT_EQ(RunsAlong(g, false, 0), box.up) << font.name << " code " << int(box.code);
            EXPECT_EQ(RunsAlong(g, false, g.Height() - 1), box.down)
                << font.name << " code " << int(box.code);
            EXPECT_EQ(RunsAlong(g, true, 0), box.left) << font.name << " code " << int(box.code);
            EXPECT_EQ(RunsAlong(g, true, 7), box.right) << font.name << " code " << int(box.code);
        }
    }
}

TEST(Font, DoubleRulesAreTwoSingleRulesOnePixelApart) {
    for (const FontCase& font : Fonts) {
        const GlyphView single = font.glyph(0xC4); // ─
        const GlyphView twin = font.glyph(0xCD);   // ═
        std::vector<int> singleRows;
        std::vector<int> twinRows;
        for (int y = 0; y < single.Height(); ++y) {
            if (single.rows[Narrow<std::size_t>(y)] != 0) {
                singleRows.push_back(y);
            }
            if (twin.rows[Narrow<std::size_t>(y)] != 0) {
                // A rule has to fill its whole row, or there would be gaps between neighbouring
                // cells.
                EXPECT_EQ(twin.rows[Narrow<std::size_t>(y)], 0xFF) << font.name << " row " << y;
                twinRows.push_back(y);
            }
        }
        ASSERT_EQ(singleRows.size(), 1u) << font.name;
        const int y = singleRows[0];
        // If the single rule is on row y, the double one has rows y - 1 and y + 1 and leaves y
        // itself blank.
        EXPECT_EQ(twinRows, (std::vector<int>{y - 1, y + 1})) << font.name;

        // ║ next to │: the same two-pixel width, one column between, every row alike.
        const GlyphView bar = font.glyph(0xB3);  // │
        const GlyphView bars = font.glyph(0xBA); // ║
        EXPECT_EQ(bar.rows[0], 0x18) << font.name;
        for (int row = 0; row < bars.Height(); ++row) {
            // 0x18 sets columns 3 and 4; 0x36 sets 2, 3, 5 and 6, with column 4 left free.
            EXPECT_EQ(bars.rows[Narrow<std::size_t>(row)], 0x36) << font.name << " row " << row;
        }
    }
}

TEST(Font, SpotChecks) {
    // 'A' of the 8x8 font: a pointed top, the bar on the fourth row.
    const std::array<std::uint8_t, 8> a8 = {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00};
    EXPECT_EQ(Font8x8['A'], a8);
    for (const FontCase& font : Fonts) {
        const GlyphView full = font.glyph(0xDB);  // █
        const GlyphView lower = font.glyph(0xDC); // ▄
        const GlyphView left = font.glyph(0xDD);  // ▌
        const int h = full.Height();
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(full.rows[Narrow<std::size_t>(y)], 0xFF) << font.name;
            // For 8 rows, rows 0 to 3 are empty and 4 to 7 full; the height decides where the half
            // lies.
            EXPECT_EQ(lower.rows[Narrow<std::size_t>(y)], y < h / 2 ? 0x00 : 0xFF) << font.name;
            EXPECT_EQ(left.rows[Narrow<std::size_t>(y)], 0xF0) << font.name;
        }
        // ▲ is a solid triangle, widest at the bottom, not the font's ↑.
        const GlyphView up = font.glyph(0x1E);
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < h; ++y) {
            if (up.rows[Narrow<std::size_t>(y)] != 0) {
                bottom = y;
                // Only the first row with a pixel sets `top`, while `bottom` moves on to the last
                // one.
                top = top < 0 ? y : top;
            }
        }
        // An empty glyph would leave -1 here, which must not be used as an index.
        ASSERT_GE(top, 0) << font.name;
        EXPECT_EQ(up.rows[Narrow<std::size_t>(top)], 0x10) << font.name;
        // The tip is the single column 3 and the base covers columns 0 to 6, so the triangle is
        // centred on its tip and column 7 stays free.
        EXPECT_EQ(up.rows[Narrow<std::size_t>(bottom)], 0xFE) << font.name;
    }
}

} // namespace
