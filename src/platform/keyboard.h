// The keyboard as the host drives it: physical presses and releases go in, the BIOS buffer
// fills with their words, and a held key repeats at the typematic rate the program set,
// counted on the emulated clock (not the host's own repeat).
#pragma once

#include "platform/pc.h"

// Delay before the first repeat: (code + 1) * 250 ms.
constexpr Ticks TypematicDelayTicks(std::uint8_t delayCode) {
    return static_cast<Ticks>((delayCode & 3) + 1) * 250 * TicksPerMs;
}
// Repeat period from the rate code: (8 + A) * 2^B * 4.17 ms, A = bits 0-2, B = bits 3-4,
// as the keyboard controller defines it (code 0: 33.4 ms, 30 per second; code 1Fh: 2 per
// second). The 4.17 ms unit is kept in microseconds so the table stays exact integers.
constexpr Ticks TypematicPeriodTicks(std::uint8_t rateCode) {
    const Ticks a = rateCode & 7;
    const Ticks b = (rateCode >> 3) & 3;
    const Ticks micros = (8 + a) * (Ticks{1} << b) * 4170;
    return micros * DotClockHz / 1'000'000;
}

KeyWord KeyboardTake(Pc& pc);
// A key goes down: its word goes in now and repeats while it is held.
void KeyDown(Pc& pc, KeyWord word);
void KeyUp(Pc& pc);
// A press and immediate release.
void KeyStroke(Pc& pc, KeyWord word);
// Ctrl-Break: the BIOS empties its buffer and flags the break for the console.
void KeyboardBreak(Pc& pc);
// Generates the repeats due up to the clock.
void UpdateTypematic(Pc& pc);
