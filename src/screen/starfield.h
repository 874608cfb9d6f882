// The starfield: 150 single-pixel stars drifting left to right behind the article text, one
// per pixel row 29..178, drawn only where the screen shows background (colour 0).
#pragma once

#include "platform/pc.h"

#include <array>
#include <cstdint>

constexpr int StarCount = 150;
constexpr int StarFirstRow = 29; // star i lies on row 28 + i
constexpr int StarLastColumn = 308;

struct Star {
    std::int16_t x = 0;
    std::int8_t speed = 0;
    std::uint8_t under = 0;
};

struct Starfield {
    std::array<Star, StarCount + 1> stars{}; // numbered 1..150
};

void InitStars(Pc& pc, Starfield& field);
void EraseStars(Pc& pc, Starfield& field);
void StepStars(Pc& pc, Starfield& field);
