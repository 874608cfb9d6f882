// Yamaha YM3812 (OPL2) FM synthesis chip, emulated sample by sample at its own rate of
// 3,579,545 / 72 Hz (about 49,716 samples per second), mono, the output taken as the word the
// YM3014 DAC receives (10-bit mantissa, 3-bit exponent), decoded to 16 bits.
//
// Its ports, registers, bits and clock: platform/opl2_registers.h.
#pragma once

#include "platform/opl2_registers.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The noise generator's state at the first sample after the reset: it runs from power-on,
// 18 steps a sample, and the reset pin does not clear it (fitted on the rhythm logs).
constexpr std::uint32_t Opl2NoiseAtSample0 = 0x592682;

enum class Opl2EnvelopePhase : std::uint8_t { Attack, Decay, Sustain, Release };

// What a slot computed its last sample from, kept for an LFO depth write (BDh bits 7-6) or a
// note select write (08h bit 6) that reaches the slot in time for that sample (see SlotTiming
// in opl2.cpp).
struct Opl2SlotLastSample {
    std::uint16_t wavePos = 0; // the wave position, modulation included, 10 bits
    std::uint16_t level = 0;   // envelope, TL, KSL and tremolo attenuation, 0-1FFh
    bool silent = false;       // the envelope had run out: the mixer took nothing
    // The envelope before that sample's step.
    std::uint16_t envelope = 0x1FF;
    Opl2EnvelopePhase envPhase = Opl2EnvelopePhase::Release;
};

// What keys a slot: its channel's B0h key bit, rhythm mode's key bits, the CSM key-on; the slot
// is keyed while any of them is.
constexpr std::uint8_t Opl2KeyByChannel = 1, Opl2KeyByRhythm = 2, Opl2KeyByCsm = 4;

// One operator ("slot"): its register fields, the channel fields as it sees them, its state.
struct Opl2Slot {
    // 20h
    bool am = false;
    bool vib = false;
    bool egt = false;
    bool ksr = false;
    std::uint8_t mult = 0;
    // 40h
    std::uint8_t ksl = 0;
    std::uint8_t tl = 0;
    // 60h, 80h
    std::uint8_t ar = 0;
    std::uint8_t dr = 0;
    std::uint8_t sl = 0; // 0-15, 15 meaning the lowest level (93 dB)
    std::uint8_t rr = 0;
    // E0h
    std::uint8_t wave = 0;
    // The channel's registers (A0h-C8h) as this slot sees them: a write reaches the two
    // operators of a channel at different moments.
    std::uint16_t fnum = 0;
    std::uint8_t block = 0;
    std::uint8_t keySources = 0; // Opl2KeyBy... bits: the slot is keyed while any is set
    std::uint8_t feedback = 0;
    bool additive = false;

    // Derived from the fields above whenever one of them changes.
    std::array<std::uint8_t, 4> rates{}; // envelope rate 0-63 of attack, decay, sustain, release
    std::uint16_t levelBase = 0;         // TL and KSL attenuation, in envelope steps
    std::uint32_t phaseStep = 0;         // phase increment without vibrato
    std::array<std::uint32_t, 8> vibratoSteps{}; // with vibrato, at each of its 8 positions

    // Phase generator: 19-bit accumulator, the top 10 bits index the wave.
    std::uint32_t phase = 0;
    // Envelope generator: attenuation in 0.1875 dB steps, 0 (loud) to 511 (silent).
    std::uint16_t envelope = 0x1FF;
    Opl2EnvelopePhase envPhase = Opl2EnvelopePhase::Release;
    // The last two outputs (the modulator's feedback).
    std::int16_t out = 0;
    std::int16_t prevOut = 0;
    Opl2SlotLastSample last;
};

inline bool SlotKeyed(const Opl2Slot& s) {
    return s.keySources != 0;
}

// The channel registers as last written (the slots take their copies from here).
struct Opl2Channel {
    std::uint16_t fnum = 0; // 10 bits
    std::uint8_t block = 0;
    bool keyOn = false;
    std::uint8_t feedback = 0;
    bool additive = false;
};

struct Opl2Timer {
    std::uint8_t preset = 0;
    std::uint8_t counter = 0;
    bool running = false;
    bool masked = false;
    bool flag = false;
};

