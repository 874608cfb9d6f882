// The Yamaha YM3812 (OPL2) as a program sees it: its two ports, its register map, the bits
// the code names, its clock and the operator offsets of its nine channels. The chip, the bus,
// the register log, the player and the tools all take their numbers from here.
//
// Ports (an AdLib-compatible card):
//   388h  write: register index; read: status
//   389h  write: data for the register last indexed (write-only)
//
// Register map (one line per group; "op" = operator offset, "ch" = channel 0-8):
//   01h        test; bit 5 waveform select enable (E0h-F5h writes are taken only while set)
//   02h        timer 1 preset (counts up every 80 us, overflow after FFh)
//   03h        timer 2 preset (counts up every 320 us)
//   04h        timer control: bit 7 reset both flags (the other bits ignored then), bit 6 mask
//              timer 1, bit 5 mask timer 2, bit 1 start timer 2, bit 0 start timer 1
//   08h        CSM / keyboard split: bit 7 CSM speech mode, bit 6 note select (NTS)
//   20h-35h    op: bit 7 AM (tremolo), bit 6 VIB, bit 5 EGT (hold at sustain), bit 4 KSR,
//              bits 3-0 MULT (frequency multiple)
//   40h-55h    op: bits 7-6 KSL (key-scale level), bits 5-0 TL (total level, 0.75 dB steps)
//   60h-75h    op: bits 7-4 attack rate, bits 3-0 decay rate
//   80h-95h    op: bits 7-4 sustain level, bits 3-0 release rate
//   A0h-A8h    ch: F-number bits 7-0
//   B0h-B8h    ch: bit 5 key-on, bits 4-2 block, bits 1-0 F-number bits 9-8
//   BDh        bit 7 tremolo depth (4.8 / 1 dB), bit 6 vibrato depth (14 / 7 cents),
//              bit 5 rhythm mode, bits 4-0 the keys of bass drum, snare, tom-tom, top cymbal,
//              hi-hat; in rhythm mode channel 6 is the bass drum, operator 11h the hi-hat,
//              14h the snare, 12h the tom-tom, 15h the top cymbal
//   C0h-C8h    ch: bits 3-1 feedback, bit 0 connection (1 = both operators heard)
//   E0h-F5h    op: bits 1-0 waveform (sine, half sine, absolute sine, quarter sine)
//
// Status (port 388h read): bit 7 IRQ (an unmasked flag is set), bit 6 timer 1 flag, bit 5
// timer 2 flag; bits 4-0 read 0.
//
// Operator offsets within a group: 00h-05h, 08h-0Dh, 10h-15h; the others belong to nothing.
// Channel c has its modulator at offset (c / 3) * 8 + c % 3 and its carrier 3 above (the
// register description of the YM3812 application manual).
#pragma once

#include "platform/narrow.h"

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Clock. The card's crystal gives the chip 3,579,545 Hz (14.31818 MHz / 4, the NTSC colour
// burst); the chip makes one output sample per 72 clocks, about 49,715.9 samples a second.

constexpr std::uint64_t Opl2MasterClockHz = 3'579'545;
constexpr std::uint64_t Opl2ClocksPerSample = 72;
constexpr double Opl2SampleRateHz =
    static_cast<double>(Opl2MasterClockHz) / static_cast<double>(Opl2ClocksPerSample);
// The rate written in WAV headers: the true rate rounded to the nearest hertz.
constexpr std::uint32_t Opl2WavRateHz =
    Narrow<std::uint32_t>((Opl2MasterClockHz + Opl2ClocksPerSample / 2) / Opl2ClocksPerSample);
