// The YM3812 emulation. Where its tables and its behaviour come from:
//
//   Log-sin and exponent ROMs   derived from their defining formulas (below): a quarter sine as
//                               attenuation and the 2^x fraction of the output stage; with them
//                               the reference renders come out sample for sample.
//   Waveforms                   the four shapes of the application manual's E0h description,
//                               built from the quarter sine of the log-sin ROM.
//   Frequency multiple          the manual's MULT table (x0.5, 1, 2, ... 10, 10, 12, 12, 15, 15).
//   Key-scale levels            the manual's attenuation table at 3 dB/octave in block 7 and its
//                               three KSL slopes (3, 1.5 and 6 dB/octave).
//   Envelope rates              the manual's rate = 4 x register rate + key scaling (KSR, NTS);
//                               the step pattern of the envelope counter and the attack curve
//                               are fitted to the reference renders of the attack, decay,
//                               release and key-scaling logs.
//   LFOs                        the manual's rates and depths (tremolo 3.7 Hz, 4.8 / 1 dB;
//                               vibrato 6.1 Hz, 14 / 7 cents); the step shapes and the counters'
//                               state after the reset pin are fitted to the tremolo, vibrato and
//                               decay logs. A depth write takes effect on both depths at once,
//                               for some slots a sample earlier than for the others (SlotTiming,
//                               fitted to the LFO depth logs).
//   Timers                      the manual's 80 us and 320 us steps, as 4 and 16 samples.
//   Rhythm mode                 the manual's drums (BDh bits, channel 6 and the operators of
//                               channels 7 and 8); the phase bits the hi-hat, snare and cymbal
//                               are built from, the noise generator (23 bits, its taps, its
//                               state at sample 0), the moments within the sample at which the
//                               drums take those bits, the doubled level and the feedback the
//                               hi-hat and tom-tom leave untouched are fitted to the reference
//                               renders of the rhythm logs.
//   CSM                         the manual's CSM mode (timer 1 keys every slot); the length of
//                               the key-on, the slots it retriggers and the sample each slot
//                               takes it in are fitted to the CSM logs.
//   Timing within a sample      each slot's write, counter and output latency, measured on the
//                               reference renders (see SlotTiming).
//   DAC word                    the YM3014's floating-point input (10-bit mantissa, 3-bit
//                               exponent, its datasheet's format), decoded as the reference
//                               renders record it.
//
// The reference renders (tests/platform/data/opl2) are the output of a logic-level model of the
// chip for each register log there; the chip test requires every sample of every one to be equal.
#include "platform/opl2.h"

#include "platform/narrow.h"

#include <algorithm>
#include <bit>

namespace {

// ---------------------------------------------------------------------------------------------
// ROM tables
//
// The chip's ROM tables, derived from their defining formulas. Hand-written constexpr helpers
// stand in for std::sin, std::log2 and std::exp2, which are not constexpr; a test checks the
// tables against the library functions.

constexpr double Pi = 3.14159265358979323846;
constexpr double Ln2 = 0.69314718055994530942;

// sin(x) for 0 <= x <= pi/2, Taylor series (converges well past double precision there).
constexpr double ConstSin(double x) {
    double term = x;
    double sum = x;
    for (int n = 1; n < 30; ++n) {
        term *= -x * x / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

// Natural logarithm of m for 0.5 <= m < 2, via ln(m) = 2 atanh((m - 1) / (m + 1)).
constexpr double ConstLnNear1(double m) {
    const double z = (m - 1.0) / (m + 1.0);
    const double z2 = z * z;
    double power = z;
    double sum = 0.0;
    for (int n = 0; n < 60; ++n) {
        sum += power / static_cast<double>(2 * n + 1);
        power *= z2;
    }
    return 2.0 * sum;
}

// log2(x) for 0 < x <= 1.
constexpr double ConstLog2(double x) {
    int exponent = 0;
    while (x < 0.5) {
        x *= 2.0;
        --exponent;
    }
    return static_cast<double>(exponent) + ConstLnNear1(x) / Ln2;
}

// 2^f for 0 <= f < 1.
constexpr double ConstExp2(double f) {
    const double y = f * Ln2;
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n < 30; ++n) {
        term *= y / static_cast<double>(n);
        sum += term;
    }
    return sum;
}

constexpr int RoundToInt(double v) {
    return static_cast<int>(v + 0.5);
}

// Log-sin ROM: a quarter sine wave as attenuation, 256 entries of 12 bits in units of 1/256 of
// a factor of 2 (about 0.0235 dB): round(-log2(sin((i + 1/2) * pi / 512)) * 256).
constexpr std::array<std::uint16_t, 256> MakeLogSinRom() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const double s = ConstSin((static_cast<double>(i) + 0.5) * Pi / 512.0);
        t[i] = Narrow<std::uint16_t>(RoundToInt(-ConstLog2(s) * 256.0));
    }
    return t;
}

// Exponent ROM: 2^(i / 256) as a 10-bit fraction, 256 entries: round(1024 * 2^(i/256)) - 1024.
constexpr std::array<std::uint16_t, 256> MakeExpRom() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        t[i] = Narrow<std::uint16_t>(
            RoundToInt(1024.0 * ConstExp2(static_cast<double>(i) / 256.0)) - 1024);
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> LogSinRom = MakeLogSinRom();
constexpr std::array<std::uint16_t, 256> ExpRom = MakeExpRom();

// The operator's linear output for the low 8 bits of an attenuation: the exponent ROM read
// backwards with its leading 1 restored, one bit up; the attenuation's upper bits shift it
// down. The largest output is 4084.
constexpr std::array<std::uint16_t, 256> MakeExpOut() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        t[i] = Narrow<std::uint16_t>((1024 + ExpRom[255 - i]) << 1);
    }
    return t;
}
constexpr std::array<std::uint16_t, 256> ExpOut = MakeExpOut();

// The same for every attenuation the operator can reach (wave plus envelope, below 2000h),
// so that the output is one table read.
constexpr std::array<std::uint16_t, 0x2000> MakeExpLinear() {
    std::array<std::uint16_t, 0x2000> t{};
    for (int att = 0; att < 0x2000; ++att) {
        t[att] = Narrow<std::uint16_t>(ExpOut[att & 0xFF] >> (att >> 8));
    }
    return t;
}
constexpr std::array<std::uint16_t, 0x2000> ExpLinear = MakeExpLinear();

