/*
 * Checks the colour table, the frame buffer writes, the retrace wait and the palette effects built
 * on them. Each test makes its own Pc, drives it through the screen functions or the ports, and
 * reads the result back from pc.vga or the clock. The fade tests also attach a recording host
 * whose retrace hook samples one colour entry per retrace, so they can check the steps in between
 * as well as the end state.
 */
#include "platform/narrow.h"
#include "screen/palette.h"
#include "screen/vga_screen.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;

// Reads the table directly, three bytes per entry, so entry 255 is bytes 765 to 767; index must
// stay within 0 to 255.
Rgb Entry(const Pc& pc, int index) {
    return {pc.vga.dac[index * 3], pc.vga.dac[index * 3 + 1], pc.vga.dac[index * 3 + 2]};
}

TEST(Dac, KeepsLowSixBitsAndReadsBack) {
    auto pc = std::make_unique<Pc>();
    // 64 has only bit 6 set, so the six bits kept are 0: one past the maximum gives black, not
    // full brightness.
    SetPaletteEntry(*pc, 9, 64, 64, 64);
    EXPECT_EQ(Entry(*pc, 9), (Rgb{0, 0, 0}));
    SetPaletteEntry(*pc, 9, 63, 63, 63);
    EXPECT_EQ(Entry(*pc, 9), (Rgb{63, 63, 63}));
    SetPaletteEntry(*pc, 200, 0x41, 0x82, 0xFF);
    std::uint8_t r = 0, g = 0, b = 0;
    GetPaletteEntry(*pc, 200, r, g, b);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{1, 2, 63}));
}

TEST(Dac, AutoAdvancesAcrossEntries) {
    auto pc = std::make_unique<Pc>();
    // The index is written once. After every third data byte the write position moves to the next
    // entry, so six bytes fill entries 254 and 255.
    OutPort(*pc, DacWriteIndexPort, 254);
    for (int v : {1, 2, 3, 4, 5, 6}) {
        OutPort(*pc, DacDataPort, Narrow<std::uint8_t>(v));
    }
    EXPECT_EQ(Entry(*pc, 254), (Rgb{1, 2, 3}));
    EXPECT_EQ(Entry(*pc, 255), (Rgb{4, 5, 6}));
}

TEST(FrameBuffer, FillLeavesLastByteAndPutPixelWraps) {
    auto pc = std::make_unique<Pc>();
    // A marker in the last byte: the fill covers offsets 0 to FFFEh, which is 65,535 bytes.
    pc->vga.frameBuffer[0xFFFF] = 77;
    FillScreen(*pc, 9);
    EXPECT_EQ(pc->vga.frameBuffer[0], 9);
    EXPECT_EQ(pc->vga.frameBuffer[0xFFFE], 9);
    EXPECT_EQ(pc->vga.frameBuffer[0xFFFF], 77);
    PutPixel(*pc, 319, 199, 3);
    EXPECT_EQ(pc->vga.frameBuffer[63999], 3);
    PutPixel(*pc, 0, 205, 4); // 65,600 wraps to 64
    EXPECT_EQ(pc->vga.frameBuffer[64], 4);
    PutPixel(*pc, 1000, 0, 5); // far columns run on into later rows
    EXPECT_EQ(pc->vga.frameBuffer[1000], 5);
}

TEST(Retrace, ReturnsAtTheStartOfTheNextRetraceOneFrameApart) {
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);
    WaitVerticalRetrace(*pc);
    EXPECT_EQ(pc->clock, TicksPerFrame);
    EXPECT_TRUE(InVerticalRetrace(pc->clock));
    WaitVerticalRetrace(*pc); // called during a retrace: waits for the next one
    EXPECT_EQ(pc->clock, 2 * TicksPerFrame);
    // From 2.5 frames the wait ends at 3, so it aligns to the frame grid instead of adding a whole
    // frame.
    pc->clock += TicksPerFrame / 2;
    WaitVerticalRetrace(*pc);
    EXPECT_EQ(pc->clock, 3 * TicksPerFrame);
    EXPECT_EQ(host.retraces, 3u);
}

