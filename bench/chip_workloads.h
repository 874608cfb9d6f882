// Workloads for the chip's speed, shared by the benchmarks and the speed probe that also runs
// in the browser build.
#pragma once

#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl2_registers.h"
#include "platform/opl_log.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------------------------
// The stress log: a register log with all nine channels busy, generated from a fixed seed

// The stress log the benchmark and the speed probe render.
constexpr std::uint32_t StressLogSeed = 1;
constexpr double StressLogSeconds = 60;

// A small xorshift generator, so that the log is the same on every platform and every run.
struct StressRandom {
    std::uint32_t state = 1;
};

inline std::uint32_t NextStressRandom(StressRandom& r) {
    std::uint32_t x = r.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    r.state = x;
    return x;
}

// A number in lo..hi.
inline int StressPick(StressRandom& r, int lo, int hi) {
    return lo + Narrow<int>(NextStressRandom(r) % Narrow<std::uint32_t>(hi - lo + 1));
}

// `seconds` of notes on all nine channels: each note takes a fresh voice (both connections,
// all four waveforms, feedback, AM and VIB, EGT on or off, attack rates 8-15 so that every
// envelope phase is passed), then is rewritten while it sounds (A0h/B0h pitch steps every
// 10-40 ms, 40h level changes) and keyed off into a short gap in which it releases. BDh's
// depths change every half second. Writes at one sample are applied in the order listed.
inline OplLog MakeStressLog(std::uint32_t seed, double seconds) {
    OplLog log;
    log.comments.push_back(" stress: nine busy channels, seed " + std::to_string(seed));
    log.totalSamples = static_cast<std::uint64_t>(seconds * Opl2SampleRateHz);
    StressRandom rnd{seed == 0 ? 1 : seed};
    std::vector<OplLogWrite> writes;
    const auto put = [&writes](std::uint64_t at, int reg, int value) {
        writes.push_back({at, Narrow<std::uint8_t>(reg), Narrow<std::uint8_t>(value)});
    };
    put(0, Opl2Test, Opl2WaveSelectEnable);
    const std::uint64_t depthStep = Opl2WavRateHz / 2;
    for (std::uint64_t t = 0; t < log.totalSamples; t += depthStep) {
        put(t, Opl2DepthRhythm, StressPick(rnd, 0, 3) << 6);
    }
    for (int ch = 0; ch < Opl2Channels; ++ch) {
        const int m = Opl2ModulatorOffset(ch);
        const int c = Opl2CarrierOffset(ch);
        std::uint64_t t = Narrow<std::uint64_t>(StressPick(rnd, 0, 2000));
        while (t < log.totalSamples) {
            for (const int op : {m, c}) {
                put(t, Opl2OperatorFlags + op,
                    (StressPick(rnd, 0, 15) << 4) | StressPick(rnd, 0, 15)); // AM VIB EGT KSR MULT
                put(t, Opl2Levels + op, (StressPick(rnd, 0, 3) << 6) | StressPick(rnd, 0, 40));
                put(t, Opl2AttackDecay + op, (StressPick(rnd, 8, 15) << 4) | StressPick(rnd, 1, 9));
                put(t, Opl2SustainRelease + op,
                    (StressPick(rnd, 0, 12) << 4) | StressPick(rnd, 3, 12));
                put(t, Opl2Waveform + op, StressPick(rnd, 0, 3));
            }
            put(t, Opl2Connection + ch, (StressPick(rnd, 0, 7) << 1) | StressPick(rnd, 0, 1));
            int fnum = StressPick(rnd, 0x100, 0x3FF);
            int block = StressPick(rnd, 1, 6);
            const auto keyBlock = [&] { return (block << Opl2BlockShift) | (fnum >> 8); };
            put(t, Opl2FNumberLow + ch, LowByte(fnum));
            put(t, Opl2KeyBlock + ch, Opl2KeyOn | keyBlock());
            const std::uint64_t end = t + Narrow<std::uint64_t>(StressPick(rnd, 2500, 15000));
            std::uint64_t at = t + Narrow<std::uint64_t>(StressPick(rnd, 500, 2000));
            while (at < end) {
                if (StressPick(rnd, 0, 2) != 0) {
                    fnum = StressPick(rnd, 0x100, 0x3FF);
                    put(at, Opl2FNumberLow + ch, LowByte(fnum));
                    put(at, Opl2KeyBlock + ch, Opl2KeyOn | keyBlock());
                } else {
                    const int op = StressPick(rnd, 0, 1) != 0 ? c : m;
                    put(at, Opl2Levels + op, StressPick(rnd, 0, 48));
                }
                at += Narrow<std::uint64_t>(StressPick(rnd, 500, 2000));
            }
            put(end, Opl2KeyBlock + ch, keyBlock()); // key off
            t = end + Narrow<std::uint64_t>(StressPick(rnd, 300, 4000));
        }
    }
    std::stable_sort(writes.begin(), writes.end(), [](const OplLogWrite& a, const OplLogWrite& b) {
        return a.sample < b.sample;
    });
    for (const OplLogWrite& w : writes) {
        if (w.sample < log.totalSamples) {
            log.writes.push_back(w);
        }
    }
    return log;
}
