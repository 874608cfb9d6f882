// The player's way to the FM chip: single register writes with the chip's waits, the nine
// melodic channels' operators, note starts with a module instrument, the linear pitch value,
// the operator levels under the channel volume, and the depth bits.
//
// Register map (OPL2, index to port 388h, data to port 389h, status read at 388h):
//   20h+op  tremolo, vibrato, sustain, key-scale rate, multiplier
//   40h+op  key-scale level (bits 6-7), total level (bits 0-5; 3Fh = silent)
//   60h+op  attack rate, decay rate
//   80h+op  sustain level, release rate
//   E0h+op  waveform
//   A0h+ch  F-number bits 0-7
//   B0h+ch  bit 5 key-on, bits 2-4 block, bits 0-1 F-number bits 8-9
//   BDh     bit 7 tremolo depth, bit 6 vibrato depth (the rhythm bits stay 0)
//   C0h+ch  feedback (bits 1-3), connection (bit 0: 1 = both operators sound)
#pragma once

#include "music/player_state.h"
#include "platform/pc.h"

#include <array>
#include <cstdint>

constexpr std::uint16_t OplIndexPort = 0x388;
constexpr std::uint16_t OplDataPort = 0x389;
// Status reads of port 388h after the index and after the data: the chip's required waits.
constexpr int OplIndexWaitReads = 6;
constexpr int OplDataWaitReads = 22;

constexpr std::uint8_t OplOperatorFlags = 0x20;
constexpr std::uint8_t OplLevels = 0x40;
constexpr std::uint8_t OplAttackDecay = 0x60;
constexpr std::uint8_t OplSustainRelease = 0x80;
constexpr std::uint8_t OplWaveform = 0xE0;
constexpr std::uint8_t OplFrequencyLow = 0xA0;
constexpr std::uint8_t OplKeyBlock = 0xB0;
constexpr std::uint8_t OplDepth = 0xBD;
constexpr std::uint8_t OplConnection = 0xC0;
constexpr std::uint8_t OplKeyOn = 0x20;
constexpr std::uint8_t OplTremoloDepthBit = 7;
constexpr std::uint8_t OplVibratoDepthBit = 6;

// The modulator's register offset of each channel; the carrier is 3 above it.
constexpr std::array<std::uint8_t, ModuleChannels> ModulatorOffset = {0x00, 0x01, 0x02, 0x08, 0x09,
                                                                      0x0A, 0x10, 0x11, 0x12};
constexpr std::uint8_t CarrierOffset(int channel) {
    return static_cast<std::uint8_t>(ModulatorOffset[channel] + 3);
}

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
constexpr std::uint8_t MaxVolume = 63;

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
// Sets or clears bit 7 (tremolo depth) or bit 6 (vibrato depth) of BDh through the shadow.
void SetDepthBit(Pc& pc, std::uint8_t& depthShadow, std::uint8_t bit, bool on);
