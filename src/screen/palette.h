// The palette scheme (the fixed colours of the program's roles), the pulse of entry 5 and the
// fades between screens.
#pragma once

#include "platform/pc.h"

#include <array>
#include <cstdint>

struct SchemeColour {
    std::uint8_t index;
    std::uint8_t red, green, blue;
};

struct PaletteScheme {
    std::array<SchemeColour, 9> colours{};
};

struct PulseState {
    std::uint8_t pulseLevel = 0;
    std::int8_t pulseDelta = 0;
};

// Sets the fixed values of the scheme.
void SetSchemeValues(PaletteScheme& scheme);
// Entry 0 black, then 5, 1, 7, 4, 6, 3, 11, 12, 13.
void ApplyScheme(Pc& pc, const PaletteScheme& scheme);
// Entries 5, 1, 4, 6, 3 black.
void HideTextColours(Pc& pc);
// Entries 5, 1, 4, 6, 3 back to their scheme values.
void ShowTextColours(Pc& pc, const PaletteScheme& scheme);
void PulseColour(Pc& pc, PulseState& pulse);
void PulseColourOnRetrace(Pc& pc, PulseState& pulse);
// 64 frames of lowering entries 1..255 (components above 1 down by 1), then FillScreen(0).
void FadeOut(Pc& pc);
// Entries 1..255 set to grey g for g = 64 .. 0, one level per frame.
void FinalFade(Pc& pc);
