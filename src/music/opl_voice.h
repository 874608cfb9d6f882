// The player's way to the FM chip: single register writes with the chip's waits, the nine
// melodic channels' operators, note starts with a module instrument, the linear pitch value,
// the operator levels under the channel volume, and the depth bits.
//
// The chip's ports, registers and bits: platform/opl2_registers.h.
#pragma once

#include "music/player_state.h"
#include "platform/opl2_registers.h"
#include "platform/pc.h"

#include <array>
#include <cstdint>

// Status reads of port 388h after the index and after the data: the chip's required waits.
constexpr int OplIndexWaitReads = 6;
constexpr int OplDataWaitReads = 22;

// F-numbers of C, C#, ... B within one block: equal-tempered semitones from C at 343,
// round(343 x 2^(n/12)); A comes out at 577, 437.7 Hz in block 4 at the chip's 49,716 Hz.
constexpr std::array<std::uint16_t, NoteCount> MakeFNumbers() {
    constexpr double Semitone = 1.0594630943592953; // 2^(1/12)
    std::array<std::uint16_t, NoteCount> table{};
    double f = 343.0;
    for (int n = 0; n < NoteCount; ++n) {
        table[n] = static_cast<std::uint16_t>(f + 0.5);
        f *= Semitone;
    }
    return table;
}
constexpr std::array<std::uint16_t, NoteCount> FNumbers = MakeFNumbers();
static_assert(FNumbers == std::array<std::uint16_t, NoteCount>{343, 363, 385, 408, 432, 458, 485,
                                                               514, 544, 577, 611, 647});

// Pitch value: 344 steps an octave; pitch = 344 x block + F-number - 342, 0..2713.
constexpr int PitchStepsPerOctave = 344;
constexpr int PitchFNumberBase = 342;
constexpr int PitchMax = 2713;

// Loudness (0-63, 63 = no attenuation) for each channel volume 0-63: the player's fixed,
// roughly logarithmic volume curve.
constexpr std::array<std::uint8_t, 64> VolumeCurve = {
    0,  3,  5,  8,  10, 13, 15, 17, 18, 20, 22, 23, 25, 26, 28, 29, 30, 32, 33, 34, 35, 36,
    37, 38, 39, 40, 41, 42, 43, 43, 44, 45, 46, 47, 47, 48, 49, 49, 50, 51, 51, 52, 53, 53,
    54, 54, 55, 56, 56, 57, 57, 58, 58, 59, 59, 60, 60, 61, 61, 62, 62, 63, 63, 63};

// One register: index, 6 status reads, data, 22 status reads. Not buffered.
void WriteOplRegister(Pc& pc, std::uint8_t reg, std::uint8_t value);
// The pitch of a note (1-12) in an octave (0-7); a note outside 1-12 is taken as the nearest.
int NotePitch(int note, int octave);
// Writes A0h and B0h of the channel for the pitch (clamped to 0..2713), key-on set.
void WritePitch(Pc& pc, int channel, int pitch);
// Starts a note with the instrument's sound (nothing at all for instrument 0).
void NoteOn(Pc& pc, const MusicModule& module, PlayerState& state, int channel,
            std::uint8_t instrument, std::uint8_t note, std::uint8_t octave, std::uint8_t effect,
            std::uint8_t param);
// Writes both operators' levels of the channel from its base levels and volume.
void UpdateLevels(Pc& pc, const MusicModule& module, PlayerState& state, int channel);
// Sets or clears Opl2TremoloDepth or Opl2VibratoDepth of BDh through the shadow.
void SetDepthBit(Pc& pc, std::uint8_t& depthShadow, std::uint8_t mask, bool on);
