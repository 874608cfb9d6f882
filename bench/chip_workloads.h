// Workloads for the chip's speed, shared by the benchmarks and the speed probe that also runs
// in the browser build.
#pragma once

#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl2_registers.h"

// Resets the chip and keys nine FM voices with feedback, vibrato and tremolo, all waveforms,
// held at their sustain level: every channel busy on every sample.
inline void KeyNineChannelChord(Opl2& chip) {
    ResetOpl2(chip);
    WriteOpl2Register(chip, Opl2Test, Opl2WaveSelectEnable);
    WriteOpl2Register(chip, Opl2DepthRhythm, Opl2TremoloDepth | Opl2VibratoDepth);
    constexpr int FNumbers[Opl2Channels] = {0x157, 0x16B, 0x181, 0x198, 0x1B0,
                                            0x1CA, 0x1E5, 0x202, 0x220};
    const auto reg = [](std::uint8_t group, int offset) {
        return Narrow<std::uint8_t>(group + offset);
    };
    for (int ch = 0; ch < Opl2Channels; ++ch) {
        const int m = Opl2ModulatorOffset(ch);
        const int c = Opl2CarrierOffset(ch);
        WriteOpl2Register(chip, reg(Opl2OperatorFlags, m), 0x61); // VIB, EGT, x1
        WriteOpl2Register(chip, reg(Opl2OperatorFlags, c), 0xA1); // AM, EGT, x1
        WriteOpl2Register(chip, reg(Opl2Levels, m), 0x18);
        WriteOpl2Register(chip, reg(Opl2Levels, c), 0x04);
        WriteOpl2Register(chip, reg(Opl2AttackDecay, m), 0xF2);
        WriteOpl2Register(chip, reg(Opl2AttackDecay, c), 0xF3);
        WriteOpl2Register(chip, reg(Opl2SustainRelease, m), 0x24);
        WriteOpl2Register(chip, reg(Opl2SustainRelease, c), 0x25);
        WriteOpl2Register(chip, reg(Opl2Waveform, m), Narrow<std::uint8_t>(ch & Opl2WaveformMask));
        WriteOpl2Register(chip, reg(Opl2Connection, ch), 0x0A); // FM, feedback 5
        WriteOpl2Register(chip, reg(Opl2FNumberLow, ch), LowByte(FNumbers[ch]));
        WriteOpl2Register(
            chip, reg(Opl2KeyBlock, ch),
            Narrow<std::uint8_t>(Opl2KeyOn | (4 << Opl2BlockShift) | (FNumbers[ch] >> 8)));
    }
}
