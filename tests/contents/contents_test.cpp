/*
 * Checks the built-in contents table and the menu that works on it. MenuRun prepares a PC with a
 * picture file and the table, feeds keys to RunContentsMenu and returns the selection it ends
 * with. The drawing tests read the host's trace by position: the 15 articles come first, then the
 * 4 headings, and from index 19 the highlights of the key loop. A change in drawing order
 * therefore moves the expected indexes.
 */
#include "contents/contents_menu.h"
#include "contents/contents_table.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "support/gif_fixture.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Articles and sections are counted from 1, and unused places keep row 0 and an empty title.
// Article rows must rise, and no row may serve two entries, whether article or heading.
TEST(ContentsTable, HoldsTheIssueWithItsInvariants) {
    ContentsTable t;
    BuildContentsTable(t);
    EXPECT_EQ(t.articleCount, 15);
    EXPECT_EQ(t.sectionCount, 4);
    EXPECT_EQ(t.articles[10].key, "vx1d_bre") << "the 12-character literal is cut to 8";
    EXPECT_EQ(t.articles[6].title, "spr\x81"
                                   "cheklopfer");
    // The ü is stored as one byte, so the size equals the number of letters.
    EXPECT_EQ(t.articles[6].title.Size(), 14u);
    EXPECT_EQ(t.articles[15].key, "vx1d_end");
    for (int n = 16; n <= MaxArticles; ++n) {
        EXPECT_EQ(t.articles[n].row, 0);
        EXPECT_EQ(t.articles[n].title.Size(), 0u);
    }
    EXPECT_EQ(t.sections[5].row, 0);
    std::vector<int> rows;
    for (int n = 1; n <= t.articleCount; ++n) {
        rows.push_back(t.articles[n].row);
        if (n > 1) {
            EXPECT_GT(t.articles[n].row, t.articles[n - 1].row) << "article rows rise";
        }
    }
    for (int s = 1; s <= t.sectionCount; ++s) {
        rows.push_back(t.sections[s].row);
    }
    for (int row : rows) {
        EXPECT_GE(row, 2);
        EXPECT_LE(row, 24);
    }
    // Sorting brings equal rows together, which is what adjacent_find needs to see a row used
    // twice.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end()) << "no row twice";
}

// The constructor writes a generated GIF into the data folder and sets graphics mode before any
// run. `host` comes before `pc`, which points to it, and so is destroyed later.
struct MenuRun {
    RecordingHost host;
    std::unique_ptr<Pc> pc = std::make_unique<Pc>(&host);
    ContentsTable contents;
    GifLoader pictures;
    PaletteScheme scheme;
    PulseState pulse{0, 1};

    explicit MenuRun(const std::string& dir) {
        pc->runtime.dataDir = dir;
        WriteFileBytes(dir + "/vx1_bgfx.dat", EncodeGif87a(PatternPicture()));
        BuildContentsTable(contents);
        SetSchemeValues(scheme);
        ConsoleStartUp(*pc);
        pc->vga.videoMode = GraphicsMode13h;
        ConsoleGraphicsOutput(*pc);
    }
    // RunContentsMenu changes the local copy of `selection`, and returning it gives the test the
    // choice. The given keys replace any left from an earlier run.
    std::uint8_t Run(std::uint8_t selection, const std::vector<KeyWord>& keys) {
        host.keys.assign(keys.begin(), keys.end());
        RunContentsMenu(*pc, MenuContext{contents, pictures, scheme, pulse}, selection);
        return selection;
    }
    // Keeps only the text writes, so an index counts writes and not other events in the trace.
    std::vector<std::string> Writes() const {
        std::vector<std::string> writes;
        for (const std::string& line : host.trace) {
            if (line.rfind("write ", 0) == 0) {
                writes.push_back(line);
            }
        }
        return writes;
    }
};

constexpr KeyWord Key(char c) {
    return CharacterKey(Wrap8(c));
}
constexpr KeyWord Extended(std::uint8_t scan) {
    return ExtendedKey(scan);
}
const KeyWord Enter = KeyEnter;
const KeyWord Tab = KeyTab;
const KeyWord Esc = KeyEsc;

struct MenuCase {
    const char* what;
    std::uint8_t start;
    std::vector<KeyWord> keys;
    std::uint8_t chosen;
};