// The four waveforms over a full 10-bit phase as a log-sin attenuation (bits 12-0; 1000h for
// a silent part) and the sign (bit 15).
constexpr std::uint16_t WaveSilent = 0x1000;
constexpr std::uint16_t WaveNegative = 0x8000;
constexpr std::array<std::array<std::uint16_t, 1024>, 4> MakeWaves() {
    std::array<std::array<std::uint16_t, 1024>, 4> t{};
    for (int p = 0; p < 1024; ++p) {
        const int quarter = p & 0xFF;
        const std::uint16_t sine = LogSinRom[(p & 0x100) ? quarter ^ 0xFF : quarter];
        const bool secondHalf = (p & 0x200) != 0;
        t[0][p] = Narrow<std::uint16_t>(sine | (secondHalf ? WaveNegative : 0));
        t[1][p] = secondHalf ? WaveSilent : sine;
        t[2][p] = sine;
        t[3][p] = (p & 0x100) ? WaveSilent : LogSinRom[quarter];
    }
    return t;
}
constexpr std::array<std::array<std::uint16_t, 1024>, 4> Waves = MakeWaves();

// ---------------------------------------------------------------------------------------------
// Tables of the application manual

// Frequency multiplier, twice the factor: MULT 0..15 give x0.5, 1, 2, ..., 10, 10, 12, 12,
// 15, 15 (the register description of the manual).
constexpr std::array<std::uint8_t, 16> MultTimes2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                     16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level: the manual's attenuation for the top four F-number bits at 3 dB/octave in
// block 7 is 0, 9, 12, 13.875, 15, 16.125, 16.875, 17.625, 18, 18.75, 19.125, 19.5, 19.875,
// 20.25, 20.625 and 21 dB. Here as the 6 dB/octave attenuation one block higher, in 0.75 dB
// steps; each block below subtracts 6 dB (32 envelope steps of 0.1875 dB).
constexpr std::array<std::uint8_t, 16> KslRom = {0,  32, 40, 45, 48, 51, 53, 55,
                                                 56, 58, 59, 60, 61, 62, 63, 64};
// KSL 0..3 = off, 3 dB/oct, 1.5 dB/oct, 6 dB/oct, as a right shift of the 6 dB/oct figure.
constexpr std::array<std::uint8_t, 4> KslShift = {8, 1, 2, 0};

// The envelope generator's pattern for rates 48 and above: for each of the four fractional
// rates, which of four successive envelope counter steps add one more to the step size.
constexpr std::uint8_t EnvStepPattern[4][4] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

// ---------------------------------------------------------------------------------------------
// Timing within the sample period
//
// The chip's order of work in one sample period. The chip computes its 18 slots one after the
// other, each stage of a slot at its own moment, so a write lands part-way through, the global
// counters step part-way through, and the slots' outputs reach the DAC in two different samples.
// Per slot, in computing order:
//   channelWriteLate  a channel register write (A0h-C8h: key-on, F-number) reaches the slot a
//                     sample later than the slots without the mark
//   slotWriteLate     the same for the slot's own registers (20h-95h, E0h-F5h)
//   outputLate        the slot's output is in the next sample
//   countersBehind    the slot sees the envelope counter and the LFOs as they were a sample ago
//   depthEarly        an LFO depth write (BDh bits 7-6) reaches the slot in time for the sample
//                     it has already computed: its phase step and its output, which reaches the
//                     DAC only in the next sample, take the new depths
//   connectionWriteLate  a C0h-C8h write (feedback, connection) reaches the slot a sample
//                     later: the modulator's feedback, the carrier's connection (its modulation
//                     input and whether the mixer takes the modulator)
// All measured against the reference: the per-slot key-on latency (slot_onsets), the modulator
// against the carrier in FM voices (wave0_mod, chan_all9), the release and LFO timing of
// channels 5-8, the total-level rewrites of the mixed tunes and the depth writes of the LFO
// logs (lfo_depths_chans, lfo_depths_fm, lfo_all18: a slot's phase drifts for good when its
// vibrato depth changes a sample off). Slot 08h takes its own registers at once
// (mix_rhythm_seed21 rewrites them while its note releases), and so do 09h and 0Ch (the same
// log rewrites channel 4's operators while its note decays, from sample 757110). The reference
// does not decide slotWriteLate for 02h and 0Ah (no log writes those while they sound); they
// follow the majority. The C0h writes show 03h's connection and 09h's feedback a sample late
// (mix_rhythm_seed22 797482, 730387), 0Ch's connection and the feedback of 10h and 12h at once
// (mix_rhythm_seed22 730387, mix_rhythm_seed21 753690, mix_rhythm_seed22 197814); 00h-02h take
// all channel writes late. No log decides connectionWriteLate for the other slots: it is set
// for the first eight in computing order, as if the write landed at one point of it.
struct SlotTiming {
    bool channelWriteLate;
    bool slotWriteLate;
    bool outputLate;
    bool countersBehind;
    bool depthEarly;
    bool connectionWriteLate;
};
constexpr std::array<SlotTiming, Opl2Slots> Timing = {{
    {true, true, true, false, false, true},   // 00h: modulator, channel 0
    {true, true, true, false, false, true},   // 01h
    {true, true, true, false, false, true},   // 02h
    {false, true, true, false, false, true},  // 03h: carrier, channel 0
    {false, true, true, false, true, true},   // 04h
    {false, false, true, false, true, true},  // 05h
    {false, false, true, false, true, true},  // 08h: modulator, channel 3
    {false, false, true, false, true, true},  // 09h
    {false, true, false, true, false, false}, // 0Ah
    {false, false, true, false, true, false}, // 0Bh: carrier, channel 3
    {false, false, true, false, true, false}, // 0Ch
    {false, true, false, true, false, false}, // 0Dh
    {false, true, false, true, false, false}, // 10h: modulator, channel 6
    {false, true, false, true, false, false}, // 11h
    {false, true, false, true, false, false}, // 12h
    {false, true, true, true, false, false},  // 13h: carrier, channel 6
    {false, true, true, true, false, false},  // 14h
    {false, true, true, true, false, false},  // 15h
}};

// ---------------------------------------------------------------------------------------------
// Slots, offsets and channels
//
// The chip computes the slots in offset order, so slot n is offset (n / 6) * 8 + n % 6.

// Slot number (in the order the chip computes them) of an operator register offset, or -1.
constexpr int SlotOfOffset(int offset) {
    if (offset >= Opl2OperatorOffsets || (offset & 7) >= 6) {
        return -1;
    }
    return (offset >> 3) * 6 + (offset & 7);
}
constexpr int ChannelOfSlot(int slot) {
    return (slot / 6) * 3 + (slot % 6) % 3;
}
// The modulator's slot of each channel (the carrier's is 3 above), from the register map's
// operator offsets.
constexpr std::array<int, Opl2Channels> MakeModulatorSlots() {
    std::array<int, Opl2Channels> t{};
    for (int ch = 0; ch < Opl2Channels; ++ch) {
        t[ch] = SlotOfOffset(Opl2ModulatorOffset(ch));
    }
    return t;
}
constexpr std::array<int, Opl2Channels> ModulatorSlot = MakeModulatorSlots();
static_assert(ModulatorSlot == std::array<int, Opl2Channels>{0, 1, 2, 6, 7, 8, 12, 13, 14});
static_assert(SlotOfOffset(Opl2CarrierOffset(4)) == ModulatorSlot[4] + 3);

