/*
 * Keeps the palette in the DAC itself: the scheme, the pulse and the fades all write entries
 * there, and FadeOut reads them back to find its next step. Hiding and showing text changes
 * entries only, never pixels. Entry 5 is shared by the text colours and the pulse, so the last
 * call to write it wins.
 */
#include "screen/palette.h"

#include "platform/narrow.h"
#include "screen/vga_screen.h"

namespace {

// The scheme's colours in the order ApplyScheme writes them (after entry 0).
constexpr PaletteScheme SchemeValues{{{
    {5, 60, 50, 40},
    {1, 50, 30, 10},
    {7, 60, 50, 20},
    {4, 13, 28, 58},
    {6, 20, 40, 20},
    {3, 63, 52, 20},
    {11, 10, 20, 30},
    {12, 20, 30, 40},
    {13, 30, 40, 50},
}}};

// The text colours that a page hides while it is drawn, in their order.
constexpr std::uint8_t TextColourOrder[] = {5, 1, 4, 6, 3};

const SchemeColour& SchemeEntry(const PaletteScheme& scheme, std::uint8_t index) {
    for (const SchemeColour& c : scheme.colours) {
        if (c.index == index) {
            return c;
        }
    }
    // An index the scheme lacks gets the first colour; those in TextColourOrder are all in
    // SchemeValues.
    return scheme.colours[0];
}

} // namespace

void SetSchemeValues(PaletteScheme& scheme) {
    scheme = SchemeValues;
}

void ApplyScheme(Pc& pc, const PaletteScheme& scheme) {
    SetPaletteEntry(pc, 0, 0, 0, 0);
    for (const SchemeColour& c : scheme.colours) {
        SetPaletteEntry(pc, c.index, c.red, c.green, c.blue);
    }
}

void HideTextColours(Pc& pc) {
    for (std::uint8_t index : TextColourOrder) {
        SetPaletteEntry(pc, index, 0, 0, 0);
    }
}

void ShowTextColours(Pc& pc, const PaletteScheme& scheme) {
    for (std::uint8_t index : TextColourOrder) {
        const SchemeColour& c = SchemeEntry(scheme, index);
        SetPaletteEntry(pc, index, c.red, c.green, c.blue);
    }
}

void PulseColour(Pc& pc, PulseState& pulse) {
    // Below 0 the level rolls over to 255 (> 20 too): the byte the pulse was written for.
    pulse.pulseLevel = Wrap8(pulse.pulseLevel + pulse.pulseDelta);
    // The turning value is still shown. With a delta of 1, level 21 gives 61, 51, 31 and the next
    // call returns to 20; going down, 255 wraps to 39, 29, 9 and the next call gives 0.
    if (pulse.pulseLevel > 20) {
        pulse.pulseDelta = Narrow<std::int8_t>(-pulse.pulseDelta);
    }
    SetPaletteEntry(pc, 5, Wrap8(pulse.pulseLevel + 40), Wrap8(pulse.pulseLevel + 30),
                    Wrap8(pulse.pulseLevel + 10));
}

void PulseColourOnRetrace(Pc& pc, PulseState& pulse) {
    WaitVerticalRetrace(pc);
    PulseColour(pc, pulse);
}

void FadeOut(Pc& pc) {
    for (int step = 0; step < 64; ++step) {
        WaitVerticalRetrace(pc);
        // The counter is an int because a std::uint8_t could never pass 255 to end the loop.
        for (int i = 1; i <= 255; ++i) {
            std::uint8_t rgb[3];
            GetPaletteEntry(pc, Narrow<std::uint8_t>(i), rgb[0], rgb[1], rgb[2]);
            for (std::uint8_t& c : rgb) {
                // A component of 63 reaches 1 after 62 steps and stays there; FillScreen then
                // removes what is left.
                if (c > 1) {
                    --c;
                }
            }
            SetPaletteEntry(pc, Narrow<std::uint8_t>(i), rgb[0], rgb[1], rgb[2]);
        }
    }
    FillScreen(pc, 0);
}

void FinalFade(Pc& pc) {
    for (int g = 64; g >= 0; --g) {
        WaitVerticalRetrace(pc);
        const auto grey = Narrow<std::uint8_t>(g);
        for (int i = 1; i <= 255; ++i) {
            SetPaletteEntry(pc, Narrow<std::uint8_t>(i), grey, grey, grey);
        }
    }
}
