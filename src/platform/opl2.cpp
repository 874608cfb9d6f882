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
//   Timers                      the manual's 80 us and 320 us steps, as 4 and 16 samples; when
//                               a start or stop lands is fitted to the CSM logs.
//   Channel-register gaps       what writes to A9h-AFh, B9h-BFh and C9h-CFh reach, fitted to
//                               the log that writes them.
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
//
// Between register writes the samples are computed in runs, channel by channel (see "Rendering
// a run of samples"); a run gives the samples one at a time would.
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
constexpr int WaveSignShift = 15; // WaveNegative as a bit number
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
// log rewrites channel 4's operators while its note decays, from sample 757110). 02h and 0Ah
// take theirs late (fuzz_env_wrap, random writes while they sound: from 527208 and 522938 if
// not). The C0h writes show 03h's connection and 09h's feedback a sample late
// (mix_rhythm_seed22 797482, 730387), 0Ch's connection and the feedback of 10h and 12h at once
// (mix_rhythm_seed22 730387, mix_rhythm_seed21 753690, mix_rhythm_seed22 197814); 00h-02h take
// all channel writes late. c0_fb_all9 (C0h-C8h rewritten every 5-8 samples on each channel)
// decides connectionWriteLate for every other slot: set for the first nine in computing order,
// channel 5's modulator 0Ah the last of them (its feedback a sample late from 77266, C5h 06h).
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
    {false, true, false, true, false, true},  // 0Ah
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

