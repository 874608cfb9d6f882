/*
 * Checks that the stars move over a picture without changing it. A star saves the pixel beneath it
 * in under, and the next step or EraseStars puts that pixel back before anything else relies on
 * it. Star i stays on row 28 + i, so stars never overlap.
 */
#include "platform/narrow.h"
#include "screen/starfield.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::uint8_t& Pixel(Pc& pc, int x, int y) {
    return pc.vga.frameBuffer[y * 320 + x];
}

struct StarTest : ::testing::Test {
    std::unique_ptr<Pc> pc = std::make_unique<Pc>();
    std::unique_ptr<Starfield> field = std::make_unique<Starfield>();
    void SetUp() override { pc->runtime.randSeed = 77; }
};

TEST_F(StarTest, InitPlacesEveryStarOnItsRowAndEraseLeavesTheScreenUnchanged) {
    // Mixes zero pixels, where a star is drawn, with non-zero ones, which hide it.
    for (std::size_t i = 0; i < 64000; ++i) {
        pc->vga.frameBuffer[i] = Narrow<std::uint8_t>(i % 7 == 0 ? 0 : i % 251);
    }
    const auto before = pc->vga.frameBuffer;
    InitStars(*pc, *field);
    EXPECT_EQ(pc->vga.frameBuffer, before) << "InitStars draws nothing";
    for (int i = 1; i <= StarCount; ++i) {
        const Star& s = field->stars[i];
        EXPECT_GE(s.x, 1);
        EXPECT_LE(s.x, 308);
        EXPECT_GE(s.speed, 1);
        EXPECT_LE(s.speed, 3);
        EXPECT_EQ(s.under, Pixel(*pc, s.x, 28 + i));
    }
    EraseStars(*pc, *field);
    EXPECT_EQ(pc->vga.frameBuffer, before);
    // With x at least 1 and speed at least 1, a star passes 308 within 308 steps, so 500 steps
    // take every star through the wrap.
    for (int step = 0; step < 500; ++step) {
        StepStars(*pc, *field);
    }
    EraseStars(*pc, *field);
    EXPECT_EQ(pc->vga.frameBuffer, before) << "the stars never damage the picture";
}

TEST_F(StarTest, StepsWrapAt308AndHideBehindText) {
    struct Case {
        int x, speed, expectX;
        bool wraps;
    };
    // 306 + 3 and 308 + 1 both give 309 and restart at 0; 307 + 1 gives 308, the last column still
    // allowed.
    const Case cases[] = {
        {306, 3, 0, true}, {308, 1, 0, true}, {307, 1, 308, false}, {100, 2, 102, false}};
    for (const Case& c : cases) {
        std::fill(pc->vga.frameBuffer.begin(), pc->vga.frameBuffer.end(), 0);
        for (int i = 1; i <= StarCount; ++i) {
            field->stars[i] = Star{Narrow<std::int16_t>(c.x), Narrow<std::int8_t>(c.speed), 0};
        }
        StepStars(*pc, *field);
        const Star& first = field->stars[1];
        EXPECT_EQ(first.x, c.expectX);
        // A wrapped star may come back with another speed, so the expected colour is taken from
        // the star itself.
        const int speed = c.wraps ? first.speed : c.speed;
        EXPECT_EQ(Pixel(*pc, c.expectX, 29), 10 + speed) << "drawn in the same step";
        EXPECT_EQ(Pixel(*pc, c.expectX, 178), 10 + field->stars[150].speed) << "star 150, row 178";
        EXPECT_EQ(Pixel(*pc, c.x, 29), 0) << "the old place is restored";
    }
    // A text pixel in the star's way stays as it is, and is put back in the next step.
    std::fill(pc->vga.frameBuffer.begin(), pc->vga.frameBuffer.end(), 0);
    // The first step lands on the text at 12, the second on the empty pixel at 14, drawn in colour
    // 10 + 2.
    field->stars[1] = Star{10, 2, 0};
    Pixel(*pc, 12, 29) = 7;
    StepStars(*pc, *field);
    EXPECT_EQ(Pixel(*pc, 12, 29), 7);
    EXPECT_EQ(field->stars[1].under, 7);
    StepStars(*pc, *field);
    EXPECT_EQ(Pixel(*pc, 12, 29), 7);
    EXPECT_EQ(Pixel(*pc, 14, 29), 12);
    EXPECT_EQ(Pixel(*pc, 10, 28), 0) << "nothing above row 29";
}

} // namespace
