// The PC speaker: channel 2 and port 61h on the bus, the BIOS's bell, and the square wave the
// window host mixes in.
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/pc.h"
#include "platform/speaker.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

TEST(Speaker, TheBusSetsChannelTwoAndPortB) {
    struct Write {
        std::uint16_t port;
        std::uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        std::uint32_t count;
        std::uint8_t portB;
        bool sounds;
    };
    const Case cases[] = {
        {"the bell's count, both bits",
         {{0x43, 0xB6}, {0x42, 0x33}, {0x42, 0x05}, {0x61, 0x03}},
         1331,
         0x03,
         true},
        {"gate only", {{0x42, 0x33}, {0x42, 0x05}, {0x61, 0x01}}, 1331, 0x01, false},
        {"data only, other bits kept", {{0x61, 0x32}}, 65536, 0x32, false},
        {"count 0 is 65,536", {{0x42, 0x00}, {0x42, 0x00}, {0x61, 0x03}}, 65536, 0x03, true},
        // A control word for channel 2 starts over at the low byte; one for channel 0 does not.
        {"a new control word restarts the bytes",
         {{0x42, 0x99}, {0x43, 0xB6}, {0x42, 0x33}, {0x42, 0x05}},
         1331,
         0x00,
         false},
        {"channel 0's control word leaves channel 2 alone",
         {{0x42, 0x33}, {0x43, 0x36}, {0x42, 0x05}},
         1331,
         0x00,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pc = std::make_unique<Pc>();
        for (const Write& w : c.writes) {
            OutPort(*pc, w.port, w.value);
        }
        EXPECT_EQ(pc->speaker.count, c.count);
        EXPECT_EQ(InPort(*pc, SystemControlPortB), c.portB);
        EXPECT_EQ(SpeakerSounds(pc->speaker), c.sounds);
    }
}

// Character 7 sounds the speaker at about 896 Hz for 31/64 s while the program waits, then
// leaves port 61h as it found it.
TEST(Speaker, TheConsolesBellSoundsAsTheBiosDoes) {
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);
    OutPort(*pc, SystemControlPortB, 0x30);
    std::vector<double> tones;
    host.onRetrace = [&](Pc& p, std::uint64_t) { tones.push_back(SpeakerToneHz(p.speaker)); };
    const Ticks before = pc->clock;
    ConsoleWriteChar(*pc, 7);
    EXPECT_EQ(pc->clock - before, BellTicks);
    ASSERT_FALSE(tones.empty());
    for (const double hz : tones) {
        EXPECT_NEAR(hz, 896.5, 0.1);
    }
    EXPECT_EQ(InPort(*pc, SystemControlPortB), 0x30);
    EXPECT_FALSE(SpeakerSounds(pc->speaker));
    EXPECT_EQ(host.trace.back(), "bell");
}

// The square wave at the device's rate: as many cycles as the tone has hertz, centred.
TEST(Speaker, TheWaveHasTheTonesPitch) {
    PcSpeaker speaker;
    speaker.count = BellCount;
    speaker.portB = SpeakerGateBit | SpeakerDataBit;
    SpeakerWave wave;
    std::vector<float> mono(48000, 0.0f);
    AddSpeakerSound(speaker, wave, mono.data(), mono.size(), 48000);
    int rises = 0;
    double sum = 0;
    for (std::size_t i = 1; i < mono.size(); ++i) {
        rises += mono[i - 1] < 0 && mono[i] > 0 ? 1 : 0;
        sum += mono[i];
    }
    EXPECT_NEAR(rises, 896, 1);
    EXPECT_NEAR(sum / 48000, 0.0, 0.001);
    std::vector<float> quiet(480, 0.0f);
    speaker.portB = SpeakerGateBit;
    AddSpeakerSound(speaker, wave, quiet.data(), quiet.size(), 48000);
    for (const float x : quiet) {
        EXPECT_EQ(x, 0.0f);
    }
}

} // namespace