// The envelope counter wraps its 18 bits every 2^18 counts (2^19 samples, 10.5 s): the count
// with the 18 low bits all zero lasts its two samples, and the carry out of the wrap adds one
// more count, so the next is 2 on (the reference's longer mixed logs, 24 and 32 s; fuzz_env_wrap,
// a fast envelope stepping on the wrap's samples from 524273).
constexpr std::uint64_t EnvCounterWrapMask = 0x3FFFF;
constexpr std::uint64_t NextEnvCount(std::uint64_t count) {
    return (count & EnvCounterWrapMask) == 0 ? count + 2 : count + 1;
}
constexpr std::uint64_t PreviousEnvCount(std::uint64_t count) {
    return ((count - 2) & EnvCounterWrapMask) == 0 ? count - 2 : count - 1;
}
static_assert(NextEnvCount(0x40000) == 0x40002 && PreviousEnvCount(0x40002) == 0x40000 &&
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

[[gnu::always_inline]] inline CounterView ViewCounters(const Opl2& chip, std::uint64_t envTimer,
                                                       bool odd, int tremoloPos, int vibratoPos) {
    CounterView v{};
    const int add = odd ? std::min(std::countr_zero(envTimer), 13) + 1 : 0;
    v.envShift = &EnvShifts[(add * 4 + Narrow<int>(envTimer & 3)) * 2 + (odd ? 1 : 0)];
    v.tremolo = TremoloAttenuation(chip.tremoloDeep, tremoloPos);
    v.vibratoPos = Narrow<std::uint8_t>(vibratoPos);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Envelope generator, phase generator, operator output
//
// A run of samples computes each slot on a copy of its changing state (kept in registers) and
// takes what its registers say, worked out once for the run.

// What a slot's computation takes as fixed through a run of samples (no register changes).
struct SlotRun {
    const Opl2Slot* regs;        // its register fields and what is derived from them
    const CounterView* counters; // the run's counters as this slot sees them
    const std::uint16_t* wave;   // its waveform
    int sustain;                 // where the decay ends, as the envelope's bits 8-4
    int amMask;                  // FFh with tremolo, else 0
    bool key;                    // whether it is keyed (no key changes within a run)
};

// A slot's changing state, and what its last sample was computed from (Opl2SlotLastSample).
struct SlotState {
    std::uint32_t phase;
    int envelope;
    Opl2EnvelopePhase envPhase;
    int out;
    int prevOut;
    int lastWavePos;
    int lastLevel;
    bool lastSilent;
};

SlotRun PrepareSlotRun(const Opl2Slot& s, const CounterView* counters) {
    return {&s,
            counters,
            Waves[s.wave].data(),
            s.sl == 15 ? 31 : s.sl, // SL 15: the floor
            s.am ? 0xFF : 0,
            SlotKeyed(s)};
}

SlotState LoadSlotState(const Opl2Slot& s) {
    return {s.phase,   s.envelope,     s.envPhase,   s.out,
            s.prevOut, s.last.wavePos, s.last.level, s.last.silent};
}

void StoreSlotState(const SlotState& state, Opl2Slot& s) {
    s.phase = state.phase;
    s.envelope = Narrow<std::uint16_t>(state.envelope);
    s.envPhase = state.envPhase;
    s.out = Narrow<std::int16_t>(state.out);
    s.prevOut = Narrow<std::int16_t>(state.prevOut);
    s.last.wavePos = Narrow<std::uint16_t>(state.lastWavePos);
    s.last.level = Narrow<std::uint16_t>(state.lastLevel);
    s.last.silent = state.lastSilent;
}

// Keeps the envelope a slot's next sample starts from, for a note select write that lands in
// time for that sample (WriteKeySplit).
void KeepEnvelopeBefore(const SlotState& state, Opl2Slot& s) {
    s.last.envelope = Narrow<std::uint16_t>(state.envelope);
    s.last.envPhase = state.envPhase;
}

// The size of a decay, sustain or release step for each envelope counter step (its log2 + 1).
constexpr std::array<std::uint8_t, 5> EnvDecayStep = {0, 1, 2, 4, 8};

// One step of the envelope generator. Returns whether the slot restarts (key-on while
// releasing), which also resets its phase.
[[gnu::always_inline]] inline bool StepEnvelope(const SlotRun& r, const CounterView& counters,
                                                SlotState& s) {
    const int envelope = s.envelope;
    const Opl2EnvelopePhase phase = s.envPhase;
    const bool key = r.key;
    const bool restart = key && phase == Opl2EnvelopePhase::Release;
    const int rate = r.regs->rates[restart ? 0 : static_cast<int>(phase)];
    const int shift = (*counters.envShift)[rate];
    const bool fastest = rate >= 60;
    const bool off = (envelope & 0x1F8) == 0x1F8;

    int level = envelope;
    int inc = 0;
    Opl2EnvelopePhase next = phase;
    if (phase == Opl2EnvelopePhase::Attack) {
        if (envelope == 0) {
            next = Opl2EnvelopePhase::Decay;
        } else if (key && shift > 0 && !fastest) {
            // The attack curve: a share of the remaining distance, rounded away from zero.
            inc = ~envelope >> (4 - shift);
        }
    } else if (restart) {
        level = fastest ? 0 : envelope; // the fastest attack jumps
        next = Opl2EnvelopePhase::Attack;
    } else {
        if (off) {
            level = 0x1FF;
        } else {
            inc = EnvDecayStep[shift];
        }
        if (phase == Opl2EnvelopePhase::Decay && (envelope >> 4) == r.sustain) {
            inc = 0;
            next = Opl2EnvelopePhase::Sustain;
        }
    }
    s.envelope = (level + inc) & 0x1FF;
    s.envPhase = key ? next : Opl2EnvelopePhase::Release;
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

// The slot's output at a wave position and attenuation, kept with what it was computed from.
// Sign and log: the wave's log-sin attenuation plus the envelope's (3 more fraction bits),
// through the exponent table; a negative half gives the ones' complement.
[[gnu::always_inline]] inline void TakeOutput(const SlotRun& r, SlotState& s, int wavePos,
                                              int level, bool silent) {
    const int wave = r.wave[wavePos];
    const int magnitude = ExpLinear[(wave & 0x1FFF) + (level << 3)];
    s.prevOut = s.out;
    s.out = magnitude ^ -(wave >> WaveSignShift);
    s.lastWavePos = wavePos;
    s.lastLevel = level;
    s.lastSilent = silent;
}

// Computes one slot for sample k of a run. Returns its output as the mixer takes it: a slot
// whose envelope has run out (not attacking, attenuation at the floor) adds nothing, while the
// output it passes on as modulation keeps the sign of the wave (-1 in a negative half). It
// keeps what it computed the sample from, for a depth write (see SlotTiming).
[[gnu::always_inline]] inline int ComputeSlot(const SlotRun& r, std::size_t k, SlotState& s,
                                              int modulation) {
    const CounterView& counters = r.counters[k];
    const int level =
        std::min(s.envelope + r.regs->levelBase + (counters.tremolo & r.amMask), 0x1FF);
    const bool ranOut = s.envPhase != Opl2EnvelopePhase::Attack && (s.envelope & 0x1F8) == 0x1F8;
    const bool restart = StepEnvelope(r, counters, s);

    const int phaseOut = Narrow<int>(s.phase >> 9);
    s.phase = ((restart ? 0 : s.phase) + r.regs->vibratoSteps[counters.vibratoPos]) & 0x7FFFF;

    const bool silent = ranOut && !restart;
    TakeOutput(r, s, (phaseOut + modulation) & 0x3FF, level, silent);
    return silent ? 0 : s.out;
}

// What a slot does through a whole run, as its state at the start says.
enum class SlotMode : std::uint8_t {
    Sounding, // everything may change
    Held,     // keyed at its sustain level with a sustain rate of 0: the envelope stands still
    RanOut,   // key off, envelope run out: silent, and the mixer takes nothing
    Unborn,   // keyed with attack rate 0 and never attacked: silent, the mixer takes the sign
};

// How a run computes a slot in each mode.
enum class SlotPath : std::uint8_t { Full, Held, Silent };

constexpr SlotPath PathOf(SlotMode mode) {
    switch (mode) {
    case SlotMode::Sounding:
        return SlotPath::Full;
    case SlotMode::Held:
        return SlotPath::Held;
    default:
        return SlotPath::Silent;
    }
}

SlotMode ModeOf(Opl2Slot& s) {
    const bool off = (s.envelope & 0x1F8) == 0x1F8;
    if (!SlotKeyed(s) && s.envPhase != Opl2EnvelopePhase::Attack && off) {
        // What the envelope generator does to it in the first sample of the run.
        s.envelope = 0x1FF;
        s.envPhase = Opl2EnvelopePhase::Release;
        return SlotMode::RanOut;
    }
    if (SlotKeyed(s) && s.envPhase == Opl2EnvelopePhase::Attack && s.rates[0] == 0 &&
        s.envelope == 0x1FF) {
        return SlotMode::Unborn;
    }
    if (SlotKeyed(s) && s.envPhase == Opl2EnvelopePhase::Sustain && s.rates[2] == 0 && !off) {
        return SlotMode::Held;
    }
    return SlotMode::Sounding;
}

// A held slot: the envelope as it is, the phase and the output as always.
[[gnu::always_inline]] inline int ComputeHeldSlot(const SlotRun& r, std::size_t k, SlotState& s,
                                                  int modulation) {
    const CounterView& counters = r.counters[k];
    const int level =
        std::min(s.envelope + r.regs->levelBase + (counters.tremolo & r.amMask), 0x1FF);
    const int phaseOut = Narrow<int>(s.phase >> 9);
    s.phase = (s.phase + r.regs->vibratoSteps[counters.vibratoPos]) & 0x7FFFF;
    TakeOutput(r, s, (phaseOut + modulation) & 0x3FF, level, false);
    return s.out;
}

// A silent slot: its attenuation stays at the floor, so its output is 0, or -1 in a negative
// half-wave; only its phase moves.
[[gnu::always_inline]] inline int ComputeSilentSlot(const SlotRun& r, std::size_t k, SlotState& s,
                                                    int modulation, SlotMode mode) {
    const int phaseOut = Narrow<int>(s.phase >> 9);
    s.phase = (s.phase + r.regs->vibratoSteps[r.counters[k].vibratoPos]) & 0x7FFFF;
    const int wavePos = (phaseOut + modulation) & 0x3FF;
    const int wave = r.wave[wavePos];
    s.prevOut = s.out;
    s.out = (wave & WaveNegative) != 0 ? -1 : 0;
    // The envelope is at the floor from the run's second sample on, and a run has two or more.
    s.lastWavePos = wavePos;
    s.lastLevel = 0x1FF;
    s.lastSilent = mode == SlotMode::RanOut;
    return mode == SlotMode::Unborn ? s.out : 0;
}

template <SlotPath Path>
[[gnu::always_inline]] inline int ComputeSlotAs(const SlotRun& r, std::size_t k, SlotState& s,
                                                int modulation, SlotMode mode) {
    if constexpr (Path == SlotPath::Full) {
        return ComputeSlot(r, k, s, modulation);
    } else if constexpr (Path == SlotPath::Held) {
        return ComputeHeldSlot(r, k, s, modulation);
    } else {
        return ComputeSilentSlot(r, k, s, modulation, mode);
    }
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

// The modulation that makes a slot read its wave at `phase` instead of its own phase.
inline int PhaseAs(const SlotState& s, int phase) {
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
// The slots of channels 6-8 (12-17) in a run, by slot number less FirstRhythmSlot.
constexpr int FirstRhythmSlot = BassDrumModSlot;
constexpr int RhythmSlots = Opl2Slots - FirstRhythmSlot;
static_assert(FirstRhythmSlot == ModulatorSlot[FirstRhythmChannel]);
struct RhythmRun {
    std::array<SlotRun, RhythmSlots> runs;
    std::array<SlotState, RhythmSlots> states;
};

// Sample k of channels 6-8 in rhythm mode, with the noise register as the sample begins and
// the cymbal's phase as held from the sample before; adds the drums to the two sums.
[[gnu::always_inline]] inline void RhythmSample(RhythmRun& rr, std::uint32_t noiseState,
                                                int& heldCymbalPhase, std::size_t k, int* sumNow,
                                                int* sumLater) {
    const auto hear = [&](int n, int heard) {
        (Timing[n].outputLate ? sumLater : sumNow)[k] += 2 * heard;
    };
    const auto compute = [&](int n, int modulation) {
        return ComputeSlot(rr.runs[n - FirstRhythmSlot], k, rr.states[n - FirstRhythmSlot],
                           modulation);
    };
    const auto state = [&](int n) -> SlotState& { return rr.states[n - FirstRhythmSlot]; };
    const auto computeOnModulator = [&](int n, int modulation) {
        SlotState& st = state(n);
        const int out = st.out;
        const int prevOut = st.prevOut;
        const int heard = compute(n, modulation);
        st.out = out;
        st.prevOut = prevOut;
        return heard;
    };
    // The hi-hat sees the cymbal's phase a sample late, as held from the last sample computed in
    // rhythm mode (0 before the first): the mode's first sample after melodic ones gets the
    // held one, which fits where the reference switches the mode on (mix_rhythm_seed22).
    const int cymbalPhaseBefore = heldCymbalPhase;
    heldCymbalPhase = Narrow<int>(state(CymbalSlot).phase >> 9);
    // The noise bit as the hi-hat and as the snare take it in this sample.
    const int noise = Narrow<int>(noiseState);
    const int hiHatNoise = Bit(noise, NoiseBitOfHiHat);
    const int snareNoise = Bit(noise, NoiseBitOfSnare);

    const SlotState& bdMod = state(BassDrumModSlot);
    const int bdFeedback = rr.runs[BassDrumModSlot - FirstRhythmSlot].regs->feedback;
    const int feedback = bdFeedback ? (bdMod.prevOut + bdMod.out) >> (9 - bdFeedback) : 0;
    compute(BassDrumModSlot, feedback);
    const bool additive = rr.runs[BassDrumSlot - FirstRhythmSlot].regs->additive;
    hear(BassDrumSlot, compute(BassDrumSlot, additive ? 0 : bdMod.out));

    // Hi-hat: the shared bit as the sign, one of two points of the wave as the noise says.
    const int hiHatPhase = Narrow<int>(state(HiHatSlot).phase >> 9);
    const int hiHatMix = CymbalMix(hiHatPhase, cymbalPhaseBefore);
    const int hiHatPoint = (hiHatMix ^ hiHatNoise) ? HiHatPointHigh : HiHatPointLow;
    hear(HiHatSlot,
         computeOnModulator(HiHatSlot,
                            PhaseAs(state(HiHatSlot), (hiHatMix << PhaseSignShift) | hiHatPoint)));

    hear(TomSlot, computeOnModulator(TomSlot, 0));

    // Snare: the hi-hat's phase bit 8 as the sign, the noise moving it by a quarter wave.
    const int hh8 = Bit(hiHatPhase, 8);
    hear(SnareSlot, compute(SnareSlot, PhaseAs(state(SnareSlot),
                                               (hh8 << PhaseSignShift) |
                                                   ((hh8 ^ snareNoise) << SnareNoiseShift))));

    // Cymbal: the shared bit, from its own phase of this sample, as the sign of a wave peak.
    const int cymbalMix = CymbalMix(hiHatPhase, Narrow<int>(state(CymbalSlot).phase >> 9));
    hear(CymbalSlot, compute(CymbalSlot, PhaseAs(state(CymbalSlot),
                                                 (cymbalMix << PhaseSignShift) | CymbalPoint)));
}

// ---------------------------------------------------------------------------------------------
// DAC

// The word the YM3014 receives: the sum clipped to 16 bits, then a signed 10-bit mantissa
// and a 3-bit exponent (shift = exponent - 1), truncated toward minus infinity; decoded
// back as mantissa * 2^(exponent - 1).
std::int16_t DacWord(int sum) {
    sum = std::clamp(sum, -32768, 32767);
    // The magnitude as the sign's exclusive or; its low nine bits set so that the shift is never
    // below 0; the sum truncated to a multiple of 2^shift by masking its low bits.
    const unsigned magnitude = Narrow<unsigned>(sum ^ (sum >> 31)) | 0x1FF;
    const int shift = Narrow<int>(std::bit_width(magnitude)) - 9;
    return Narrow<std::int16_t>(sum & -(1 << shift));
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
    for (int pos = 0; pos < 8; ++pos) {
        s.vibratoSteps[pos] =
            s.vib ? PhaseStep(VibratoFnum(s.fnum, pos, chip.vibratoDeep), s.block, s.mult)
                  : s.phaseStep;
    }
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

// The late writes that go to the timers (see WriteTimerControl) and to the depths, rhythm mode
// and drum keys (see WriteDepthRhythmAtPeriodEnd) rather than to a slot.
constexpr std::uint8_t LateToTimers = 0xFF;
constexpr std::uint8_t LateToDepthRhythm = 0xFE;

void StartStopTimers(Opl2& chip, std::uint8_t value);
void WriteDepthRhythm(Opl2& chip, std::uint8_t value);

void ApplyLateWrites(Opl2& chip) {
    for (int i = 0; i < chip.lateCount; ++i) {
        const Opl2LateWrite& w = chip.late[i];
        if (w.slot == LateToTimers) {
            StartStopTimers(chip, w.value);
        } else if (w.slot == LateToDepthRhythm) {
            WriteDepthRhythm(chip, w.value);
        } else {
            ApplyToSlot(chip, w.slot, w.reg, w.value);
        }
    }
    chip.lateCount = 0;
}

// Delivers a write to slot n now or after the current sample. Should more writes arrive
// within one sample than the queue holds, the queued ones are applied first, so that the
// writes still take effect in the order they were made.
void DeliverToSlot(Opl2& chip, int n, std::uint8_t index, std::uint8_t value, bool late) {
    if (!late) {
        ApplyToSlot(chip, n, index, value);
        return;
    }
    if (chip.lateCount == chip.late.size()) {
        ApplyLateWrites(chip);
    }
    chip.late[chip.lateCount++] = {Narrow<std::uint8_t>(n), index, value};
}

void DeliverToOperator(Opl2& chip, int n, std::uint8_t index, std::uint8_t value) {
    DeliverToSlot(chip, n, index, value, Timing[n].slotWriteLate);
}

// The channel-register gaps. The chip's channel decode takes the low nibble of A0h-CFh; of
// those past the nine channels (BDh aside), 9h-Bh reach channels 0-2, Eh and Fh channels 0 and
// 1, Ch and Dh nothing. Eh and Fh land as the channel's own registers do; 9h-Bh reach both
// slots at once, where the channel's own registers reach the modulators (and the connection
// the carrier) a sample late (chan_reg_gaps: A9h at 9943 on from 9945, AEh at 47228 on from
// 47236, C9h-CFh from 106884).
constexpr int NoChannel = -1;
constexpr std::array<std::int8_t, 16> ChannelOfRegister = {0, 1, 2, 3, 4,         5,         6, 7,
                                                           8, 0, 1, 2, NoChannel, NoChannel, 0, 1};
// A write made before the first sample after the reset lands earlier in the chip's cycle than
// a write between two samples (the reference starts it on the first clock after the reset
// sequence, before the cycle of sample 0): both slots of channel 5 take a channel register
// write a sample late then (fuzz_first_write: B5h 3Fh at index 0, from sample 11; the other
// channels as always).
constexpr int ChannelLateBeforeFirstSample = 5;
constexpr int FirstGapAtOnce = 0x9;
constexpr int LastGapAtOnce = 0xB;

void DeliverToChannel(Opl2& chip, int channel, std::uint8_t index, std::uint8_t value) {
    const int low = index & Opl2ChannelMask;
    const bool atOnce = low >= FirstGapAtOnce && low <= LastGapAtOnce;
    const bool connection = (index & Opl2ChannelGroupMask) == Opl2Connection;
    for (const int n : {ModulatorSlot[channel], ModulatorSlot[channel] + 3}) {
        const bool late = (chip.beforeFirstSample && channel == ChannelLateBeforeFirstSample) ||
                          (!atOnce && (Timing[n].channelWriteLate ||
                                       (connection && Timing[n].connectionWriteLate)));
        DeliverToSlot(chip, n, index, value, late);
    }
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

// 04h: the flag reset at once; the masks, the start and the stop land a sample after the write,
// after that sample's timer tick. So a start on the sample before a tick counts first a tick
// later, and a stop there still lets that tick overflow (csm_t1_restarts: 04h 00h at 11510,
// 01h at 11515, the CSM key-on at 11769).
void WriteTimerControl(Opl2& chip, std::uint8_t value) {
    if (value & Opl2TimerFlagReset) {
        chip.timer1.flag = false;
        chip.timer2.flag = false;
        return;
    }
    if ((value & Opl2Timer1Start) != 0 && !chip.timer1.running) {
        chip.csmStartKeyOn = chip.csmStartKeyOn || chip.csm;
    }
    DeliverToSlot(chip, LateToTimers, Opl2TimerControl, value, true);
}

void StartStopTimers(Opl2& chip, std::uint8_t value) {
    chip.timer1.masked = (value & Opl2Timer1Mask) != 0;
    chip.timer2.masked = (value & Opl2Timer2Mask) != 0;
    const bool start1 = (value & Opl2Timer1Start) != 0;
    const bool start2 = (value & Opl2Timer2Start) != 0;
    if (start1 && !chip.timer1.running) {
        chip.timer1.counter = chip.timer1.preset;
    }
    if (start2 && !chip.timer2.running) {
        chip.timer2.counter = chip.timer2.preset;
    }
    chip.timer1.running = start1;
    chip.timer2.running = start2;
}

// 08h: CSM mode; the note select changes every slot's key scale. The slots that take depth
// writes early (SlotTiming) take the note select in time for the sample they have computed
// already: its envelope step is done again at the new rates (nts_fast_rates_all18, from 38497).
// They see the counters as the chip has them, so that sample's view is the one behind now.
// The runs keep that envelope for the melodic channels only (RenderChannelRun).
constexpr bool NoDrumTakesDepthEarly() {
    for (int n = FirstRhythmSlot; n < Opl2Slots; ++n) {
        if (Timing[n].depthEarly) {
            return false;
        }
    }
    return true;
}
static_assert(NoDrumTakesDepthEarly());

void WriteKeySplit(Opl2& chip, std::uint8_t value) {
    chip.csm = (value & Opl2CsmMode) != 0;
    const bool noteSelect = (value & Opl2NoteSelect) != 0;
    const bool changed = noteSelect != chip.noteSelect;
    chip.noteSelect = noteSelect;
    for (Opl2Slot& s : chip.slots) {
        UpdateDerived(chip, s);
    }
    if (!changed) {
        return;
    }
    const CounterView last =
        ViewCounters(chip, chip.envOddSample ? chip.envTimer : PreviousEnvCount(chip.envTimer),
                     !chip.envOddSample, chip.lastTremoloPos, chip.lastVibratoPos);
    for (int n = 0; n < Opl2Slots; ++n) {
        if (!Timing[n].depthEarly) {
            continue;
        }
        Opl2Slot& s = chip.slots[n];
        const SlotRun r = PrepareSlotRun(s, &last);
        SlotState state = LoadSlotState(s);
        state.envelope = s.last.envelope;
        state.envPhase = s.last.envPhase;
        StepEnvelope(r, last, state);
        s.envelope = Narrow<std::uint16_t>(state.envelope);
        s.envPhase = state.envPhase;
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
    const bool vibratoDeep = chip.vibratoDeep;
    WriteLfoDepths(chip, value);
    if (chip.vibratoDeep != vibratoDeep) {
        for (Opl2Slot& slot : chip.slots) {
            UpdateDerived(chip, slot);
        }
    }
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

// A BDh write whose data lands at the end of a sample period, 48 clocks after the chip's usual
// write point (the first clocks of the next period, as a write behind another at the bus pace
// lands): the snare and the cymbal take their keys (and rhythm mode's, for their key) in time
// for this sample already, everything else after it, as from a write at the next sample's usual
// point (measured against the die-level model's bus: the gathered rhythm tunes, and a drum keyed
// by a BDh write behind another, matching the same write a sample earlier for these two drums).
constexpr std::array<DrumKey, 2> DrumKeysAtPeriodEnd = {
    {{SnareSlot, Opl2SnareKey}, {CymbalSlot, Opl2CymbalKey}}};

void WriteDepthRhythmAtPeriodEnd(Opl2& chip, std::uint8_t value) {
    const bool rhythm = (value & Opl2RhythmMode) != 0;
    for (const DrumKey& k : DrumKeysAtPeriodEnd) {
        Opl2Slot& s = chip.slots[k.slot];
        const bool keyed = rhythm && (value & k.bit) != 0;
        s.keySources =
            Narrow<std::uint8_t>((s.keySources & ~Opl2KeyByRhythm) | (keyed ? Opl2KeyByRhythm : 0));
    }
    DeliverToSlot(chip, LateToDepthRhythm, Opl2DepthRhythm, value, true);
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

[[gnu::always_inline]] inline void StepCounters(Opl2& chip) {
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

// ---------------------------------------------------------------------------------------------
// Rendering a run of samples
//
// Between two register writes nothing changes a slot but its own state, so a run of samples is
// computed channel by channel: the global counters of every sample first, then each channel's
// two slots through the whole run (their state stays in registers, what a slot takes from its
// registers is worked out once, a slot that stays silent only moves its phase), then the DAC
// words. The result is the same as computing the 18 slots sample by sample.

// The longest run computed at once (the counters and sums of a run are kept on the stack).
constexpr std::size_t MaxRun = 256;

// The run's global counters as the slots see them: views[k + 1] as the slots that are up to
// date see them in sample k, views[k] as those a sample behind do (what the others saw in the
// sample before).
struct RunCounters {
    std::array<CounterView, MaxRun + 1> views;
    std::array<std::uint32_t, MaxRun> noise; // the noise register as each sample begins
};

const CounterView* ViewsNow(const RunCounters& counters) {
    return counters.views.data() + 1;
}
const CounterView* ViewsBehind(const RunCounters& counters) {
    return counters.views.data();
}

void ViewRunCounters(Opl2& chip, RunCounters& counters, std::size_t n) {
    counters.views[0] =
        ViewCounters(chip, chip.envOddSample ? chip.envTimer : PreviousEnvCount(chip.envTimer),
                     !chip.envOddSample, chip.lastTremoloPos, chip.lastVibratoPos);
    for (std::size_t k = 0; k < n; ++k) {
        counters.views[k + 1] =
            ViewCounters(chip, chip.envTimer, chip.envOddSample, chip.tremoloPos, chip.vibratoPos);
        counters.noise[k] = chip.noise;
        StepCounters(chip);
    }
}

// Where a channel's two outputs go: into this sample's sum or the next one's.
struct ChannelSums {
    int* mod;
    int* car;
};

// A channel's connection through a run, and what its slots do.
struct ChannelVoice {
    int feedback;
    bool additive;
    SlotMode modMode;
    SlotMode carMode;
};

// Sample k of a channel: its modulator, then its carrier.
template <SlotPath ModPath, SlotPath CarPath>
[[gnu::always_inline]] inline void ChannelSample(SlotState& m, SlotState& c, const SlotRun& mr,
                                                 const SlotRun& cr, const ChannelVoice& voice,
                                                 std::size_t k, ChannelSums sums) {
    const int modulation = voice.feedback ? (m.prevOut + m.out) >> (9 - voice.feedback) : 0;
    const int heardMod = ComputeSlotAs<ModPath>(mr, k, m, modulation, voice.modMode);
    const int heard = ComputeSlotAs<CarPath>(cr, k, c, voice.additive ? 0 : m.out, voice.carMode);
    sums.car[k] += heard;
    if (voice.additive) {
        sums.mod[k] += heardMod;
    }
}

// A channel through a run; the run's last sample apart, to keep the envelope it starts from.
template <SlotPath ModPath, SlotPath CarPath>
void ChannelLoop(SlotState& m, SlotState& c, const SlotRun& mr, const SlotRun& cr,
                 const ChannelVoice& voice, std::size_t n, ChannelSums sums, Opl2Slot& ms,
                 Opl2Slot& cs) {
    for (std::size_t k = 0; k + 1 < n; ++k) {
        ChannelSample<ModPath, CarPath>(m, c, mr, cr, voice, k, sums);
    }
    KeepEnvelopeBefore(m, ms);
    KeepEnvelopeBefore(c, cs);
    ChannelSample<ModPath, CarPath>(m, c, mr, cr, voice, n - 1, sums);
}

template <SlotPath ModPath>
void ChannelLoopForCarrier(SlotState& m, SlotState& c, const SlotRun& mr, const SlotRun& cr,
                           const ChannelVoice& voice, std::size_t n, ChannelSums sums, Opl2Slot& ms,
                           Opl2Slot& cs) {
    switch (PathOf(voice.carMode)) {
    case SlotPath::Full:
        ChannelLoop<ModPath, SlotPath::Full>(m, c, mr, cr, voice, n, sums, ms, cs);
        break;
    case SlotPath::Held:
        ChannelLoop<ModPath, SlotPath::Held>(m, c, mr, cr, voice, n, sums, ms, cs);
        break;
    case SlotPath::Silent:
        ChannelLoop<ModPath, SlotPath::Silent>(m, c, mr, cr, voice, n, sums, ms, cs);
        break;
    }
}

// One channel's two slots through a run.
void RenderChannelRun(Opl2& chip, int ch, const RunCounters& counters, std::size_t n, int* sumNow,
                      int* sumLater) {
    const int mod = ModulatorSlot[ch];
    const int car = mod + 3;
    Opl2Slot& ms = chip.slots[mod];
    Opl2Slot& cs = chip.slots[car];
    const auto view = [&counters](int slot) {
        return Timing[slot].countersBehind ? ViewsBehind(counters) : ViewsNow(counters);
    };
    const ChannelSums sums{Timing[mod].outputLate ? sumLater : sumNow,
                           Timing[car].outputLate ? sumLater : sumNow};
    const ChannelVoice voice{ms.feedback, cs.additive, ModeOf(ms), ModeOf(cs)};
    const SlotRun mr = PrepareSlotRun(ms, view(mod));
    const SlotRun cr = PrepareSlotRun(cs, view(car));
    SlotState m = LoadSlotState(ms);
    SlotState c = LoadSlotState(cs);
    switch (PathOf(voice.modMode)) {
    case SlotPath::Full:
        ChannelLoopForCarrier<SlotPath::Full>(m, c, mr, cr, voice, n, sums, ms, cs);
        break;
    case SlotPath::Held:
        ChannelLoopForCarrier<SlotPath::Held>(m, c, mr, cr, voice, n, sums, ms, cs);
        break;
    case SlotPath::Silent:
        ChannelLoopForCarrier<SlotPath::Silent>(m, c, mr, cr, voice, n, sums, ms, cs);
        break;
    }
    StoreSlotState(m, ms);
    StoreSlotState(c, cs);
}

// The slots of channels 6-8 in rhythm mode, as a run (or one sample) reads and leaves them.
RhythmRun LoadRhythmRun(Opl2& chip, const CounterView* now, const CounterView* behind) {
    RhythmRun rr{};
    for (int i = 0; i < RhythmSlots; ++i) {
        const int n = FirstRhythmSlot + i;
        rr.runs[i] = PrepareSlotRun(chip.slots[n], Timing[n].countersBehind ? behind : now);
        rr.states[i] = LoadSlotState(chip.slots[n]);
    }
    return rr;
}

void StoreRhythmRun(const RhythmRun& rr, Opl2& chip) {
    for (int i = 0; i < RhythmSlots; ++i) {
        StoreSlotState(rr.states[i], chip.slots[FirstRhythmSlot + i]);
    }
}

// Channels 6-8 in rhythm mode through a run: the drums take bits of each other's phases, so
// they are computed sample by sample.
void RenderRhythmRun(Opl2& chip, const RunCounters& counters, std::size_t n, int* sumNow,
                     int* sumLater) {
    RhythmRun rr = LoadRhythmRun(chip, ViewsNow(counters), ViewsBehind(counters));
    int cymbalPhase = chip.cymbalPhase;
    for (std::size_t k = 0; k < n; ++k) {
        RhythmSample(rr, counters.noise[k], cymbalPhase, k, sumNow, sumLater);
    }
    chip.cymbalPhase = Narrow<std::uint16_t>(cymbalPhase);
    StoreRhythmRun(rr, chip);
}

// How many samples from now on are sure to take no CSM key-on (nor the end of one): a run may
// not hold one, since it keys the slots for a sample. Timer 1 overflows in the sample at whose
// end it counts past FFh; it counts every 4 samples, so from `counter` that is at least
// 4 x (FFh - counter) samples away.
std::size_t SamplesWithoutCsmKeyOn(const Opl2& chip) {
    if (chip.csmStartKeyOn || chip.csmKeyOns != 0) {
        return 0;
    }
    if (!chip.csm || !chip.timer1.running) {
        return MaxRun;
    }
    return (Timer1TickMask + 1) * static_cast<std::size_t>(TimerLastCount - chip.timer1.counter);
}

// Renders 2 <= n <= MaxRun samples in which no register is written and no CSM key-on happens.
void RenderRun(Opl2& chip, std::int16_t* out, std::size_t n) {
    chip.beforeFirstSample = false;
    RunCounters counters;
    std::array<int, MaxRun> sumNow;
    std::array<int, MaxRun> sumLater;
    std::fill_n(sumNow.begin(), n, 0);
    std::fill_n(sumLater.begin(), n, 0);
    ViewRunCounters(chip, counters, n);
    const int melodicChannels = chip.rhythm ? FirstRhythmChannel : Opl2Channels;
    for (int ch = 0; ch < melodicChannels; ++ch) {
        RenderChannelRun(chip, ch, counters, n, sumNow.data(), sumLater.data());
    }
    if (chip.rhythm) {
        RenderRhythmRun(chip, counters, n, sumNow.data(), sumLater.data());
    }
    int delayed = chip.delayedSum;
    for (std::size_t k = 0; k < n; ++k) {
        out[k] = DacWord(sumNow[k] + delayed);
        delayed = sumLater[k];
    }
    chip.delayedSum = delayed;
}

// One sample, as the bus asks for them: the channels one after the other, as in a run of one
// sample, without a run's preparation.
std::int16_t RenderSample(Opl2& chip) {
    if (chip.beforeFirstSample) {
        chip.beforeFirstSample = false;
    }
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
        Opl2Slot& ms = chip.slots[mod];
        Opl2Slot& cs = chip.slots[car];
        const SlotRun mr = PrepareSlotRun(ms, Timing[mod].countersBehind ? &behind : &now);
        const SlotRun cr = PrepareSlotRun(cs, Timing[car].countersBehind ? &behind : &now);
        const ChannelVoice voice{ms.feedback, cs.additive, SlotMode::Sounding, SlotMode::Sounding};
        const ChannelSums sums{Timing[mod].outputLate ? &sumLater : &sumNow,
                               Timing[car].outputLate ? &sumLater : &sumNow};
        SlotState m = LoadSlotState(ms);
        SlotState c = LoadSlotState(cs);
        if (Timing[mod].depthEarly) {
            KeepEnvelopeBefore(m, ms);
        }
        if (Timing[car].depthEarly) {
            KeepEnvelopeBefore(c, cs);
        }
        ChannelSample<SlotPath::Full, SlotPath::Full>(m, c, mr, cr, voice, 0, sums);
        StoreSlotState(m, ms);
        StoreSlotState(c, cs);
    }
    if (chip.rhythm) {
        RhythmRun rr = LoadRhythmRun(chip, &now, &behind);
        int cymbalPhase = chip.cymbalPhase;
        RhythmSample(rr, chip.noise, cymbalPhase, 0, &sumNow, &sumLater);
        chip.cymbalPhase = Narrow<std::uint16_t>(cymbalPhase);
        StoreRhythmRun(rr, chip);
    }
    StepCounters(chip);
    const std::int16_t out = DacWord(sumNow + chip.delayedSum);
    chip.delayedSum = sumLater;
    return out;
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
    chip.beforeFirstSample = true;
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
            DeliverToOperator(chip, n, index, value);
        }
        return;
    }
    const int channel = ChannelOfRegister[index & Opl2ChannelMask];
    const bool isChannel = channel != NoChannel;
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

void WriteOpl2RegisterLanding(Opl2& chip, std::uint8_t index, std::uint8_t value,
                              Opl2Landing landing) {
    if (landing == Opl2Landing::PeriodEnd && index == Opl2DepthRhythm) {
        WriteOpl2Address(chip, index);
        chip.regs[index] = value;
        WriteDepthRhythmAtPeriodEnd(chip, value);
        return;
    }
    WriteOpl2Register(chip, index, value);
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

const std::array<std::uint16_t, 256>& Opl2LogSinTable() {
    return LogSinRom;
}
const std::array<std::uint16_t, 256>& Opl2ExpTable() {
    return ExpRom;
}

std::int16_t Opl2NextSample(Opl2& chip) {
    const std::int16_t sample = RenderSample(chip);
    if (chip.lateCount > 0) {
        ApplyLateWrites(chip);
    }
    return sample;
}

// Writes that land after the sample they were made in leave a run of one sample, and so do CSM
// key-ons; the rest renders in runs of up to MaxRun.
void RenderOpl2(Opl2& chip, std::int16_t* out, std::size_t count) {
    while (count > 0) {
        const std::size_t free = SamplesWithoutCsmKeyOn(chip);
        const std::size_t n = chip.lateCount > 0 || free < 2 ? 1 : std::min({count, MaxRun, free});
        if (n == 1) {
            *out = RenderSample(chip);
        } else {
            RenderRun(chip, out, n);
        }
        ApplyLateWrites(chip);
        out += n;
        count -= n;
    }
}
