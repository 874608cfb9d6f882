/*
 * Checks the text console, the keyboard buffer and key repeat on a simulated PC whose time is a
 * tick counter. Console tests write or read through the console calls, then look at the outcome in
 * up to three places: video memory, the cursor and colour state in the Pc, and the terminal text
 * and trace the host recorded. Keys are put in directly or from a retrace callback, and a program
 * end is caught as an exit code. The key repeat tests use a Pc without a host and move the clock
 * themselves.
 */
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Columns and rows count from 1, as on the console, while text memory counts from 0. A cell is one
// word with the character in the low byte and the attribute in the high byte; with 80 columns,
// column 1 of row 3 is word 160.
std::uint8_t CharAt(const Pc& pc, int column, int row) {
    return LowByte(pc.vga.textMemory[(row - 1) * TextColumns + column - 1]);
}
std::uint8_t AttrAt(const Pc& pc, int column, int row) {
    return HighByte(pc.vga.textMemory[(row - 1) * TextColumns + column - 1]);
}

// `host` has to stay before `pc`: the Pc is built with its address, and members are destroyed in
// reverse order.
struct ConsoleTest : ::testing::Test {
    RecordingHost host;
    std::unique_ptr<Pc> pc = std::make_unique<Pc>(&host);
    void SetUp() override { ConsoleStartUp(*pc); }
};

TEST_F(ConsoleTest, WritesAtTheCursorAndWrapsPastColumn80) {
    PlaceCursor(*pc, 79, 2);
    SetTextColour(*pc, 14);
    ConsoleWrite(*pc, "abc");
    EXPECT_EQ(CharAt(*pc, 79, 2), 'a');
    EXPECT_EQ(CharAt(*pc, 80, 2), 'b');
    EXPECT_EQ(CharAt(*pc, 1, 3), 'c');
    EXPECT_EQ(AttrAt(*pc, 1, 3), 14);
    EXPECT_EQ(pc->console.column, 2);
    // The wrap sends a line break to the terminal, yet the trace keeps the call as one write with
    // its starting cell and colour.
    EXPECT_EQ(host.terminal, "ab\nc");
    EXPECT_EQ(host.trace.back(), "write 79 2 14 \"abc\"");
}

TEST_F(ConsoleTest, ControlCharacters) {
    PlaceCursor(*pc, 5, 5);
    // The x moves the cursor to column 6, the bell leaves it there, the backspace returns to 5,
    // the y replaces the x, and the carriage return goes to column 1.
    ConsoleWrite(*pc, "x\a\by\r");
    EXPECT_EQ(CharAt(*pc, 5, 5), 'y') << "backspace moved back over the x";
    EXPECT_EQ(pc->console.column, 1);
    PlaceCursor(*pc, 1, 5);
    ConsoleWrite(*pc, "\b");
    EXPECT_EQ(pc->console.column, 1) << "not past column 1";
    EXPECT_EQ(host.trace[host.trace.size() - 2], "bell");
}

// The text moves up to row 24, row 25 is blanked, and the cursor stays on row 25.
TEST_F(ConsoleTest, LineEndOnTheLastRowScrolls) {
    PlaceCursor(*pc, 1, 25);
    ConsoleWrite(*pc, "bottom");
    ConsoleEndLine(*pc);
    EXPECT_EQ(pc->console.row, 25);
    EXPECT_EQ(CharAt(*pc, 1, 24), 'b');
    EXPECT_EQ(CharAt(*pc, 1, 25), ' ');
}

TEST_F(ConsoleTest, PlaceCursorIgnoresCellsOutsideTheArea) {
    PlaceCursor(*pc, 10, 10);
    // Each pair has one valid coordinate, and that one must not be taken over either: the call is
    // ignored as a whole.
    for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}}) {
        PlaceCursor(*pc, c, r);
        EXPECT_EQ(pc->console.column, 10);
        EXPECT_EQ(pc->console.row, 10);
    }
    PlaceCursor(*pc, 80, 25);
    EXPECT_EQ(pc->console.column, 80);
}

TEST_F(ConsoleTest, TextColourKeepsLowBitsAndAddsBlinkAbove15) {
    SetTextColour(*pc, 5);
    EXPECT_EQ(pc->console.textAttr, 5);
    // 1Ch is above 15, so its low four bits, 0Ch, are joined by the blink bit 80h.
    SetTextColour(*pc, 0x1C);
    EXPECT_EQ(pc->console.textAttr, 0x8C);
}

TEST_F(ConsoleTest, GraphicsOutputDrawsWholeCellsAndKeepsThe80ColumnArea) {
    BiosSetVideoMode(*pc, GraphicsMode13h);
    ConsoleGraphicsOutput(*pc);
    // 99 marks untouched pixels, as it differs from both the text colour 7 and the background 0.
    std::fill(pc->vga.frameBuffer.begin(), pc->vga.frameBuffer.end(), 99);
    SetTextColour(*pc, 7);
    PlaceCursor(*pc, 1, 2);
    ConsoleWrite(*pc, std::string(40, '\xDB')); // full blocks
    EXPECT_EQ(pc->console.column, 41) << "a 40-character line does not wrap";
    EXPECT_EQ(pc->vga.frameBuffer[8 * 320], 7);
    EXPECT_EQ(pc->vga.frameBuffer[15 * 320 + 319], 7);
    ConsoleEndLine(*pc);
    EXPECT_EQ(pc->console.row, 3);
    ConsoleWrite(*pc, " ");
    for (int y = 16; y < 24; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(pc->vga.frameBuffer[y * 320 + x], 0) << "clear pixels take 0";
        }
    }
    PlaceCursor(*pc, 41, 10);
    ConsoleWrite(*pc, "\xDB");
    EXPECT_EQ(pc->vga.frameBuffer[73 * 320], 99) << "column 41 is not drawn";
    EXPECT_TRUE(host.terminal.find("\u2588") == std::string::npos)
        << "graphics text is not echoed to the terminal";
}

