// Yamaha YM3812 (OPL2) FM synthesis chip, emulated sample by sample at its own rate of
// 3,579,545 / 72 Hz (about 49,716 samples per second), mono, the output taken as the word the
// YM3014 DAC receives (10-bit mantissa, 3-bit exponent), decoded to 16 bits.
//
// Register map (index written to port 388h, value to port 389h; port 388h reads the status):
//   01h        bit 5: waveform select enable (E0h-F5h writes are taken only while it is set)
//   02h        timer 1 preset (counts up every 80 us, overflow after FFh)
//   03h        timer 2 preset (counts up every 320 us)
//   04h        bit 7: reset both timer flags (the other bits are ignored then)
//              bit 6: mask timer 1, bit 5: mask timer 2 (a masked timer sets no flag)
//              bit 1: start timer 2, bit 0: start timer 1 (starting loads the preset)
//   08h        bit 7: CSM speech mode (not emulated), bit 6: note select (NTS) for key scaling
//   20h-35h    per operator: bit 7 AM (tremolo), bit 6 VIB, bit 5 EGT (1 = hold at sustain),
//              bit 4 KSR, bits 3-0 MULT
//   40h-55h    per operator: bits 7-6 KSL, bits 5-0 TL (0.75 dB steps)
//   60h-75h    per operator: bits 7-4 attack rate, bits 3-0 decay rate
//   80h-95h    per operator: bits 7-4 sustain level, bits 3-0 release rate
//   A0h-A8h    per channel: F-number bits 7-0
//   B0h-B8h    per channel: bit 5 key-on, bits 4-2 block, bits 1-0 F-number bits 9-8
//   BDh        bit 7 tremolo depth (4.8 / 1 dB), bit 6 vibrato depth (14 / 7 cents),
//              bits 5-0 rhythm mode and its instruments (not emulated: the channels stay melodic)
//   C0h-C8h    per channel: bits 3-1 feedback, bit 0 connection (1 = both operators heard)
//   E0h-F5h    per operator: bits 1-0 waveform (sine, half sine, absolute sine, quarter sine)
// Operator offsets within a group: 00h-05h, 08h-0Dh, 10h-15h; the others belong to nothing.
// Channel c has its modulator at offset (c / 3) * 8 + c % 3 and its carrier 3 above; the
// chip computes the slots in offset order, so slot n is offset (n / 6) * 8 + n % 6.
//
// Status (port 388h read): bit 7 IRQ (an unmasked flag is set), bit 6 timer 1 flag, bit 5
// timer 2 flag; bits 4-0 read 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The chip's clock and sample rate.
constexpr std::uint32_t Opl2MasterClockHz = 3'579'545;
constexpr std::uint32_t Opl2ClocksPerSample = 72;
constexpr double Opl2SampleRateHz =
    static_cast<double>(Opl2MasterClockHz) / static_cast<double>(Opl2ClocksPerSample);
// The rate written in WAV headers: the true rate rounded.
constexpr std::uint32_t Opl2WavRateHz = 49'716;

constexpr int Opl2Slots = 18;
constexpr int Opl2Channels = 9;

enum class Opl2EnvelopePhase : std::uint8_t { Attack, Decay, Sustain, Release };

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
    bool key = false;
    std::uint8_t feedback = 0;
    bool additive = false;

    // Derived from the fields above whenever one of them changes.
    std::array<std::uint8_t, 4> rates{}; // envelope rate 0-63 of attack, decay, sustain, release
    std::uint16_t levelBase = 0;         // TL and KSL attenuation, in envelope steps
    std::uint32_t phaseStep = 0;         // phase increment without vibrato

    // Phase generator: 19-bit accumulator, the top 10 bits index the wave.
    std::uint32_t phase = 0;
    // Envelope generator: attenuation in 0.1875 dB steps, 0 (loud) to 511 (silent).
    std::uint16_t envelope = 0x1FF;
    Opl2EnvelopePhase envPhase = Opl2EnvelopePhase::Release;
    // The last two outputs (the modulator's feedback).
    std::int16_t out = 0;
    std::int16_t prevOut = 0;
};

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
    bool waveSelect = false;  // 01h bit 5
    bool noteSelect = false;  // 08h bit 6
    bool tremoloDeep = false; // BDh bit 7
    bool vibratoDeep = false; // BDh bit 6
    Opl2Timer timer1;
    Opl2Timer timer2;
    std::array<Opl2LateWrite, 256> late{}; // the writes of this sample that land after it
    std::uint16_t lateCount = 0;
    int delayedSum = 0; // what the slots that reach the DAC a sample later gave last time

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
std::uint8_t ReadOpl2Status(const Opl2& chip);
// Computes the next output sample, as the DAC decodes it, and advances the chip by one sample
// period (LFOs, envelopes, timers).
std::int16_t Opl2NextSample(Opl2& chip);
void RenderOpl2(Opl2& chip, std::int16_t* out, std::size_t count);

// The chip's two ROMs as derived here: log-sin (round(-log2(sin((i + 1/2) pi / 512)) * 256))
// and exponent (round(1024 * 2^(i / 256)) - 1024).
const std::array<std::uint16_t, 256>& Opl2LogSinTable();
const std::array<std::uint16_t, 256>& Opl2ExpTable();
