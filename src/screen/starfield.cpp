/*
 * Moves one star along each pixel row and keeps the pixel beneath it in `under`. InitStars must
 * run after the background is drawn, since the other two put those saved pixels back. With a row
 * to itself, no star saves another.
 */
#include "screen/starfield.h"

#include "platform/narrow.h"
#include "platform/runtime.h"
#include "screen/vga_screen.h"

namespace {

std::uint16_t StarRow(int i) {
    return Narrow<std::uint16_t>(28 + i);
}

std::uint8_t ByteAt(Pc& pc, int x, int y) {
    return VideoSegment(pc)[Wrap16(320 * y + x)];
}

std::int8_t NewSpeed(Pc& pc) {
    return Narrow<std::int8_t>(Random(pc, 3) + 1);
}

} // namespace

void InitStars(Pc& pc, Starfield& field) {
    for (int i = 1; i <= StarCount; ++i) {
        Star& star = field.stars[i];
        star.speed = NewSpeed(pc);
        star.x = Narrow<std::int16_t>(Random(pc, StarLastColumn) + 1);
        star.under = ByteAt(pc, star.x, StarRow(i));
    }
}

void EraseStars(Pc& pc, Starfield& field) {
    for (int i = 1; i <= StarCount; ++i) {
        const Star& star = field.stars[i];
        PutPixel(pc, Narrow<std::uint16_t>(star.x), StarRow(i), star.under);
    }
}

void StepStars(Pc& pc, Starfield& field) {
    for (int i = 1; i <= StarCount; ++i) {
        Star& star = field.stars[i];
        // The old pixel goes back before x changes, while its position is still known.
        PutPixel(pc, Narrow<std::uint16_t>(star.x), StarRow(i), star.under);
        star.x = Narrow<std::int16_t>(star.x + star.speed);
        if (star.x > StarLastColumn) {
            star.x = 0;
            star.speed = NewSpeed(pc);
        }
        star.under = ByteAt(pc, star.x, StarRow(i));
        // Over other colours the star moves on unseen. A speed of 2 draws colour 12.
        if (star.under == 0) {
            PutPixel(pc, Narrow<std::uint16_t>(star.x), StarRow(i),
                     Narrow<std::uint8_t>(10 + star.speed));
        }
    }
}