// The menu stops at both ends and does not wrap round. Capital G, H, O and P have the codes 71,
// 72, 79 and 80, the same as the scan codes of Home, Up, End and Down, so they act as those keys;
// the small letters have other codes.
TEST(ContentsMenu, KeysMoveTheHighlightAndEnterOrTabLeave) {
    const std::vector<MenuCase> cases = {
        {"Enter on the first entry", 1, {Enter}, 1},
        {"opens on the entry chosen last", 5, {Enter}, 5},
        {"Up on entry 1 stays", 1, {Extended(ScanUp), Enter}, 1},
        {"Down on entry 15 stays", 15, {Extended(ScanDown), Enter}, 15},
        {"Down twice", 1, {Extended(ScanDown), Extended(ScanDown), Enter}, 3},
        {"End", 1, {Extended(ScanEnd), Enter}, 15},
        {"Home", 12, {Extended(ScanHome), Enter}, 1},
        {"capital G is Home", 3, {Key('G'), Enter}, 1},
        {"capital H is Up", 3, {Key('H'), Enter}, 2},
        {"capital O is End", 3, {Key('O'), Enter}, 15},
        {"capital P is Down", 3, {Key('P'), Enter}, 4},
        {"small g h o p do nothing", 3, {Key('g'), Key('h'), Key('o'), Key('p'), Enter}, 3},
        {"Escape does nothing", 5, {Esc, Esc, Enter}, 5},
        {"PgUp PgDn Space do nothing",
         4,
         {Extended(ScanPageUp), Extended(ScanPageDown), Key(' '), Enter},
         4},
        {"Tab gives the hidden page", 7, {Extended(ScanDown), Tab}, HiddenPageMarker},
    };
    for (const MenuCase& c : cases) {
        MenuRun run(FreshTestDir("menu-keys"));
        EXPECT_EQ(run.Run(c.start, c.keys), c.chosen) << c.what;
        // An empty queue shows that the menu read every key up to the one that left it.
        EXPECT_TRUE(run.host.keys.empty()) << c.what;
    }
}

// An extended key reaches the menu as two bytes, 0 and then the scan code, and the loop draws the
// highlight and takes it away for each. Down therefore gives two pairs of writes on entry 5 before
// the highlight appears on entry 6, and Enter removes that one. Normal entries use colour 1 and
// the highlighted one colour 5.
TEST(ContentsMenu, WritesTheFourFormsAtTheirColumnsAndColours) {
    MenuRun run(FreshTestDir("menu-forms"));
    run.Run(5, {Extended(ScanDown), Enter});
    const std::vector<std::string> writes = run.Writes();
    ASSERT_GE(writes.size(), 15u + 4u + 4u);
    // First drawing: marker, title, two blanks; the highlighted entry with "(".
    EXPECT_EQ(writes[0], "write 13 3 1 \"   editorial  \"");
    EXPECT_EQ(writes[4], "write 13 9 5 \"(die top ten  \"");
    EXPECT_EQ(writes[8], "write 13 15 1 \"   interview:kel/vu^brennox  \"");
    // Section headings in colour 7 at column 14.
    EXPECT_EQ(writes[15], "write 14 2 7 \"das übliche..\"");
    EXPECT_EQ(writes[18], "write 14 19 7 \"poesie für armeisen\"");
    // The key loop: highlight, restore, the next highlight.
    EXPECT_EQ(writes[19], "write 13 9 5 \"(DIE TOP TEN) \"");
    EXPECT_EQ(writes[20], "write 13 9 1 \"   die top ten\"");
    EXPECT_EQ(writes[21], "write 13 9 5 \"(DIE TOP TEN) \"") << "the 0 of Down redraws";
    EXPECT_EQ(writes[22], "write 13 9 1 \"   die top ten\"");
    EXPECT_EQ(writes[23], "write 13 10 5 \"(SPRüCHEKLOPFER) \"") << "umlauts stay small";
    EXPECT_EQ(writes.back(), "write 13 10 1 \"   sprücheklopfer\"")
        << "no highlight is left when the menu returns";
}

// The umlauts are bytes outside a to z and pass through unchanged, so "einführung" becomes
// "EINFüHRUNG".
TEST(ContentsMenu, CapitalisesOnlyAsciiLetters) {
    const std::vector<std::pair<int, std::string>> cases = {{8, "(ICQ-EINFüHRUNG) "},
                                                            {12, "(ABENDS,HALB ZWöLF) "},
                                                            {13, "(BUSCHMäNNER..) "},
                                                            {10, "(BRENNOX#1 REVIEW) "},
                                                            {3, "(DIE HILFE-SEITE!) "}};
    for (const auto& [entry, text] : cases) {
        MenuRun run(FreshTestDir("menu-caps"));
        run.Run(Narrow<std::uint8_t>(entry), {Enter});
        const std::vector<std::string> writes = run.Writes();
        // Index 19 is the first highlight after the 15 articles and 4 headings. Including the
        // quotation marks in the search makes it match the whole text, with its brackets and final
        // blank.
        EXPECT_NE(writes[19].find("\"" + text + "\""), std::string::npos) << writes[19];
    }
}

// The two keys are put in with KeyStroke before the run, so both are waiting when the loop starts.
// Each still costs one frame and one pulse step, which takes the level from 0 to 2.
TEST(ContentsMenu, PulsesBeforeEveryKeyEvenWhenOneIsWaiting) {
    MenuRun run(FreshTestDir("menu-pulse"));
    KeyStroke(*run.pc, Key('x'));
    KeyStroke(*run.pc, Enter);
    const std::uint64_t before = FrameAt(run.pc->clock);
    run.Run(1, {});
    EXPECT_EQ(run.pulse.pulseLevel, 2) << "one pulse step for each of the two keys";
    EXPECT_EQ(FrameAt(run.pc->clock) - before, 192u + 2u) << "fade-in, then a frame per key";
}

} // namespace
