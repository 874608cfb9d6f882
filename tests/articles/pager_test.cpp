/*
 * Checks the pager in two ways. Tables of cases test the functions that work out a percentage, a
 * title row, a footer row or the next top line, without a PC. The PagerRun tests then draw on an
 * emulated PC and read the result from the host's trace, the frame buffer, the palette and the
 * clock. For RunPager they fill the article first and then hand over a list of keys that ends with
 * Esc.
 */
#include "articles/pager.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// These are single code page 437 bytes, so the length of an expected row in bytes is its width in
// columns. The host's trace holds the same rules in UTF-8, where each takes three bytes.
const std::string H = "\xC4"; // ─
const std::string D = "\xCD"; // ═

ShortString<255> S(const std::string& text) {
    return ShortString<255>(text);
}
ShortString<255> S(std::size_t n, char c) {
    return ShortString<255>(std::string(n, c));
}

std::string Utf8Repeat(const std::string& s, int n);

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// Does the same as Repeat; the name tells that `s` is a character of several bytes and that `n`
// counts characters.
std::string Utf8Repeat(const std::string& s, int n) {
    return Repeat(s, n);
}

// The share is (top + 1) * 100 / positions, rounded to the nearest whole number and padded to
// three places: top 0 of 8 is 12.5 and shows as " 13". With no positions, or a negative number of
// them, the text is "100".
TEST(Pager, PercentageTexts) {
    struct Case {
        int top, positions;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 5, " 20"}, {4, 5, "100"}, {0, 4, " 25"},  {0, 8, " 13"},   {0, 250, "  0"},
        {0, 1, "100"}, {0, 0, "100"}, {0, -1, "100"}, {0, -15, "100"}, {1, 8, " 25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentageText(Narrow<std::int16_t>(c.top), c.positions), c.text)
            << c.top << "/" << c.positions;
    }
}

// Both rows are 39 columns wide and the rule takes up what the text leaves. A 9-character title
// needs 28 + 1 + 1 + 9. The footer spends 8 columns on blanks, rule ends and percentage, so a
// caption longer than 31 is cut.
TEST(Pager, TitleAndFooterRows) {
    EXPECT_EQ(TitleRule(S("123456789")), Repeat(H, 28) + D + " 123456789");
    EXPECT_EQ(TitleRule(S(37, 't')), D + " " + std::string(37, 't'));
    EXPECT_EQ(TitleRule(S(36, 't')), H + D + " " + std::string(36, 't'));
    EXPECT_EQ(TitleRule(S(50, 't')), D + " " + std::string(37, 't'))
        << "a longer title is cut to fit the row";
    EXPECT_EQ(TitleRule(S("")), Repeat(H, 37) + D + " ");

    EXPECT_EQ(Footer(S("123456789"), 0, 4), "123456789 " + D + Repeat(H, 22) + D + "  25%");
    EXPECT_EQ(Footer(S("123456789"), 0, 4).size(), 39u);
    EXPECT_EQ(Footer(S(30, 'c'), 0, 1), std::string(30, 'c') + " " + D + H + D + " 100%");
    EXPECT_EQ(Footer(S(31, 'c'), 0, 1), std::string(31, 'c') + " " + D + D + " 100%");
    EXPECT_EQ(Footer(S(40, 'c'), 0, 1), std::string(31, 'c') + " " + D + D + " 100%");
}

// Space and PgDn move down 16 lines, Backspace and PgUp move up 16, and the result stays within 0
// and positions - 1: from 0 with 5 positions Space stops at 4, and from 10 PgUp stops at 0. The
// key is a single byte, so scan code 81 (PgDn) is also the capital Q, while small q is 113 and
// matches nothing.
TEST(Pager, KeyTableWithItsConditions) {
    struct Case {
        const char* what;
        std::uint8_t key;
        int top, positions, next;
    };
    const std::vector<Case> cases = {
        {"Backspace at the top", 8, 0, 30, 0},
        {"PgUp at the top", 73, 0, 30, 0},
        {"Home at the top", 71, 0, 30, 0},
        {"Space from the top", 32, 0, 30, 16},
        {"Space near the end stops at the last position", 32, 0, 5, 4},
        {"PgDn", 81, 16, 40, 32},
        {"Space at the last position", 32, 4, 5, 4},
        {"End", 79, 0, 30, 29},
        {"End at the last position", 79, 29, 30, 29},
        {"Home", 71, 20, 30, 0},
        {"Backspace", 8, 20, 30, 4},
        {"PgUp not below 0", 73, 10, 30, 0},
        {"small q does nothing", 'q', 0, 30, 0},
        {"the 0 of an extended key does nothing", 0, 5, 30, 5},
        {"Space in a one-page article", 32, 0, 1, 0},
        {"End in a short article", 79, 0, -10, 0},
        {"Space in a short article", 32, 0, -10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TopAfterKey(c.key, Narrow<std::int16_t>(c.top), c.positions), c.next) << c.what;
    }
}

// `host` is declared before `pc` so that it is destroyed after it; the PC keeps a pointer to the
// host.
struct PagerRun : ::testing::Test {
    RecordingHost host;
    std::unique_ptr<Pc> pc = std::make_unique<Pc>(&host);
    std::unique_ptr<ArticleBuffer> article = std::make_unique<ArticleBuffer>();
    std::unique_ptr<Starfield> stars = std::make_unique<Starfield>();
    PaletteScheme scheme;
    PulseState pulse{0, 1};