// What the correction of the last sample for a depth write relies on: an early slot's output
// of that sample still waits for the DAC, it saw the LFOs as the chip had them then, and an
// early modulator's carrier, computed after it from its output, is early too.
constexpr bool DepthEarlyCorrectable() {
    for (int ch = 0; ch < Opl2Channels; ++ch) {
        for (const int n : {ModulatorSlot[ch], ModulatorSlot[ch] + 3}) {
            if (Timing[n].depthEarly && (!Timing[n].outputLate || Timing[n].countersBehind)) {
                return false;
            }
        }
        if (Timing[ModulatorSlot[ch]].depthEarly && !Timing[ModulatorSlot[ch] + 3].depthEarly) {
            return false;
        }
    }
    return true;
}
static_assert(DepthEarlyCorrectable());

// ---------------------------------------------------------------------------------------------
// Envelope counter

// The envelope step for each rate 0..63 and each state of the envelope counter: index
// (add * 4 + low bits) * 2 + odd, where `add` is the counter's trailing zeros + 1 on the odd
// sample (at most 14) and 0 on the even one. The result is the step's log2 + 1 (0: no step).
// Rates below 48 step by one on odd samples, at most every 2^(12 - rate/4) samples and then 4
// to 7 times in 8 as the rate's low bits say; rates from 48 step every sample by 1, 2, 4 or 8
// in a pattern of the counter's low bits. Rates 0-3 never step.
constexpr int EnvCounterStates = 15 * 4 * 2;
constexpr std::array<std::array<std::uint8_t, 64>, EnvCounterStates> MakeEnvShifts() {
    std::array<std::array<std::uint8_t, 64>, EnvCounterStates> t{};
    for (int add = 0; add < 15; ++add) {
        for (int low = 0; low < 4; ++low) {
            for (int odd = 0; odd < 2; ++odd) {
                auto& row = t[(add * 4 + low) * 2 + odd];
                for (int rate = 4; rate < 64; ++rate) {
                    const int rateHi = rate >> 2;
                    const int rateLo = rate & 3;
                    int shift = 0;
                    if (rateHi < 12) {
                        if (rateHi + add == 12) {
                            shift = 1;
                        } else if (rateHi + add == 13) {
                            shift = (rateLo >> 1) & 1;
                        } else if (rateHi + add == 14) {
                            shift = rateLo & 1;
                        }
                    } else {
                        shift = (rateHi & 3) + EnvStepPattern[rateLo][low];
                        if (shift & 4) {
                            shift = 3;
                        }
                        if (shift == 0) {
                            shift = odd;
                        }
                    }
                    row[rate] = Narrow<std::uint8_t>(shift);
                }
            }
        }
    }
    return t;
}
constexpr std::array<std::array<std::uint8_t, 64>, EnvCounterStates> EnvShifts = MakeEnvShifts();

// The envelope counter passes over its 18 low bits all zero: every 2^18 counts (2^19 samples,
// 10.5 s) one count is skipped, so the step pattern moves on by one there (the reference's
// longer mixed logs, 24 and 32 s).
constexpr std::uint64_t EnvCounterWrapMask = 0x3FFFF;
constexpr std::uint64_t NextEnvCount(std::uint64_t count) {
    ++count;
    return (count & EnvCounterWrapMask) == 0 ? count + 1 : count;
}
constexpr std::uint64_t PreviousEnvCount(std::uint64_t count) {
    --count;
    return (count & EnvCounterWrapMask) == 0 ? count - 1 : count;
}
static_assert(NextEnvCount(0x3FFFF) == 0x40001 && PreviousEnvCount(0x40001) == 0x3FFFF &&
              NextEnvCount(9) == 10 && PreviousEnvCount(10) == 9);

// ---------------------------------------------------------------------------------------------
// Global counters (LFOs, envelope counter) as the slots see them

// The global counters as one slot sees them in this sample.
struct CounterView {
    const std::array<std::uint8_t, 64>* envShift; // the step for each rate
    std::uint8_t tremolo;
    std::uint8_t vibratoPos;
};

// The phase increment of an F-number (vibrato included) at a block and a multiple.
constexpr std::uint32_t PhaseStep(int fnum, int block, int mult) {
    return (((Narrow<std::uint32_t>(fnum) << block) >> 1) * MultTimes2[mult]) >> 1;
}

// Vibrato moves the F-number by its top three bits: 0, +1/2, +1, +1/2, 0, -1/2, -1, -1/2 of
// them over the eight LFO steps (halved at the shallow depth).
constexpr int VibratoFnum(int fnum, int pos, bool deep) {
    int range = (fnum >> 7) & 7;
    if ((pos & 3) == 0) {
        range = 0;
    } else if (pos & 1) {
        range >>= 1;
    }
    range >>= deep ? 0 : 1;
    return fnum + ((pos & 4) ? -range : range);
}

// Tremolo: a triangle of 0..26 steps of 0.1875 dB (deep) or 0..6 (shallow).
constexpr std::uint8_t TremoloAttenuation(bool deep, int pos) {
    const int tri = pos < 105 ? pos : 210 - pos;
    return Narrow<std::uint8_t>(tri >> (deep ? 2 : 4));
}

