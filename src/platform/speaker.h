// The PC speaker: the 8253 timer's channel 2 drives it, port 61h switches it.
//
// Register map:
//   43h  8253 control word; one that selects channel 2 (bits 7-6 = 10) sets how its count is
//        loaded; words for the other channels are not emulated and are ignored
//   42h  8253 channel 2 counter, low byte then high byte (0 stands for 65,536)
//   61h  system control port B: bit 0 gates channel 2, bit 1 lets its output reach the
//        speaker; the other bits read back as written
//
// With both bits set the speaker sounds a square wave at the timer's clock / the count. Only
// the window host plays it (mixed into the card's sound); without a sound device, or in the
// headless host, it is silent.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t TimerChannel2Port = 0x42;
constexpr std::uint16_t TimerControlPort = 0x43;
constexpr std::uint16_t SystemControlPortB = 0x61;
constexpr std::uint8_t SpeakerGateBit = 0x01;
constexpr std::uint8_t SpeakerDataBit = 0x02;
// Control word bits: the channel (7-6) and how the count is loaded (5-4; 11 = low then high).
constexpr std::uint8_t TimerSelectChannel2 = 0x80;
constexpr std::uint8_t TimerSelectMask = 0xC0;
constexpr std::uint8_t TimerLoadLowHigh = 0x30;
// Channel 2, low then high byte, mode 3 (square wave), binary: the speaker's control word.
constexpr std::uint8_t TimerChannel2SquareWave = 0xB6;

struct PcSpeaker {
    std::uint32_t count = 65536; // channel 2's count, 1..65536
    bool highByteNext = false;
    std::uint8_t lowByte = 0;
    std::uint8_t portB = 0; // what 61h holds
};

void SpeakerControlWord(PcSpeaker& speaker, std::uint8_t value);
void SpeakerCounterWrite(PcSpeaker& speaker, std::uint8_t value);
bool SpeakerSounds(const PcSpeaker& speaker);
// The speaker's tone, in hertz (0 when it is silent).
double SpeakerToneHz(const PcSpeaker& speaker);

// The square wave's phase across the blocks a host plays.
struct SpeakerWave {
    double phase = 0; // in cycles, 0..1
};
// Loudness of the speaker against the card's full scale.
constexpr float SpeakerLevel = 0.15f;
// Adds `count` samples at `rateHz` of the speaker as `speaker` is set to `mono`.
void AddSpeakerSound(const PcSpeaker& speaker, SpeakerWave& wave, float* mono, std::size_t count,
                     std::uint32_t rateHz);