TEST(Scheme, AppliesItsValuesInOrder) {
    auto pc = std::make_unique<Pc>();
    PaletteScheme scheme;
    SetSchemeValues(scheme);
    SetPaletteEntry(*pc, 0, 10, 10, 10);
    // Entry 2 is not in the scheme, so its value must survive; entry 0 starts non-black to show
    // that ApplyScheme blackens it.
    SetPaletteEntry(*pc, 2, 9, 9, 9);
    ApplyScheme(*pc, scheme);
    const std::vector<std::pair<int, Rgb>> expected = {
        {0, {0, 0, 0}},     {1, {50, 30, 10}},  {3, {63, 52, 20}}, {4, {13, 28, 58}},
        {5, {60, 50, 40}},  {6, {20, 40, 20}},  {7, {60, 50, 20}}, {11, {10, 20, 30}},
        {12, {20, 30, 40}}, {13, {30, 40, 50}}, {2, {9, 9, 9}}};
    for (const auto& [index, rgb] : expected) {
        EXPECT_EQ(Entry(*pc, index), rgb) << "entry " << index;
    }
    // The write order: 0, then 5, 1, 7, 4, 6, 3, 11, 12, 13.
    std::vector<int> order;
    for (const SchemeColour& c : scheme.colours) {
        order.push_back(c.index);
    }
    EXPECT_EQ(order, (std::vector<int>{5, 1, 7, 4, 6, 3, 11, 12, 13}));

    HideTextColours(*pc);
    for (int index : {5, 1, 4, 6, 3}) {
        EXPECT_EQ(Entry(*pc, index), (Rgb{0, 0, 0}));
    }
    EXPECT_EQ(Entry(*pc, 7), (Rgb{60, 50, 20}));
    // Pulsing rewrites entry 5, so ShowTextColours must take that colour from the scheme and not
    // from the table.
    PulseState pulse{7, 1};
    PulseColour(*pc, pulse);
    ShowTextColours(*pc, scheme);
    EXPECT_EQ(Entry(*pc, 5), (Rgb{60, 50, 40})) << "the scheme value, not the pulse";
}

TEST(Pulse, SwingsBetweenMinusOneAndTwentyOne) {
    auto pc = std::make_unique<Pc>();
    // The level moves before the colour is written, so the first step gives level 1 and 40+1,
    // 30+1, 10+1. It reaches 21 at index 20, -1 at index 42 and 1 again at index 44: 22 steps each
    // way.
    PulseState pulse{0, 1};
    std::vector<int> levels;
    std::vector<Rgb> colours;
    for (int step = 0; step < 44 + 3; ++step) {
        PulseColour(*pc, pulse);
        levels.push_back(static_cast<std::int8_t>(pulse.pulseLevel));
        colours.push_back(Entry(*pc, 5));
    }
    EXPECT_EQ(colours[0], (Rgb{41, 31, 11}));
    EXPECT_EQ(levels[20], 21);
    EXPECT_EQ(colours[20], (Rgb{61, 51, 31}));
    EXPECT_EQ(colours[21], (Rgb{60, 50, 30}));
    EXPECT_EQ(levels[42], -1);
    EXPECT_EQ(colours[42], (Rgb{39, 29, 9}));
    EXPECT_EQ(colours[43], (Rgb{40, 30, 10}));
    // A cycle of 44 steps.
    EXPECT_EQ(levels[44], levels[0]);
    EXPECT_EQ(levels[45], levels[1]);
}

TEST(Fades, FadeOutLowersToOneAndFillsTheScreen) {
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);
    SetPaletteEntry(*pc, 0, 5, 6, 7);
    // The 63 drops by one per step and reaches the floor of 1 after 62 of the 64 steps; components
    // already at 1 or 0 stay put.
    SetPaletteEntry(*pc, 10, 63, 1, 0);
    SetPaletteEntry(*pc, 11, 2, 2, 2);
    pc->vga.frameBuffer[100] = 10;
    std::vector<Rgb> during;
    host.onRetrace = [&](Pc& p, std::uint64_t) { during.push_back(Entry(p, 10)); };
    FadeOut(*pc);
    EXPECT_EQ(host.retraces, 64u);
    EXPECT_EQ(Entry(*pc, 10), (Rgb{1, 1, 0}));
    EXPECT_EQ(Entry(*pc, 11), (Rgb{1, 1, 1}));
    EXPECT_EQ(Entry(*pc, 0), (Rgb{5, 6, 7})) << "entry 0 is never written";
    EXPECT_EQ(pc->vga.frameBuffer[100], 0);
    ASSERT_EQ(during.size(), 64u);
    EXPECT_EQ(during[0], (Rgb{63, 1, 0})) << "the first step lands after the first retrace";
    EXPECT_EQ(during[1], (Rgb{62, 1, 0}));
}

TEST(Fades, FinalFadeGoesBlackWhiteThenDark) {
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);
    SetPaletteEntry(*pc, 0, 1, 2, 3);
    SetPaletteEntry(*pc, 40, 10, 20, 30);
    pc->vga.frameBuffer[5] = 40;
    std::vector<Rgb> shown;
    host.onRetrace = [&](Pc& p, std::uint64_t) { shown.push_back(Entry(p, 40)); };
    FinalFade(*pc);
    WaitVerticalRetrace(*pc); // shows the last step
    // FinalFade accounts for 65 samples and the extra wait for one. Level 64 keeps only zero bits
    // in the table; from index 2 on the grey is 65 minus the index, so 63 at 2 and 0 at 65.
    ASSERT_EQ(shown.size(), 66u);
    EXPECT_EQ(shown[1], (Rgb{0, 0, 0}));    // level 64 is black for one frame
    EXPECT_EQ(shown[2], (Rgb{63, 63, 63})); // then full white
    EXPECT_EQ(shown[3], (Rgb{62, 62, 62}));
    EXPECT_EQ(shown[65], (Rgb{0, 0, 0}));
    EXPECT_EQ(Entry(*pc, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(pc->vga.frameBuffer[5], 40) << "the frame buffer is not cleared";
}

} // namespace