static_assert(Opl2WavRateHz == 49'716);

// ---------------------------------------------------------------------------------------------
// Ports

constexpr std::uint16_t Opl2IndexPort = 0x388;  // write: register index
constexpr std::uint16_t Opl2StatusPort = 0x388; // read: status
constexpr std::uint16_t Opl2DataPort = 0x389;   // write: register data

// ---------------------------------------------------------------------------------------------
// Registers: the single ones, and the first register of each group (a group of operator
// registers spans 16h offsets, a group of channel registers 9).

constexpr std::uint8_t Opl2Test = 0x01;
constexpr std::uint8_t Opl2Timer1Preset = 0x02;
constexpr std::uint8_t Opl2Timer2Preset = 0x03;
constexpr std::uint8_t Opl2TimerControl = 0x04;
constexpr std::uint8_t Opl2KeySplit = 0x08;
constexpr std::uint8_t Opl2OperatorFlags = 0x20;
constexpr std::uint8_t Opl2Levels = 0x40;
constexpr std::uint8_t Opl2AttackDecay = 0x60;
constexpr std::uint8_t Opl2SustainRelease = 0x80;
constexpr std::uint8_t Opl2FNumberLow = 0xA0;
constexpr std::uint8_t Opl2KeyBlock = 0xB0;
constexpr std::uint8_t Opl2DepthRhythm = 0xBD;
constexpr std::uint8_t Opl2Connection = 0xC0;
constexpr std::uint8_t Opl2Waveform = 0xE0;
constexpr std::uint8_t Opl2LastRegister = 0xFF;

constexpr int Opl2OperatorOffsets = 0x16; // offsets 00h-15h of an operator group
constexpr int Opl2Channels = 9;
constexpr int Opl2Slots = 18;

// The operator groups start on multiples of 20h: index & Opl2GroupMask is the group,
// index & Opl2OffsetMask the operator offset.
constexpr std::uint8_t Opl2GroupMask = 0xE0;
constexpr std::uint8_t Opl2OffsetMask = 0x1F;
static_assert((Opl2OperatorFlags & Opl2OffsetMask) == 0 && (Opl2Levels & Opl2OffsetMask) == 0 &&
              (Opl2AttackDecay & Opl2OffsetMask) == 0 &&
              (Opl2SustainRelease & Opl2OffsetMask) == 0 && (Opl2Waveform & Opl2OffsetMask) == 0);
// The channel groups start on multiples of 10h: index & Opl2ChannelGroupMask is the group,
// index & Opl2ChannelMask the channel.
constexpr std::uint8_t Opl2ChannelGroupMask = 0xF0;
constexpr std::uint8_t Opl2ChannelMask = 0x0F;

// ---------------------------------------------------------------------------------------------
// Bits

// 01h
constexpr std::uint8_t Opl2WaveSelectEnable = 0x20;
// 04h
constexpr std::uint8_t Opl2TimerFlagReset = 0x80;
constexpr std::uint8_t Opl2Timer1Mask = 0x40;
constexpr std::uint8_t Opl2Timer2Mask = 0x20;
constexpr std::uint8_t Opl2Timer2Start = 0x02;
constexpr std::uint8_t Opl2Timer1Start = 0x01;
// 08h
constexpr std::uint8_t Opl2CsmMode = 0x80;
constexpr std::uint8_t Opl2NoteSelect = 0x40;
// 20h-35h
constexpr std::uint8_t Opl2Tremolo = 0x80;
constexpr std::uint8_t Opl2Vibrato = 0x40;
constexpr std::uint8_t Opl2Sustaining = 0x20; // EGT
constexpr std::uint8_t Opl2KeyScaleRate = 0x10;
constexpr std::uint8_t Opl2MultipleMask = 0x0F;
// 40h-55h
constexpr int Opl2KeyScaleLevelShift = 6;
constexpr std::uint8_t Opl2KeyScaleLevelMask = 0xC0;
constexpr std::uint8_t Opl2TotalLevelMask = 0x3F;
constexpr std::uint8_t Opl2TotalLevelSilent = 0x3F; // the most attenuation, 47.25 dB
// 60h-75h and 80h-95h: a rate or level in each nibble
constexpr int Opl2HighNibbleShift = 4;
constexpr std::uint8_t Opl2LowNibbleMask = 0x0F;
// B0h-B8h
constexpr std::uint8_t Opl2KeyOn = 0x20;
constexpr int Opl2BlockShift = 2;
constexpr std::uint8_t Opl2BlockMask = 0x07; // after the shift
constexpr std::uint8_t Opl2FNumberHighMask = 0x03;
// BDh
constexpr std::uint8_t Opl2TremoloDepth = 0x80;
constexpr std::uint8_t Opl2VibratoDepth = 0x40;
constexpr std::uint8_t Opl2RhythmMode = 0x20;
constexpr std::uint8_t Opl2BassDrumKey = 0x10;
constexpr std::uint8_t Opl2SnareKey = 0x08;
constexpr std::uint8_t Opl2TomKey = 0x04;
constexpr std::uint8_t Opl2CymbalKey = 0x02;
constexpr std::uint8_t Opl2HiHatKey = 0x01;
// C0h-C8h
constexpr int Opl2FeedbackShift = 1;
constexpr std::uint8_t Opl2FeedbackMask = 0x07; // after the shift
constexpr std::uint8_t Opl2Additive = 0x01;
// E0h-F5h
constexpr std::uint8_t Opl2WaveformMask = 0x03;
// Status
constexpr std::uint8_t Opl2StatusIrq = 0x80;
constexpr std::uint8_t Opl2StatusTimer1 = 0x40;
constexpr std::uint8_t Opl2StatusTimer2 = 0x20;
constexpr std::uint8_t Opl2StatusFlags = Opl2StatusIrq | Opl2StatusTimer1 | Opl2StatusTimer2;

// ---------------------------------------------------------------------------------------------
// Operator offsets of the channels

constexpr std::uint8_t Opl2ModulatorOffset(int channel) {
    return Narrow<std::uint8_t>((channel / 3) * 8 + channel % 3);
}
constexpr std::uint8_t Opl2CarrierOffset(int channel) {
    return Narrow<std::uint8_t>(Opl2ModulatorOffset(channel) + 3);
}
static_assert(Opl2ModulatorOffset(0) == 0x00 && Opl2ModulatorOffset(3) == 0x08 &&
              Opl2ModulatorOffset(8) == 0x12 && Opl2CarrierOffset(8) == 0x15);
