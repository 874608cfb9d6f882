/*
 * Keeps the speaker's state from port writes and mixes its square wave into a sample buffer.
 * Control and counter writes load the count, both bits of port B switch the sound, and the tone
 * follows from the two.
 */
#include "platform/speaker.h"

#include "platform/timer.h"

#include <cmath>

void SpeakerControlWord(PcSpeaker& speaker, std::uint8_t value) {
    if ((value & TimerSelectMask) != TimerSelectChannel2) {
        return;
    }
    // Only the low-then-high loading is emulated; a new word starts with the low byte.
    speaker.highByteNext = false;
}

void SpeakerCounterWrite(PcSpeaker& speaker, std::uint8_t value) {
    if (!speaker.highByteNext) {
        speaker.lowByte = value;
    } else {
        // The count changes only once the high byte is in, so a half-loaded value never sounds:
        // A9h then 04h gives 1193, about 1000 Hz.
        const std::uint32_t count = speaker.lowByte | (std::uint32_t{value} << 8);
        speaker.count = count == 0 ? 65536 : count;
    }
    speaker.highByteNext = !speaker.highByteNext;
}

bool SpeakerSounds(const PcSpeaker& speaker) {
    constexpr std::uint8_t Both = SpeakerGateBit | SpeakerDataBit;
    return (speaker.portB & Both) == Both;
}

double SpeakerToneHz(const PcSpeaker& speaker) {
    return SpeakerSounds(speaker) ? TimerClockHz / speaker.count : 0.0;
}

void AddSpeakerSound(const PcSpeaker& speaker, SpeakerWave& wave, float* mono, std::size_t count,
                     std::uint32_t rateHz) {
    const double toneHz = SpeakerToneHz(speaker);
    if (toneHz == 0 || rateHz == 0) {
        return;
    }
    const double step = toneHz / rateHz;
    for (std::size_t i = 0; i < count; ++i) {
        mono[i] += wave.phase < 0.5 ? SpeakerLevel : -SpeakerLevel;
        // The phase outlives the call, so the next block continues the wave without a jump.
        wave.phase += step;
        wave.phase -= std::floor(wave.phase);
    }
}