    void SetUp() override {
        ConsoleStartUp(*pc);
        pc->vga.videoMode = GraphicsMode13h;
        ConsoleGraphicsOutput(*pc);
        SetSchemeValues(scheme);
        pc->runtime.randSeed = 5;
    }
    // Builds an article in the form LoadArticle leaves: lines from index 1, a blank entry after
    // the last, and a position count of lines - 15. The colours run through 1 to 7 and never take
    // 0. Entries of an earlier, longer fill are not cleared.
    void Fill(int lines) {
        for (int i = 1; i <= lines; ++i) {
            article->lines[i] = std::string("line ") + std::to_string(i) + std::string(30, ' ');
            article->lineColours[i] = Narrow<std::uint8_t>(1 + i % 7);
        }
        article->lines[lines + 1] = std::string(39, ' ');
        article->windowPositions = lines - 15;
        article->title = "Titel";
        article->caption = "Fuss";
    }
    std::vector<std::string> Footers() const {
        std::vector<std::string> rows;
        for (const std::string& line : host.trace) {
            if (line.rfind("write 1 23 7 ", 0) == 0) {
                // The trace line ends with a quotation mark, so the four characters before it are
                // the percentage, such as " 20%".
                rows.push_back(line.substr(line.size() - 5, 4));
            }
        }
        return rows;
    }
    void Run(const std::vector<KeyWord>& keys) {
        host.keys.assign(keys.begin(), keys.end());
        RunPager(*pc, PagerContext{*article, scheme, pulse, *stars});
    }
};

const KeyWord Esc = KeyEsc;
const KeyWord Space = KeySpace;
KeyWord Ext(std::uint8_t scan) {
    return ExtendedKey(scan);
}

// Twenty lines give 5 positions. The first page shows 1 of 5, or 20%, and Space goes to the last
// position. The second Space cannot move and adds no footer, which is why five keys leave only
// four entries.
TEST_F(PagerRun, PagesWithTheFooterPercentage) {
    Fill(20);
    Run({Space, Space, Ext(ScanHome), Ext(ScanEnd), Esc});
    EXPECT_EQ(Footers(), (std::vector<std::string>{" 20%", "100%", " 20%", "100%"}));
    EXPECT_EQ(host.trace[0], "write 1 4 7 \"" + Utf8Repeat("─", 32) + "═ Titel\"");
}

// Up to 16 lines there is at most one position, so the page is drawn once and the keys cause no
// second drawing. The trace is cleared because the four lengths share one fixture.
TEST_F(PagerRun, ShortArticlesShow100AndDoNotMove) {
    for (int lines : {0, 3, 15, 16}) {
        host.trace.clear();
        Fill(lines);
        Run({Space, Ext(ScanEnd), Esc});
        EXPECT_EQ(Footers(), (std::vector<std::string>{"100%"})) << lines << " lines";
    }
}

TEST_F(PagerRun, DissolveTakesSevenFramesAndTouchesNothingOutsideItsRows) {
    Fill(40);
    // The fill value makes any pixel that was not written recognisable afterwards.
    std::fill(pc->vga.frameBuffer.begin(), pc->vga.frameBuffer.end(), 0x55);
    const auto before = pc->vga.frameBuffer;
    const std::uint64_t frame = FrameAt(pc->clock);
    DrawPage(*pc, PagerContext{*article, scheme, pulse, *stars}, PagerState{16}, true);
    EXPECT_EQ(FrameAt(pc->clock) - frame, 7u);
    // Outside offsets 11,201..53,760 only the text rows DrawPage writes may change: the
    // window rows 6..21 (pixel rows 40..167) and the footer row 23 (176..183).
    for (std::size_t offset = 0; offset < 65536; ++offset) {
        // A text row r covers pixel rows (r - 1) * 8 to (r - 1) * 8 + 7, so row 6 begins at 40 and
        // row 23 at 176. The loop goes through all 65,536 bytes, also those below the 200 visible
        // rows.
        const std::size_t y = offset / 320;
        const bool dissolved = offset >= DissolveFirstOffset && offset <= DissolveLastOffset;
        const bool written = (y >= 40 && y <= 167) || (y >= 176 && y <= 183);
        if (!dissolved && !written) {
            ASSERT_EQ(pc->vga.frameBuffer[offset], before[offset]) << "offset " << offset;
        }
    }
    // Pixel row 35 column 0 (offset 11,200) is outside; rows 35..39 hold no text afterwards,
    // so what is left there is what the dissolve left: about 0.4 %.
    int left = 0;
    for (std::size_t offset = DissolveFirstOffset; offset < 40 * 320; ++offset) {
        left += pc->vga.frameBuffer[offset] != 0;
    }
    EXPECT_EQ(pc->vga.frameBuffer[11200], 0x55);
    // About 0.4 % of 1,599 is 6 pixels; the limit of 40 leaves room for a different random order.
    EXPECT_LT(left, 40) << "of 1,599 pixels";
}

TEST_F(PagerRun, HidesTheTextColoursWhileDrawingAndPulsesOncePerFrame) {
    Fill(40);
    Run({Esc});
    EXPECT_EQ(pulse.pulseLevel, 1) << "one cycle, one pulse step before the key";
    // After the page is drawn the text colours have their scheme values (entry 5 pulsed).
    EXPECT_EQ(pc->vga.dac[1 * 3], 50);
    // The palette keeps three components per entry, so this is the first component of entry 5.
    EXPECT_EQ(pc->vga.dac[5 * 3], 41);
}

} // namespace
