/*
 * Turns notes, pitches and volumes into register writes for the FM chip. NoteOn loads an
 * instrument into a channel and stores its two operator levels in the player state; UpdateLevels
 * joins those with the channel's volume and can run alone when just the volume changes. NotePitch
 * and WritePitch are a pair: one puts note and octave on a single scale, the other splits a point
 * of that scale into block and F-number.
 */
#include "music/opl_voice.h"

#include "platform/narrow.h"

#include <algorithm>

namespace {

void WaitReads(Pc& pc, int count) {
    for (int i = 0; i < count; ++i) {
        static_cast<void>(InPort(pc, Opl2StatusPort));
    }
}

// Instrument register byte r (0-10) of the channel's current instrument.
std::uint8_t ChannelRegister(const MusicModule& module, const ChannelState& ch, int r) {
    return InstrumentRegister(module, ch.instrument, r);
}

// XOR with 63 turns loudness into attenuation: digit 5 gives 35 ^ 63 = 28. A tens part of 10, from
// a parameter of 100 or more, overflows the six bits and comes out as 57, quieter than digit 1.
std::uint8_t DigitLevel(int digit) {
    // Digit 9 is the loudest (level 0), 1 the quietest (56); only 6 bits count.
    return Narrow<std::uint8_t>(((7 * digit) ^ 63) & Opl2TotalLevelMask);
}

// A register of a group at an operator offset or a channel: within 00h-FFh by construction.
std::uint8_t Register(std::uint8_t group, int offset) {
    return Narrow<std::uint8_t>(group + offset);
}

} // namespace

void WriteOplRegister(Pc& pc, std::uint8_t reg, std::uint8_t value) {
    OutPort(pc, Opl2IndexPort, reg);
    WaitReads(pc, OplIndexWaitReads);
    OutPort(pc, Opl2DataPort, value);
    WaitReads(pc, OplDataWaitReads);
}

int NotePitch(int note, int octave) {
    // Note 0 would read in front of the table, so it counts as note 1.
    note = std::clamp(note, 1, NoteCount);
    return PitchStepsPerOctave * octave + FNumbers[note - 1] - PitchFNumberBase;
}

void WritePitch(Pc& pc, int channel, int pitch) {
    // A pitch below the scale stops at 0; a negative value would give a negative remainder and a
    // wrong F-number.
    pitch = std::clamp(pitch, 0, PitchMax);
    const int block = pitch / PitchStepsPerOctave;
    const int f = PitchFNumberBase + pitch % PitchStepsPerOctave;
    WriteOplRegister(pc, Register(Opl2FNumberLow, channel), LowByte(f));
    // The top two F-number bits share this register with block and key-on. Key-on stays set, so a
    // sounding note changes pitch without a new attack.
    WriteOplRegister(pc, Register(Opl2KeyBlock, channel),
                     Narrow<std::uint8_t>(Opl2KeyOn | block << Opl2BlockShift | f >> 8));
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
    state.modulatorLevel[channel] = r[InstrumentModulator + InstrumentLevels] & Opl2TotalLevelMask;
    state.carrierLevel[channel] = r[InstrumentCarrier + InstrumentLevels] & Opl2TotalLevelMask;
    // Parameter 95 gives the carrier digit 9, level 0, and the modulator digit 5, level 28.
    // Parameter 90 leaves the modulator at the instrument's own level, since a digit 0 changes
    // nothing.
    if (effect == EffectOperatorLevels) {
        const int tens = param / 10;
        const int units = param % 10;
        if (tens != 0) {
            state.carrierLevel[channel] = DigitLevel(tens);
        }
        if (units != 0) {
            state.modulatorLevel[channel] = DigitLevel(units);
        }
    }
    const std::uint8_t mod = Opl2ModulatorOffset(channel);
    const std::uint8_t car = Opl2CarrierOffset(channel);
    // The groups of an operator's five instrument bytes, in their order.
    constexpr std::uint8_t Groups[InstrumentOperatorBytes] = {
        Opl2OperatorFlags, Opl2Levels, Opl2AttackDecay, Opl2SustainRelease, Opl2Waveform};
    static_assert(Groups[InstrumentLevels] == Opl2Levels);
    for (int g = 0; g < InstrumentOperatorBytes; ++g) {
        WriteOplRegister(pc, Register(Groups[g], mod), r[InstrumentModulator + g]);
        WriteOplRegister(pc, Register(Groups[g], car), r[InstrumentCarrier + g]);
    }
    // The loop above wrote the instrument's raw levels; this replaces them with the volume
    // applied. It takes instrument and volume from state.channels, not from the arguments, so the
    // caller sets both before NoteOn.
    UpdateLevels(pc, module, state, channel);
    WriteOplRegister(pc, Register(Opl2Connection, channel), r[InstrumentConnection]);
    const std::uint16_t f = FNumbers[note - 1];
    const std::uint8_t keyBlock = Register(Opl2KeyBlock, channel);
    WriteOplRegister(pc, Register(Opl2FNumberLow, channel), LowByte(f));
    // Key-off, then key-on: every note is a fresh attack.
    WriteOplRegister(pc, keyBlock, HighByte(f));
    WriteOplRegister(
        pc, keyBlock,
        Narrow<std::uint8_t>(f >> 8 | (octave & Opl2BlockMask) << Opl2BlockShift | Opl2KeyOn));
}

void UpdateLevels(Pc& pc, const MusicModule& module, PlayerState& state, int channel) {
    const ChannelState& ch = state.channels[channel];
    if (ch.instrument == 0 || ch.instrument > ModuleInstruments) {
        return;
    }
    const std::uint8_t modulatorLevels =
        ChannelRegister(module, ch, InstrumentModulator + InstrumentLevels);
    const std::uint8_t carrierLevels =
        ChannelRegister(module, ch, InstrumentCarrier + InstrumentLevels);
    const std::uint8_t connection = ChannelRegister(module, ch, InstrumentConnection);
    // Volumes above 63 would index past the curve; they count as 63.
    const int added = VolumeCurve[std::min(ch.volume, MaxVolume)] ^ 63;
    // The sum stops at 63: 40 + 30 would be 70 and spill into the key scale bits, which come from
    // the instrument and share the register.
    const int carrier = std::min(added + (state.carrierLevel[channel] & Opl2TotalLevelMask),
                                 int{Opl2TotalLevelSilent});
    WriteOplRegister(pc, Register(Opl2Levels, Opl2CarrierOffset(channel)),
                     Narrow<std::uint8_t>(carrier | (carrierLevels & Opl2KeyScaleLevelMask)));
    int modulator = state.modulatorLevel[channel] & Opl2TotalLevelMask;
    if ((connection & Opl2Additive) != 0) {
        // Both operators sound: the volume scales the modulator too.
        modulator = std::min(added + modulator, int{Opl2TotalLevelSilent});
    }
    WriteOplRegister(pc, Register(Opl2Levels, Opl2ModulatorOffset(channel)),
                     Narrow<std::uint8_t>(modulator | (modulatorLevels & Opl2KeyScaleLevelMask)));
}

// The chip's registers cannot be read back, so the shadow keeps the other bits: with C0h in it,
// clearing 40h writes 80h.
void SetDepthBit(Pc& pc, std::uint8_t& depthShadow, std::uint8_t mask, bool on) {
    depthShadow = Narrow<std::uint8_t>(on ? depthShadow | mask : depthShadow & ~mask);
    WriteOplRegister(pc, Opl2DepthRhythm, depthShadow);
}
