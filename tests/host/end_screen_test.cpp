// The text screen after an end reported on the graphics screen: what the program printed, as
// the DOS prompt would show it.
#include "host/end_screen.h"
#include "host/screen_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::string Row(const Pc& pc, int row) {
    const std::string dump = TextScreenDump(pc.vga);
    std::size_t at = 0;
    // Skips row - 1 line ends. The row must exist in the dump: a failed find gives npos, and npos
    // + 1 is 0, which would start again at the first row.
    for (int n = 1; n < row; ++n) {
        at = dump.find('\n', at) + 1;
    }
    return dump.substr(at, dump.find('\n', at) - at);
}

TEST(EndScreen, ShowsTheLastLinesPrintedWithTheCursorBelowThem) {
    struct Case {
        const char* what;
        std::string printed;
        int lastRow; // the row of the last line printed
        std::string lastRowText;
        std::string firstRowText;
    };
    std::string many;
    for (int n = 1; n <= 30; ++n) {
        many += "line " + std::to_string(n) + "\n";
    }
    const Case cases[] = {
        {"a read error after the banner", "VORNIX Sys v1.06b\nRuntime error 100: disk read error\n",
         2, "Runtime error 100: disk read error", "VORNIX Sys v1.06b"},
        {"no line end at the end", "VORNIX Sys v1.06b\nKann nicht öffnen", 2, "Kann nicht öffnen",
         "VORNIX Sys v1.06b"},
        {"more than a screen: the last 24 lines", many, 24, "line 30", "line 7"},
        {"a line past 80 columns wraps", std::string(85, 'x') + "\n", 2, "xxxxx",
         std::string(80, 'x')},
    };
    for (const Case& c : cases) {
        auto pc = std::make_unique<Pc>();
        MakeEndScreen(c.printed, *pc);
        EXPECT_FALSE(ShowsGraphics(pc->vga)) << c.what;
        EXPECT_EQ(Row(*pc, 1), c.firstRowText) << c.what;
        EXPECT_EQ(Row(*pc, c.lastRow), c.lastRowText) << c.what;
        // This holds for the text without a final line end too: its last line is on row 2 and the
        // cursor still goes to row 3.
        EXPECT_EQ(pc->console.row, c.lastRow + 1) << c.what;
        // The high byte of a text cell is its attribute, here light grey on black; the low byte is
        // the character.
        EXPECT_EQ(pc->vga.textMemory[0] >> 8, 0x07) << c.what;
    }
}

} // namespace