// A register write that reaches a slot only after the sample in which it was made.
struct Opl2LateWrite {
    std::uint8_t slot = 0;
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
};

struct Opl2 {
    std::uint8_t address = 0;
    std::array<std::uint8_t, 256> regs{}; // every register as last written
    std::array<Opl2Slot, Opl2Slots> slots{};
    std::array<Opl2Channel, Opl2Channels> channels{};
    bool waveSelect = false;   // 01h bit 5
    bool noteSelect = false;   // 08h bit 6
    bool tremoloDeep = false;  // BDh bit 7
    bool vibratoDeep = false;  // BDh bit 6
    bool rhythm = false;       // BDh bit 5: channels 6-8 play the five drums
    std::uint8_t drumKeys = 0; // BDh bits 4-0, kept while rhythm mode is off
    // The noise generator of the hi-hat and snare: 23 bits, not cleared by the reset pin.
    std::uint32_t noise = Opl2NoiseAtSample0;
    std::uint16_t cymbalPhase = 0; // the cymbal's (15h) phase as rhythm mode last saw it
    Opl2Timer timer1;
    Opl2Timer timer2;
    // CSM mode (08h bit 7): whether timer 1 has been started in it (every slot keyed at once),
    // the key-ons of this sample (bit 0) and the last (bit 1).
    bool csm = false;
    bool csmStartKeyOn = false;
    std::uint8_t csmKeyOns = 0;
    std::array<Opl2LateWrite, 256> late{}; // the writes of this sample that land after it
    std::uint16_t lateCount = 0;
    int delayedSum = 0; // what the slots that reach the DAC a sample later gave last time
    bool beforeFirstSample = false; // no sample computed since the reset

    // Free-running counters, stepped once per sample.
    std::uint32_t sampleCounter = 0; // drives the LFOs and the timers' prescaler
    std::uint8_t tremoloPos = 0;     // 0-209, a triangle over 13,440 samples
    std::uint8_t vibratoPos = 0;     // 0-7, one step every 1,024 samples
    std::uint8_t lastTremoloPos = 0; // both as they were a sample ago
    std::uint8_t lastVibratoPos = 0;
    std::uint64_t envTimer = 0; // the envelope generator's rate counter, every 2nd sample
    bool envOddSample = false;  // the second sample of the envelope counter's step
};

// Puts the chip into its state after the reset pin: every register 0, all keys off, silent.
void ResetOpl2(Opl2& chip);
// The bus protocol: an index write (port 388h), then a data write (port 389h).
void WriteOpl2Address(Opl2& chip, std::uint8_t index);
void WriteOpl2Data(Opl2& chip, std::uint8_t value);
// Both at once, for a log or a test.
void WriteOpl2Register(Opl2& chip, std::uint8_t index, std::uint8_t value);
// Where a write's data lands in the period of the sample it is applied before: at the chip's
// usual write point, or at the period's end (48 clocks later, before the next sample's write
// point), where a write queued behind another at the bus pace can land. Only BDh tells them
// apart: its parts reach the drums and the LFO slots each at its own moment.
enum class Opl2Landing : std::uint8_t { WritePoint, PeriodEnd };
void WriteOpl2RegisterLanding(Opl2& chip, std::uint8_t index, std::uint8_t value,
                              Opl2Landing landing);
std::uint8_t ReadOpl2Status(const Opl2& chip);
// Computes the next output sample, as the DAC decodes it, and advances the chip by one sample
// period (LFOs, envelopes, timers).
std::int16_t Opl2NextSample(Opl2& chip);
// The next `count` samples, with no register written between them: the same samples as
// `count` calls of Opl2NextSample, computed in runs (the way to render quickly).
void RenderOpl2(Opl2& chip, std::int16_t* out, std::size_t count);

// The chip's two ROMs as derived here: log-sin (round(-log2(sin((i + 1/2) pi / 512)) * 256))
// and exponent (round(1024 * 2^(i / 256)) - 1024).
const std::array<std::uint16_t, 256>& Opl2LogSinTable();
const std::array<std::uint16_t, 256>& Opl2ExpTable();