CounterView ViewCounters(const Opl2& chip, std::uint64_t envTimer, bool odd, int tremoloPos,
                         int vibratoPos) {
    CounterView v{};
    const int add = odd ? std::min(std::countr_zero(envTimer), 13) + 1 : 0;
    v.envShift = &EnvShifts[(add * 4 + Narrow<int>(envTimer & 3)) * 2 + (odd ? 1 : 0)];
    v.tremolo = TremoloAttenuation(chip.tremoloDeep, tremoloPos);
    v.vibratoPos = Narrow<std::uint8_t>(vibratoPos);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Envelope generator, phase generator, operator output

// One step of the envelope generator. Returns whether the slot restarts (key-on while
// releasing), which also resets its phase.
[[gnu::always_inline]] inline bool StepEnvelope(const CounterView& counters, Opl2Slot& s) {
    const bool restart = SlotKeyed(s) && s.envPhase == Opl2EnvelopePhase::Release;
    const int rate = restart ? s.rates[0] : s.rates[static_cast<int>(s.envPhase)];
    const int shift = (*counters.envShift)[rate];
    const bool fastest = rate >= 60;

    int level = s.envelope;
    if (restart && fastest) {
        level = 0; // the fastest attack jumps
    }
    const bool off = (s.envelope & 0x1F8) == 0x1F8;
    if (s.envPhase != Opl2EnvelopePhase::Attack && !restart && off) {
        level = 0x1FF;
    }
    int inc = 0;
    switch (s.envPhase) {
    case Opl2EnvelopePhase::Attack:
        if (s.envelope == 0) {
            s.envPhase = Opl2EnvelopePhase::Decay;
        } else if (SlotKeyed(s) && shift > 0 && !fastest) {
            // The attack curve: a share of the remaining distance, rounded away from zero.
            inc = ~static_cast<int>(s.envelope) >> (4 - shift);
        }
        break;
    case Opl2EnvelopePhase::Decay: {
        const int sustain = s.sl == 15 ? 31 : s.sl;
        if ((s.envelope >> 4) == sustain) {
            s.envPhase = Opl2EnvelopePhase::Sustain;
        } else if (!off && !restart && shift > 0) {
            inc = 1 << (shift - 1);
        }
        break;
    }
    case Opl2EnvelopePhase::Sustain:
    case Opl2EnvelopePhase::Release:
        if (!off && !restart && shift > 0) {
            inc = 1 << (shift - 1);
        }
        break;
    }
    s.envelope = Narrow<std::uint16_t>((level + inc) & 0x1FF);
    if (restart) {
        s.envPhase = Opl2EnvelopePhase::Attack;
    }
    if (!SlotKeyed(s)) {
        s.envPhase = Opl2EnvelopePhase::Release;
    }
    return restart;
}

// Sign and log: the wave's log-sin attenuation at a position plus the envelope's attenuation
// (3 more fraction bits), through the exponent table; a negative half gives the ones'
// complement.
[[gnu::always_inline]] inline std::int16_t WaveOutput(int wave, int pos, int level) {
    const std::uint16_t entry = Waves[wave][pos & 0x3FF];
    const int magnitude = ExpLinear[(entry & 0x1FFF) + (level << 3)];
    return Narrow<std::int16_t>((entry & WaveNegative) != 0 ? ~magnitude : magnitude);
}

// Computes one slot for this sample. Returns its output as the mixer takes it: a slot whose
// envelope has run out (not attacking, attenuation at the floor) adds nothing, while the
// output it passes on as modulation keeps the sign of the wave (-1 in a negative half). It
// keeps what it computed the sample from, for a depth write (see SlotTiming).
[[gnu::always_inline]] inline int ComputeSlot(const Opl2& chip, const CounterView& counters,
                                              Opl2Slot& s, int modulation) {
    const int level = std::min(s.envelope + s.levelBase + (s.am ? counters.tremolo : 0), 0x1FF);
    const bool ranOut = s.envPhase != Opl2EnvelopePhase::Attack && (s.envelope & 0x1F8) == 0x1F8;
    const bool restart = StepEnvelope(counters, s);

    std::uint32_t step = s.phaseStep;
    if (s.vib) {
        step =
            PhaseStep(VibratoFnum(s.fnum, counters.vibratoPos, chip.vibratoDeep), s.block, s.mult);
    }
    const int phaseOut = Narrow<int>(s.phase >> 9);
    if (restart) {
        s.phase = 0;
    }
    s.phase = (s.phase + step) & 0x7FFFF;

    const int wavePos = (phaseOut + modulation) & 0x3FF;
    s.prevOut = s.out;
    s.out = WaveOutput(s.wave, wavePos, level);
    const bool silent = ranOut && !restart;
    s.last.wavePos = Narrow<std::uint16_t>(wavePos);
    s.last.silent = silent;
    s.last.level = Narrow<std::uint16_t>(level);
    return silent ? 0 : s.out;
}

// ---------------------------------------------------------------------------------------------
// Rhythm mode (BDh bit 5): channels 6-8 as five drums
//
// The bass drum is channel 6's voice as it is (feedback, FM; with the additive connection only
// its carrier is heard). The other four are single operators of channels 7 and 8, without
// feedback or modulation: the tom-tom (12h) plays its own phase; the hi-hat (11h), the snare
// (14h) and the top cymbal (15h) play a phase built from bits of the hi-hat's and the cymbal's
// phase and from the noise generator. All five are heard at twice a melodic voice's level.

constexpr int BassDrumModSlot = SlotOfOffset(Opl2ModulatorOffset(6));
constexpr int BassDrumSlot = SlotOfOffset(Opl2CarrierOffset(6));
constexpr int HiHatSlot = SlotOfOffset(Opl2ModulatorOffset(7));
constexpr int SnareSlot = SlotOfOffset(Opl2CarrierOffset(7));
constexpr int TomSlot = SlotOfOffset(Opl2ModulatorOffset(8));
constexpr int CymbalSlot = SlotOfOffset(Opl2CarrierOffset(8));
constexpr int FirstRhythmChannel = 6;

// The BDh key bit of each slot of channels 6-8 (both operators of the bass drum).
struct DrumKey {
    int slot;
    std::uint8_t bit;
};
constexpr std::array<DrumKey, 6> DrumKeys = {{{BassDrumModSlot, Opl2BassDrumKey},
                                              {BassDrumSlot, Opl2BassDrumKey},
                                              {HiHatSlot, Opl2HiHatKey},
                                              {SnareSlot, Opl2SnareKey},
                                              {TomSlot, Opl2TomKey},
                                              {CymbalSlot, Opl2CymbalKey}}};

// One step of the noise generator: a 23-bit shift register fed back from bits 22 and 8
// (x^23 + x^9 + 1); from all zeros it feeds a 1.
constexpr std::uint32_t NoiseMask = 0x7FFFFF;
constexpr std::uint32_t StepNoise(std::uint32_t n) {
    const std::uint32_t in = (((n >> 22) ^ (n >> 8)) & 1) | (n == 0 ? 1 : 0);
    return ((n << 1) | in) & NoiseMask;
}
constexpr std::uint32_t NoiseAfter(std::uint32_t n, int steps) {
    for (int i = 0; i < steps; ++i) {
        n = StepNoise(n);
    }
    return n;
}
// The state at sample 0 is 575 steps from all zeros.
static_assert(NoiseAfter(0, 575) == Opl2NoiseAtSample0);
// A sample's 18 steps, as two of nine: the nine bits fed back depend on the state before them
// only, since the taps are 14 apart. (Bit 22 is a tap, so a state that is not all zeros never
// becomes all zeros and the zero case does not arise.)
constexpr std::uint32_t StepNoiseSample(std::uint32_t n) {
    for (int i = 0; i < 2; ++i) {
        n = ((n << 9) | (((n >> 14) ^ n) & 0x1FF)) & NoiseMask;
    }
    return n;
}
static_assert(StepNoiseSample(Opl2NoiseAtSample0) == NoiseAfter(Opl2NoiseAtSample0, 18) &&
              StepNoiseSample(0x400000) == NoiseAfter(0x400000, 18) &&
              StepNoiseSample(NoiseMask) == NoiseAfter(NoiseMask, 18));
// The noise bit the hi-hat and the snare take: the register's top bit at their moments in the
// sample, 16 and 19 steps after the state the sample begins with, which is that state's bit 6
// and bit 3 (fitted on the hi-hat and snare logs).
constexpr int NoiseTapBit = 22;
constexpr int NoiseBitOfHiHat = NoiseTapBit - 16;
constexpr int NoiseBitOfSnare = NoiseTapBit - 19;

// The points of the wave (10-bit phase, without the sign bit 9) the hi-hat and the cymbal play:
// the hi-hat one of two as its noise says, the cymbal the peak.
constexpr int HiHatPointHigh = 0xD0;
constexpr int HiHatPointLow = 0x34;
constexpr int CymbalPoint = 0x100;
constexpr int PhaseSignShift = 9;
constexpr int SnareNoiseShift = 8; // the noise moves the snare a quarter wave

inline int Bit(int value, int n) {
    return (value >> n) & 1;
}

// The modulation that makes slot s read its wave at `phase` instead of its own phase.
inline int PhaseAs(const Opl2Slot& s, int phase) {
    return phase - Narrow<int>(s.phase >> 9);
}

// The bit the hi-hat and the cymbal share: three pairs of phase bits, of the hi-hat's phase and
// of the cymbal's, any pair unequal.
inline int CymbalMix(int hiHatPhase, int cymbalPhase) {
    return (Bit(hiHatPhase, 2) ^ Bit(hiHatPhase, 7)) | (Bit(hiHatPhase, 3) ^ Bit(cymbalPhase, 5)) |
           (Bit(cymbalPhase, 3) ^ Bit(cymbalPhase, 5));
}

// The hi-hat and the tom-tom play on the modulators of channels 7 and 8, whose last two outputs
// (the feedback) are not kept while they are drums: when rhythm mode goes off, the feedback of
// those channels goes on from their last melodic samples (mix_rhythm_seed21).
inline int ComputeDrumOnModulator(const Opl2& chip, const CounterView& counters, Opl2Slot& s,
                                  int modulation) {
    const std::int16_t out = s.out;
    const std::int16_t prevOut = s.prevOut;
    const int heard = ComputeSlot(chip, counters, s, modulation);
    s.out = out;
    s.prevOut = prevOut;
    return heard;
}

// Channels 6-8 in rhythm mode; adds the drums to the two sums.
void ComputeRhythm(Opl2& chip, const CounterView& now, const CounterView& behind, int& sumNow,
                   int& sumLater) {
    const auto view = [&](int n) -> const CounterView& {
        return Timing[n].countersBehind ? behind : now;
    };
    const auto hear = [&](int n, int heard) {
        (Timing[n].outputLate ? sumLater : sumNow) += 2 * heard;
    };
    auto& slots = chip.slots;
    // The hi-hat sees the cymbal's phase a sample late, as held from the last sample computed in
    // rhythm mode (0 before the first): the mode's first sample after melodic ones gets the
    // held one, which fits where the reference switches the mode on (mix_rhythm_seed22).
    const int cymbalPhaseBefore = chip.cymbalPhase;
    chip.cymbalPhase = Narrow<std::uint16_t>(slots[CymbalSlot].phase >> 9);
    // The noise bit as the hi-hat and as the snare take it in this sample.
    const int noise = Narrow<int>(chip.noise);
    const int hiHatNoise = Bit(noise, NoiseBitOfHiHat);
    const int snareNoise = Bit(noise, NoiseBitOfSnare);

    Opl2Slot& bdMod = slots[BassDrumModSlot];
    Opl2Slot& bd = slots[BassDrumSlot];
    const int feedback = bdMod.feedback ? (bdMod.prevOut + bdMod.out) >> (9 - bdMod.feedback) : 0;
    ComputeSlot(chip, view(BassDrumModSlot), bdMod, feedback);
    hear(BassDrumSlot, ComputeSlot(chip, view(BassDrumSlot), bd, bd.additive ? 0 : bdMod.out));

    // Hi-hat: the shared bit as the sign, one of two points of the wave as the noise says.
    Opl2Slot& hh = slots[HiHatSlot];
    const int hiHatPhase = Narrow<int>(hh.phase >> 9);
    const int hiHatMix = CymbalMix(hiHatPhase, cymbalPhaseBefore);
    const int hiHatPoint = (hiHatMix ^ hiHatNoise) ? HiHatPointHigh : HiHatPointLow;
    hear(HiHatSlot, ComputeDrumOnModulator(chip, view(HiHatSlot), hh,
                                           PhaseAs(hh, (hiHatMix << PhaseSignShift) | hiHatPoint)));

    Opl2Slot& tom = slots[TomSlot];
    hear(TomSlot, ComputeDrumOnModulator(chip, view(TomSlot), tom, 0));

    // Snare: the hi-hat's phase bit 8 as the sign, the noise moving it by a quarter wave.
    Opl2Slot& sd = slots[SnareSlot];
    const int hh8 = Bit(hiHatPhase, 8);
    hear(SnareSlot, ComputeSlot(chip, view(SnareSlot), sd,
                                PhaseAs(sd, (hh8 << PhaseSignShift) |
                                                ((hh8 ^ snareNoise) << SnareNoiseShift))));

    // Cymbal: the shared bit, from its own phase of this sample, as the sign of a wave peak.
    Opl2Slot& tc = slots[CymbalSlot];
    const int cymbalMix = CymbalMix(hiHatPhase, Narrow<int>(tc.phase >> 9));
    hear(CymbalSlot, ComputeSlot(chip, view(CymbalSlot), tc,
                                 PhaseAs(tc, (cymbalMix << PhaseSignShift) | CymbalPoint)));
}

// ---------------------------------------------------------------------------------------------
// DAC

// The word the YM3014 receives: the sum clipped to 16 bits, then a signed 10-bit mantissa
// and a 3-bit exponent (shift = exponent - 1), truncated toward minus infinity; decoded
// back as mantissa * 2^(exponent - 1).
std::int16_t DacWord(int sum) {
    sum = std::clamp(sum, -32768, 32767);
    const unsigned magnitude = Narrow<unsigned>(sum < 0 ? ~sum : sum);
    const int shift = std::max(0, Narrow<int>(std::bit_width(magnitude)) - 9);
    return Narrow<std::int16_t>((sum >> shift) * (1 << shift));
}

// ---------------------------------------------------------------------------------------------
// Operator registers (20h-95h, E0h-F5h) and the channel registers as a slot takes them

void UpdateDerived(const Opl2& chip, Opl2Slot& s) {
    // The key scale: the block and one F-number bit, bit 8 with note select, else bit 9.
    const int scale = (s.block << 1) | ((s.fnum >> (chip.noteSelect ? 8 : 9)) & 1);
    const int keyScale = s.ksr ? scale : scale >> 2;
    // The rate 0..63 of each envelope phase: four times the register rate plus the key
    // scaling; a register rate of 0 stands still whatever the key scaling.
    const auto rate = [keyScale](int regRate) {
        return Narrow<std::uint8_t>(regRate == 0 ? 0 : std::min(regRate * 4 + keyScale, 63));
    };
    s.rates = {rate(s.ar), rate(s.dr), rate(s.egt ? 0 : s.rr), rate(s.rr)};
    const int ksl = std::max(0, KslRom[s.fnum >> 6] * 4 - (8 - s.block) * 32);
    s.levelBase = Narrow<std::uint16_t>((s.tl << 2) + (ksl >> KslShift[s.ksl]));
    s.phaseStep = PhaseStep(s.fnum, s.block, s.mult);
}

// 20h-35h
void WriteOperatorFlags(Opl2Slot& s, std::uint8_t value) {
    s.am = (value & Opl2Tremolo) != 0;
    s.vib = (value & Opl2Vibrato) != 0;
    s.egt = (value & Opl2Sustaining) != 0;
    s.ksr = (value & Opl2KeyScaleRate) != 0;
    s.mult = value & Opl2MultipleMask;
}

// 40h-55h
void WriteLevels(Opl2Slot& s, std::uint8_t value) {
    s.ksl = value >> Opl2KeyScaleLevelShift;
    s.tl = value & Opl2TotalLevelMask;
}

// 60h-75h
void WriteAttackDecay(Opl2Slot& s, std::uint8_t value) {
    s.ar = value >> Opl2HighNibbleShift;
    s.dr = value & Opl2LowNibbleMask;
}

// 80h-95h
void WriteSustainRelease(Opl2Slot& s, std::uint8_t value) {
    s.sl = value >> Opl2HighNibbleShift;
    s.rr = value & Opl2LowNibbleMask;
}

// E0h-F5h
void WriteWaveform(Opl2Slot& s, std::uint8_t value) {
    s.wave = value & Opl2WaveformMask;
}

// A0h-C8h: the slot takes its copy of the channel's registers.
void TakeChannelRegisters(const Opl2& chip, int n, Opl2Slot& s) {
    const Opl2Channel& ch = chip.channels[ChannelOfSlot(n)];
    s.fnum = ch.fnum;
    s.block = ch.block;
    s.keySources = Narrow<std::uint8_t>((s.keySources & ~Opl2KeyByChannel) |
                                        (ch.keyOn ? Opl2KeyByChannel : 0));
    s.feedback = ch.feedback;
    s.additive = ch.additive;
}

// A write reaching slot n: an operator register or (A0h-C8h) the channel's registers.
void ApplyToSlot(Opl2& chip, int n, std::uint8_t index, std::uint8_t value) {
    Opl2Slot& s = chip.slots[n];
    switch (index & Opl2GroupMask) {
    case Opl2OperatorFlags:
        WriteOperatorFlags(s, value);
        break;
    case Opl2Levels:
        WriteLevels(s, value);
        break;
    case Opl2AttackDecay:
        WriteAttackDecay(s, value);
        break;
    case Opl2SustainRelease:
        WriteSustainRelease(s, value);
        break;
    case Opl2Waveform:
        WriteWaveform(s, value);
        break;
    default:
        TakeChannelRegisters(chip, n, s);
        break;
    }
    UpdateDerived(chip, s);
}

// ---------------------------------------------------------------------------------------------
// Delivery of writes to the slots, now or after the sample

void ApplyLateWrites(Opl2& chip) {
    for (int i = 0; i < chip.lateCount; ++i) {
        const Opl2LateWrite& w = chip.late[i];
        ApplyToSlot(chip, w.slot, w.reg, w.value);
    }
    chip.lateCount = 0;
}

// Delivers a write to slot n now or after the current sample. Should more writes arrive
// within one sample than the queue holds, the queued ones are applied first, so that the
// writes still take effect in the order they were made.
void DeliverToSlot(Opl2& chip, int n, std::uint8_t index, std::uint8_t value) {
    const bool channelRegister = index >= Opl2FNumberLow && index < Opl2Waveform;
    const bool connection = (index & Opl2ChannelGroupMask) == Opl2Connection;
    const bool late = channelRegister ? Timing[n].channelWriteLate ||
                                            (connection && Timing[n].connectionWriteLate)
                                      : Timing[n].slotWriteLate;
    if (!late) {
        ApplyToSlot(chip, n, index, value);
        return;
    }
    if (chip.lateCount == chip.late.size()) {
        ApplyLateWrites(chip);
    }
    chip.late[chip.lateCount++] = {Narrow<std::uint8_t>(n), index, value};
}

void DeliverToChannel(Opl2& chip, int channel, std::uint8_t index, std::uint8_t value) {
    const int mod = ModulatorSlot[channel];
    DeliverToSlot(chip, mod, index, value);
    DeliverToSlot(chip, mod + 3, index, value);
}

// ---------------------------------------------------------------------------------------------
// LFO depths (BDh bits 7-6)
//
// Both depths take effect together. The early slots (SlotTiming) compute their next sample
// after a depth write lands, but this emulation has computed it already: their phase step and
// their output, still waiting for the DAC, are corrected here by what the new depths change;
// so is the carrier an early modulator fed. A slot's other registers are taken as they are
// now: within one sample the order of writes is not resolved finer than that.

// A slot's last output again, with the tremolo at a depth and the modulation moved. A level
// held at the floor (1FFh) stays there: it is at least 1FFh less the deepest tremolo, and from
// 1E0h on the output is 0 whatever the wave and the tremolo.
static_assert(ExpLinear[0x1E0 << 3] == 0 && 0x1FF - TremoloAttenuation(true, 105) >= 0x1E0);
int RedoLastOutput(const Opl2& chip, const Opl2Slot& s, bool tremoloDeep, int moved) {
    int level = s.last.level;
    if (s.am && level < 0x1FF) {
        const int pos = chip.lastTremoloPos;
        level = std::clamp(level - TremoloAttenuation(chip.tremoloDeep, pos) +
                               TremoloAttenuation(tremoloDeep, pos),
                           0, 0x1FF);
    }
    return WaveOutput(s.wave, s.last.wavePos + moved, level);
}

// Corrects an early slot's last sample for the new depths: its phase step, its output (in the
// mix if the mixer took it). Returns the change of its output.
int RedoLastSample(Opl2& chip, Opl2Slot& s, bool tremoloDeep, bool vibratoDeep, int moved,
                   bool mixed) {
    if (s.vib) {
        const auto step = [&chip, &s](bool deep) {
            return PhaseStep(VibratoFnum(s.fnum, chip.lastVibratoPos, deep), s.block, s.mult);
        };
        s.phase = (s.phase + step(vibratoDeep) - step(chip.vibratoDeep)) & 0x7FFFF;
    }
    const int change =
        RedoLastOutput(chip, s, tremoloDeep, moved) - RedoLastOutput(chip, s, chip.tremoloDeep, 0);
    s.out = Narrow<std::int16_t>(s.out + change);
    if (mixed && !s.last.silent) {
        chip.delayedSum += change;
    }
    return change;
}

void WriteLfoDepths(Opl2& chip, std::uint8_t value) {
    const bool tremoloDeep = (value & Opl2TremoloDepth) != 0;
    const bool vibratoDeep = (value & Opl2VibratoDepth) != 0;
    if (tremoloDeep == chip.tremoloDeep && vibratoDeep == chip.vibratoDeep) {
        return;
    }
    for (int ch = 0; ch < Opl2Channels; ++ch) {
        const int mod = ModulatorSlot[ch];
        Opl2Slot& m = chip.slots[mod];
        Opl2Slot& c = chip.slots[mod + 3];
        int moved = 0; // the change of the carrier's modulation
        if (Timing[mod].depthEarly) {
            const int change = RedoLastSample(chip, m, tremoloDeep, vibratoDeep, 0, c.additive);
            if (!c.additive) {
                moved = change;
            }
        }
        if (Timing[mod + 3].depthEarly) {
            RedoLastSample(chip, c, tremoloDeep, vibratoDeep, moved, true);
        }
    }
    chip.tremoloDeep = tremoloDeep;
    chip.vibratoDeep = vibratoDeep;
}

// ---------------------------------------------------------------------------------------------
// Chip-wide and channel registers (01h-08h, A0h-C8h, BDh)

// 01h
void WriteTest(Opl2& chip, std::uint8_t value) {
    chip.waveSelect = (value & Opl2WaveSelectEnable) != 0;
}

// 04h
void WriteTimerControl(Opl2& chip, std::uint8_t value) {
    if (value & Opl2TimerFlagReset) {
        chip.timer1.flag = false;
        chip.timer2.flag = false;
        return;
    }
    chip.timer1.masked = (value & Opl2Timer1Mask) != 0;
    chip.timer2.masked = (value & Opl2Timer2Mask) != 0;
    const bool start1 = (value & Opl2Timer1Start) != 0;
    const bool start2 = (value & Opl2Timer2Start) != 0;
    if (start1 && !chip.timer1.running) {
        chip.timer1.counter = chip.timer1.preset;
        chip.csmStartKeyOn = chip.csmStartKeyOn || chip.csm;
    }
    if (start2 && !chip.timer2.running) {
        chip.timer2.counter = chip.timer2.preset;
    }
    chip.timer1.running = start1;
    chip.timer2.running = start2;
}

// 08h: CSM mode; the note select changes every slot's key scale.
void WriteKeySplit(Opl2& chip, std::uint8_t value) {
    chip.csm = (value & Opl2CsmMode) != 0;
    chip.noteSelect = (value & Opl2NoteSelect) != 0;
    for (Opl2Slot& s : chip.slots) {
        UpdateDerived(chip, s);
    }
}

// A0h-A8h
void WriteFNumberLow(Opl2& chip, int channel, std::uint8_t index, std::uint8_t value) {
    Opl2Channel& ch = chip.channels[channel];
    ch.fnum = Narrow<std::uint16_t>((ch.fnum & 0x300) | value);
    DeliverToChannel(chip, channel, index, value);
}

// B0h-B8h
void WriteKeyBlock(Opl2& chip, int channel, std::uint8_t index, std::uint8_t value) {
    Opl2Channel& ch = chip.channels[channel];
    ch.fnum = Narrow<std::uint16_t>((ch.fnum & 0xFF) | ((value & Opl2FNumberHighMask) << 8));
    ch.block = (value >> Opl2BlockShift) & Opl2BlockMask;
    ch.keyOn = (value & Opl2KeyOn) != 0;
    DeliverToChannel(chip, channel, index, value);
}

// BDh: the depths, rhythm mode and the drums' keys. The key bits are kept while rhythm mode is
// off and key their drums only while it is on, alongside the channels' own key bits.
void WriteDepthRhythm(Opl2& chip, std::uint8_t value) {
    WriteLfoDepths(chip, value);
    chip.rhythm = (value & Opl2RhythmMode) != 0;
    chip.drumKeys =
        value & (Opl2BassDrumKey | Opl2SnareKey | Opl2TomKey | Opl2CymbalKey | Opl2HiHatKey);
    for (const DrumKey& k : DrumKeys) {
        Opl2Slot& s = chip.slots[k.slot];
        const bool keyed = chip.rhythm && (chip.drumKeys & k.bit) != 0;
        s.keySources =
            Narrow<std::uint8_t>((s.keySources & ~Opl2KeyByRhythm) | (keyed ? Opl2KeyByRhythm : 0));
    }
}

// C0h-C8h
void WriteConnection(Opl2& chip, int channel, std::uint8_t index, std::uint8_t value) {
    Opl2Channel& ch = chip.channels[channel];
    ch.feedback = (value >> Opl2FeedbackShift) & Opl2FeedbackMask;
    ch.additive = (value & Opl2Additive) != 0;
    DeliverToChannel(chip, channel, index, value);
}

// ---------------------------------------------------------------------------------------------
// Timers and the free-running counters, once per sample

// Timer 1 counts every 4 samples (288 clocks, 80.5 us), timer 2 every 16 (321.8 us), both on
// the free-running sample count.
constexpr std::uint32_t Timer1TickMask = 3;
constexpr std::uint32_t Timer2TickMask = 15;
// The count a timer overflows from.
constexpr std::uint8_t TimerLastCount = 0xFF;

void TickTimer(Opl2Timer& t) {
    if (!t.running) {
        return;
    }
    if (++t.counter == 0) {
        t.counter = t.preset;
        if (!t.masked) {
            t.flag = true;
        }
    }
}

void StepCounters(Opl2& chip) {
    chip.lastTremoloPos = chip.tremoloPos;
    chip.lastVibratoPos = chip.vibratoPos;
    ++chip.sampleCounter;
    if ((chip.sampleCounter & Timer1TickMask) == 0) {
        TickTimer(chip.timer1);
    }
    if ((chip.sampleCounter & Timer2TickMask) == 0) {
        TickTimer(chip.timer2);
    }
    // Tremolo: 210 steps of 64 samples (3.7 Hz); vibrato: 8 steps of 1,024 samples (6.1 Hz).
    if ((chip.sampleCounter & 63) == 0) {
        chip.tremoloPos = Narrow<std::uint8_t>((chip.tremoloPos + 1) % 210);
    }
    if ((chip.sampleCounter & 1023) == 1023) {
        chip.vibratoPos = Narrow<std::uint8_t>((chip.vibratoPos + 1) & 7);
    }
    chip.noise = StepNoiseSample(chip.noise);
    if (chip.envOddSample) {
        chip.envTimer = NextEnvCount(chip.envTimer);
    }
    chip.envOddSample = !chip.envOddSample;
}

// ---------------------------------------------------------------------------------------------
// CSM key-on
//
// In CSM mode an overflow of timer 1 keys every slot for one sample, and so does starting timer
// 1: a slot that is releasing starts its note again (phase and attack), one held by its key bit
// goes on. The slots take the key-on in the sample that ends with the overflow, those that see
// the counters a sample behind (SlotTiming) in the next.

// Whether timer 1 overflows at the end of this sample.
bool Timer1OverflowsNow(const Opl2& chip) {
    return chip.timer1.running && chip.timer1.counter == TimerLastCount &&
           ((chip.sampleCounter + 1) & Timer1TickMask) == 0;
}

// Sets each slot's CSM key for this sample.
void TakeCsmKeyOns(Opl2& chip) {
    const bool now = chip.csmStartKeyOn || (chip.csm && Timer1OverflowsNow(chip));
    chip.csmStartKeyOn = false;
    const std::uint8_t keyOns = Narrow<std::uint8_t>(((chip.csmKeyOns << 1) & 2) | (now ? 1 : 0));
    if (keyOns == 0 && chip.csmKeyOns == 0) {
        return;
    }
    chip.csmKeyOns = keyOns;
    for (int n = 0; n < Opl2Slots; ++n) {
        Opl2Slot& s = chip.slots[n];
        const bool keyed = (keyOns & (Timing[n].countersBehind ? 2 : 1)) != 0;
        s.keySources = Narrow<std::uint8_t>(keyed ? s.keySources | Opl2KeyByCsm
                                                  : s.keySources & ~Opl2KeyByCsm);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The chip's interface

void ResetOpl2(Opl2& chip) {
    chip = Opl2{};
    // The free-running counters start at the reset pin, which the reference releases 16
    // sample periods before sample 0 after holding it for 16. Their state at sample 0 is
    // fitted on the tremolo, vibrato and decay logs of the reference. The noise generator, which
    // the reset pin does not clear, starts where the reference has it at sample 0.
    chip.sampleCounter = 32;
    chip.envTimer = 9;
    chip.envOddSample = false;
    chip.lastTremoloPos = chip.tremoloPos;
    chip.lastVibratoPos = chip.vibratoPos;
}

void WriteOpl2Address(Opl2& chip, std::uint8_t index) {
    chip.address = index;
}

// The register decode: an operator register goes to its slot, a channel register to the
// channel's two slots, the rest to the chip.
void WriteOpl2Data(Opl2& chip, std::uint8_t value) {
    const std::uint8_t index = chip.address;
    chip.regs[index] = value;
    if ((index >= Opl2OperatorFlags && index < Opl2FNumberLow) || index >= Opl2Waveform) {
        const int n = SlotOfOffset(index & Opl2OffsetMask);
        // Waveform writes are refused while the waveform select is off.
        if (n >= 0 && (index < Opl2Waveform || chip.waveSelect)) {
            DeliverToSlot(chip, n, index, value);
        }
        return;
    }
    const int channel = index & Opl2ChannelMask;
    const bool isChannel = channel < Opl2Channels;
    switch (index & Opl2ChannelGroupMask) {
    case 0x00:
        switch (index) {
        case Opl2Test:
            WriteTest(chip, value);
            break;
        case Opl2Timer1Preset:
            chip.timer1.preset = value;
            break;
        case Opl2Timer2Preset:
            chip.timer2.preset = value;
            break;
        case Opl2TimerControl:
            WriteTimerControl(chip, value);
            break;
        case Opl2KeySplit:
            WriteKeySplit(chip, value);
            break;
        default:
            break;
        }
        break;
    case Opl2FNumberLow:
        if (isChannel) {
            WriteFNumberLow(chip, channel, index, value);
        }
        break;
    case Opl2KeyBlock:
        if (index == Opl2DepthRhythm) {
            WriteDepthRhythm(chip, value);
        } else if (isChannel) {
            WriteKeyBlock(chip, channel, index, value);
        }
        break;
    case Opl2Connection:
        if (isChannel) {
            WriteConnection(chip, channel, index, value);
        }
        break;
    default:
        break;
    }
}

void WriteOpl2Register(Opl2& chip, std::uint8_t index, std::uint8_t value) {
    WriteOpl2Address(chip, index);
    WriteOpl2Data(chip, value);
}

std::uint8_t ReadOpl2Status(const Opl2& chip) {
    std::uint8_t status = 0;
    if (chip.timer1.flag) {
        status |= Opl2StatusTimer1;
    }
    if (chip.timer2.flag) {
        status |= Opl2StatusTimer2;
    }
    if (status != 0) {
        status |= Opl2StatusIrq;
    }
    return status;
}

std::int16_t Opl2NextSample(Opl2& chip) {
    const CounterView now =
        ViewCounters(chip, chip.envTimer, chip.envOddSample, chip.tremoloPos, chip.vibratoPos);
    const CounterView behind =
        ViewCounters(chip, chip.envOddSample ? chip.envTimer : PreviousEnvCount(chip.envTimer),
                     !chip.envOddSample, chip.lastTremoloPos, chip.lastVibratoPos);
    TakeCsmKeyOns(chip);
    int sumNow = 0;
    int sumLater = 0;
    const int melodicChannels = chip.rhythm ? FirstRhythmChannel : Opl2Channels;
    for (int ch = 0; ch < melodicChannels; ++ch) {
        const int mod = ModulatorSlot[ch];
        const int car = mod + 3;
        Opl2Slot& m = chip.slots[mod];
        Opl2Slot& c = chip.slots[car];
        const int feedback = m.feedback ? (m.prevOut + m.out) >> (9 - m.feedback) : 0;
        const int heardMod =
            ComputeSlot(chip, Timing[mod].countersBehind ? behind : now, m, feedback);
        const int heard =
            ComputeSlot(chip, Timing[car].countersBehind ? behind : now, c, c.additive ? 0 : m.out);
        (Timing[car].outputLate ? sumLater : sumNow) += heard;
        if (c.additive) {
            (Timing[mod].outputLate ? sumLater : sumNow) += heardMod;
        }
    }
    if (chip.rhythm) {
        ComputeRhythm(chip, now, behind, sumNow, sumLater);
    }
    ApplyLateWrites(chip);
    StepCounters(chip);
    const int sum = sumNow + chip.delayedSum;
    chip.delayedSum = sumLater;
    return DacWord(sum);
}

const std::array<std::uint16_t, 256>& Opl2LogSinTable() {
    return LogSinRom;
}
const std::array<std::uint16_t, 256>& Opl2ExpTable() {
    return ExpRom;
}

void RenderOpl2(Opl2& chip, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = Opl2NextSample(chip);
    }
}
