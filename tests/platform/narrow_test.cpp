#include "platform/narrow.h"

#include <gtest/gtest.h>

// The wraps keep the low bits, whatever the sign or width of what comes in.
static_assert(Wrap8(0x1FF) == 0xFF && Wrap8(-1) == 0xFF && Wrap8('\xE4') == 0xE4);
static_assert(Wrap16(0x12345) == 0x2345 && Wrap16(-2) == 0xFFFE);
static_assert(LowByte(0xABCD) == 0xCD && HighByte(0xABCD) == 0xAB && HighByte(0x1ABCD) == 0xAB);
static_assert(ByteChar(0xE4) == '\xE4');
static_assert(Narrow<std::uint8_t>(255) == 255 && Narrow<int>(std::size_t{7}) == 7);

#if !defined(NDEBUG)
TEST(NarrowDeathTest, ValueThatDoesNotFitStopsADebugBuild) {
    const int tooBig = 256;
    const int negative = -1;
    EXPECT_DEATH(Narrow<std::uint8_t>(tooBig), "does not fit");
    EXPECT_DEATH(Narrow<std::size_t>(negative), "does not fit");
}
#endif