// One extended key takes two reads, and the key behind it must wait until the scan code is
// fetched. An ordinary key gives its character only.
TEST_F(ConsoleTest, ExtendedKeysComeAsZeroThenScanCode) {
    KeyStroke(*pc, ExtendedKey(ScanDown));
    KeyStroke(*pc, MakeKeyWord('G', 0x22));
    EXPECT_TRUE(ConsoleKeyWaiting(*pc));
    EXPECT_EQ(ConsoleReadKey(*pc), 0);
    EXPECT_TRUE(ConsoleKeyWaiting(*pc)) << "the scan code still waits";
    EXPECT_EQ(ConsoleReadKey(*pc), ScanDown);
    EXPECT_EQ(ConsoleReadKey(*pc), 'G');
    EXPECT_FALSE(ConsoleKeyWaiting(*pc));
}

TEST_F(ConsoleTest, ReadKeyWaitsFrameByFrameUntilAKeyArrives) {
    // The key arrives only if the read itself advances the clock to frame 5; the read must also
    // return within that frame.
    host.onRetrace = [](Pc& p, std::uint64_t frame) {
        if (frame == 5) {
            KeyStroke(p, MakeKeyWord('x', 0x2D));
        }
    };
    EXPECT_EQ(ConsoleReadKey(*pc), 'x');
    EXPECT_EQ(FrameAt(pc->clock), 5u);
}

// A break counts as a waiting key, discards the 'a' typed before it, and ends the program at the
// next read.
TEST_F(ConsoleTest, BreakWritesCaretCAndEndsWith255) {
    KeyStroke(*pc, MakeKeyWord('a', 0x1E));
    KeyboardBreak(*pc);
    EXPECT_TRUE(ConsoleKeyWaiting(*pc));
    const int code = RunUntilEnd([&] { ConsoleReadKey(*pc); });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(pc->keyboard.count, 0);
    EXPECT_NE(host.terminal.find("^C\n"), std::string::npos);
    EXPECT_EQ(host.trace.back(), "exit 255");
}

TEST_F(ConsoleTest, BreakIsActedOnAtTheNextWrite) {
    KeyboardBreak(*pc);
    ConsoleWait(*pc, 100); // waits do not look at it
    EXPECT_EQ(RunUntilEnd([&] { ConsoleWrite(*pc, "x"); }), 255);
}

TEST_F(ConsoleTest, WaitCountsMillisecondsOnTheClock) {
    const Ticks before = pc->clock;
    ConsoleWait(*pc, 0);
    EXPECT_EQ(pc->clock, before);
    ConsoleWait(*pc, 1500);
    EXPECT_EQ(pc->clock - before, 1500 * TicksPerMs);
}

TEST(Typematic, RepeatsAfterTheDelayAtTheRate) {
    // The keyboard controller's table: code 0 is 30 per second, 0Bh 10.9, 1Fh 2.
    EXPECT_NEAR(1000.0 / (TypematicPeriodTicks(0) / double(TicksPerMs)), 30.0, 0.1);
    EXPECT_NEAR(1000.0 / (TypematicPeriodTicks(0x0B) / double(TicksPerMs)), 10.9, 0.05);
    EXPECT_NEAR(1000.0 / (TypematicPeriodTicks(0x1F) / double(TicksPerMs)), 2.0, 0.01);
    // Delay codes run in steps of 250 ms, from code 0 to code 3.
    EXPECT_EQ(TypematicDelayTicks(0), 250 * TicksPerMs);
    EXPECT_EQ(TypematicDelayTicks(3), 1000 * TicksPerMs);

    auto pc = std::make_unique<Pc>();
    BiosSetTypematic(*pc, 0, 0);
    KeyDown(*pc, ExtendedKey(ScanDown));
    int delivered = 0;
    // Takes a time since the Pc was made, not a span. Emptying the buffer at each step keeps
    // repeats from being dropped because it is full.
    auto drainUntil = [&](Ticks ms) {
        AdvanceClock(*pc, ms * TicksPerMs);
        while (pc->keyboard.count > 0) {
            KeyboardTake(*pc);
            ++delivered;
        }
    };
    drainUntil(249);
    EXPECT_EQ(delivered, 1) << "no repeat before 250 ms";
    drainUntil(250);
    EXPECT_EQ(delivered, 2);
    // Steps of 50 ms let at most two repeats gather. Of the second after the first repeat, 29 more
    // are due by 1250 ms; the thirtieth is not.
    for (Ticks ms = 300; ms <= 1250; ms += 50) {
        drainUntil(ms);
    }
    EXPECT_EQ(delivered, 2 + 29) << "then 30 per second";
    KeyUp(*pc);
    // Long after release the count must not have moved.
    drainUntil(3000);
    EXPECT_EQ(delivered, 31);
}

// Once the buffer is full, new keys are lost and the oldest are kept, so the first one out is
// still 'a'.
TEST(Typematic, FullBufferDropsKeys) {
    auto pc = std::make_unique<Pc>();
    for (int i = 0; i < 20; ++i) {
        KeyStroke(*pc, CharacterKey(Narrow<std::uint8_t>('a' + i)));
    }
    EXPECT_EQ(pc->keyboard.count, Keyboard::BufferSize);
    EXPECT_EQ(KeyboardTake(*pc) & 0xFF, 'a');
}

} // namespace
