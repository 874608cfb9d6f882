#include "music/opl_voice.h"

#include <algorithm>

namespace {

void WaitReads(Pc& pc, int count) {
    for (int i = 0; i < count; ++i) {
        static_cast<void>(InPort(pc, OplIndexPort));
    }
}

// Instrument register byte r (0-10) of the channel's current instrument.
std::uint8_t ChannelRegister(const MusicModule& module, const ChannelState& ch, int r) {
    return InstrumentRegister(module, ch.instrument, r);
}

std::uint8_t DigitLevel(int digit) {
    // Digit 9 is the loudest (level 0), 1 the quietest (56); only 6 bits count.
    return static_cast<std::uint8_t>(((7 * digit) ^ 63) & 0x3F);
}

} // namespace

void WriteOplRegister(Pc& pc, std::uint8_t reg, std::uint8_t value) {
    OutPort(pc, OplIndexPort, reg);
    WaitReads(pc, OplIndexWaitReads);
    OutPort(pc, OplDataPort, value);
    WaitReads(pc, OplDataWaitReads);
}

int NotePitch(int note, int octave) {
    note = std::clamp(note, 1, NoteCount);
    return PitchStepsPerOctave * octave + FNumbers[note - 1] - PitchFNumberBase;
}

void WritePitch(Pc& pc, int channel, int pitch) {
    pitch = std::clamp(pitch, 0, PitchMax);
    const int block = pitch / PitchStepsPerOctave;
    const int f = PitchFNumberBase + pitch % PitchStepsPerOctave;
    WriteOplRegister(pc, static_cast<std::uint8_t>(OplFrequencyLow + channel),
                     static_cast<std::uint8_t>(f & 0xFF));
    WriteOplRegister(pc, static_cast<std::uint8_t>(OplKeyBlock + channel),
                     static_cast<std::uint8_t>(OplKeyOn | block << 2 | f >> 8));
}

void NoteOn(Pc& pc, const MusicModule& module, PlayerState& state, int channel,
            std::uint8_t instrument, std::uint8_t note, std::uint8_t octave, std::uint8_t effect,
            std::uint8_t param) {
    if (instrument == 0 || instrument > ModuleInstruments || note == 0 || note > NoteCount) {
        return;
    }
    std::uint8_t r[InstrumentRegisterCount];
    for (int i = 0; i < static_cast<int>(InstrumentRegisterCount); ++i) {
        r[i] = InstrumentRegister(module, instrument, i);
    }
    state.modulatorLevel[channel] = r[1] & 0x3F;
    state.carrierLevel[channel] = r[6] & 0x3F;
    if (effect == 3) {
        const int tens = param / 10;
        const int units = param % 10;
        if (tens != 0) {
            state.carrierLevel[channel] = DigitLevel(tens);
        }
        if (units != 0) {
            state.modulatorLevel[channel] = DigitLevel(units);
        }
    }
    const std::uint8_t mod = ModulatorOffset[channel];
    const std::uint8_t car = CarrierOffset(channel);
    constexpr std::uint8_t Groups[] = {OplOperatorFlags, OplLevels, OplAttackDecay,
                                       OplSustainRelease, OplWaveform};
    for (int g = 0; g < 5; ++g) {
        WriteOplRegister(pc, static_cast<std::uint8_t>(Groups[g] + mod), r[g]);
        WriteOplRegister(pc, static_cast<std::uint8_t>(Groups[g] + car), r[5 + g]);
    }
    UpdateLevels(pc, module, state, channel);
    WriteOplRegister(pc, static_cast<std::uint8_t>(OplConnection + channel), r[10]);
    const std::uint16_t f = FNumbers[note - 1];
    const auto keyBlock = static_cast<std::uint8_t>(OplKeyBlock + channel);
    WriteOplRegister(pc, static_cast<std::uint8_t>(OplFrequencyLow + channel),
                     static_cast<std::uint8_t>(f & 0xFF));
    // Key-off, then key-on: every note is a fresh attack.
    WriteOplRegister(pc, keyBlock, static_cast<std::uint8_t>(f >> 8));
    WriteOplRegister(pc, keyBlock,
                     static_cast<std::uint8_t>(f >> 8 | (octave & 7) << 2 | OplKeyOn));
}

void UpdateLevels(Pc& pc, const MusicModule& module, PlayerState& state, int channel) {
    const ChannelState& ch = state.channels[channel];
    if (ch.instrument == 0 || ch.instrument > ModuleInstruments) {
        return;
    }
    const std::uint8_t r1 = ChannelRegister(module, ch, 1);
    const std::uint8_t r6 = ChannelRegister(module, ch, 6);
    const std::uint8_t r10 = ChannelRegister(module, ch, 10);
    // Volumes above 63 would index past the curve; they count as 63.
    const int added = VolumeCurve[std::min(ch.volume, MaxVolume)] ^ 63;
    const int carrier = std::min(added + (state.carrierLevel[channel] & 0x3F), 63);
    WriteOplRegister(pc, static_cast<std::uint8_t>(OplLevels + CarrierOffset(channel)),
                     static_cast<std::uint8_t>(carrier | (r6 & 0xC0)));
    int modulator = state.modulatorLevel[channel] & 0x3F;
    if ((r10 & 1) != 0) {
        // Both operators sound: the volume scales the modulator too.
        modulator = std::min(added + modulator, 63);
    }
    WriteOplRegister(pc, static_cast<std::uint8_t>(OplLevels + ModulatorOffset[channel]),
                     static_cast<std::uint8_t>(modulator | (r1 & 0xC0)));
}

void SetDepthBit(Pc& pc, std::uint8_t& depthShadow, std::uint8_t bit, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    depthShadow = static_cast<std::uint8_t>(on ? depthShadow | mask : depthShadow & ~mask);
    WriteOplRegister(pc, OplDepth, depthShadow);
}
