#include "host/host_options.h"
#include "host/sdl_audio.h"
#include "host/sdl_host.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/timer.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

// Every format SDL can grant, written from the same samples. Silence of the unsigned formats
// sits at the middle; channels past the first two stay silent.
TEST(SdlAudio, FramesAreWrittenInTheGrantedFormat) {
    struct Case {
        const char* name;
        DeviceSampleFormat format;
        std::vector<float> samples;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<float> halfAndQuarter = {0.5f, -0.25f};
    const Case cases[] = {
        {"S16LSB mono", {2, false, true, false, 1}, halfAndQuarter, {0x00, 0x40, 0x00, 0xE0}},
        {"S16MSB stereo",
         {2, false, true, true, 2},
         halfAndQuarter,
         {0x40, 0x00, 0x40, 0x00, 0xE0, 0x00, 0xE0, 0x00}},
        {"S16 clipped", {2, false, true, false, 1}, {1.5f, -1.5f}, {0xFF, 0x7F, 0x00, 0x80}},
        // Halves round to even; past full scale clips, however far.
        {"S16LSB stereo, halves and clipping",
         {2, false, true, false, 2},
         {1.5f / 32768, 2.5f / 32768, -0.5f / 32768, 32767.5f / 32768, -32768.5f / 32768, 1e30f,
          -3.0f},
         {0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x7F,
          0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80}},
        {"U16LSB mono", {2, false, false, false, 1}, halfAndQuarter, {0x00, 0xC0, 0x00, 0x60}},
        {"U16MSB mono", {2, false, false, true, 1}, {0.0f}, {0x80, 0x00}},
        {"S8 mono", {1, false, true, false, 1}, halfAndQuarter, {0x40, 0xE0}},
        {"U8 stereo", {1, false, false, false, 2}, halfAndQuarter, {0xC0, 0xC0, 0x60, 0x60}},
        {"S32LSB mono",
         {4, false, true, false, 1},
         halfAndQuarter,
         {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xE0}},
        {"S32MSB clipped", {4, false, true, true, 1}, {1.0f}, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"F32LSB mono",
         {4, true, true, false, 1},
         halfAndQuarter,
         {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBE}},
        {"F32MSB clipped", {4, true, true, true, 1}, {2.0f}, {0x3F, 0x80, 0x00, 0x00}},
        {"S16LSB 4 channels",
         {2, false, true, false, 4},
         {0.5f},
         {0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00}},
        {"U8 6 channels",
         {1, false, false, false, 6},
         {0.5f},
         {0xC0, 0xC0, 0x80, 0x80, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> out(c.bytes.size(), 0xAA);
        WriteDeviceFrames(c.samples.data(), c.samples.size(), c.format, out.data());
        EXPECT_EQ(out, c.bytes);
    }
}

// Signed 16-bit stereo has a path of its own in the machine's byte order: it writes the
// values the other byte order gets, byte for byte swapped, over the whole range.
TEST(SdlAudio, StereoS16InEitherByteOrderHoldsTheSameValues) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-1.2f, 1.2f);
    std::vector<float> samples(4096);
    for (float& x : samples) {
        x = level(random);
    }
    for (int i = -40; i <= 40; ++i) {
        samples.push_back(static_cast<float>(i) / 2 / 32768); // halves either side of zero
    }
    std::vector<std::uint8_t> little(samples.size() * 4);
    std::vector<std::uint8_t> big(samples.size() * 4);
    WriteDeviceFrames(samples.data(), samples.size(), {2, false, true, false, 2}, little.data());
    WriteDeviceFrames(samples.data(), samples.size(), {2, false, true, true, 2}, big.data());
    for (std::size_t i = 0; i < little.size(); i += 2) {
        ASSERT_EQ(little[i], big[i + 1]) << "byte " << i;
        ASSERT_EQ(little[i + 1], big[i]) << "byte " << i + 1;
    }
}

int ticks = 0;

void CountingHandler(Pc& pc, void*) {
    ++ticks;
    OutPort(pc, InterruptControllerPort, EndOfInterrupt);
}

// The device's requests, of whatever size, clock the sound timeline: after N frames at
// 48 kHz exactly the chip samples they need have been rendered, with the timer interrupt
// on the way, and each request renders only what its own frames need.
TEST(SdlAudio, TheDeviceClocksTheSoundTimeline) {
    auto pc = std::make_unique<Pc>();
    ticks = 0;
    DosSetVector(*pc, TimerVector, InterruptVector{CountingHandler, nullptr});
    OutPort(*pc, TimerCounterPort, 0x37); // 23,863 counts: 50.0 per second
    OutPort(*pc, TimerCounterPort, 0x5D);
    const DeviceSampleFormat stereo16{2, false, true, false, 2};
    AudioFeed feed;
    InitAudioFeed(feed, &*pc, 48000, stereo16, 512);

    std::mt19937 random(3);
    std::vector<std::uint8_t> stream;
    std::uint64_t frames = 0;
    while (frames < 48000 * 10) {
        const std::size_t n = 1 + random() % 2000;
        const std::uint64_t before = pc->soundSamples;
        const std::size_t expected = ResamplerInputFor(feed.resampler, n);
        stream.resize(n * 4);
        FeedAudio(feed, stream.data(), stream.size());
        EXPECT_EQ(pc->soundSamples - before, expected);
        frames += n;
    }
    EXPECT_EQ(pc->soundSamples,
              (frames - 1) * Opl2MasterClockHz / (Opl2ClocksPerSample * 48000) + 1);
    // Ten seconds: the first count (65,536) runs out first, then 50 per second.
    EXPECT_NEAR(ticks, 500, 2);
}

struct WindowRun {
    bool chipAttached = false;
    std::uint64_t soundSamples = 0;
    std::uint64_t samplesByClock = 0;
    std::uint64_t timerTicks = 0;
    std::string errors;
};

// The window host on SDL's screenless driver, with the audio driver given, for a program that
// waits a moment and looks at the PC.
WindowRun RunInWindowHost(const std::string& audioDriver, const std::string& commandTail) {
    const std::string captured = FreshTestDir("sdl_audio_window") + "/device.raw";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", audioDriver.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", captured.c_str(), 1);
    HostOptions options;
    options.commandTail = commandTail;
    WindowRun run;
    testing::internal::CaptureStderr();
    RunHost(options, [&run](Pc& pc) {
        ConsoleWait(pc, 120);
        std::lock_guard<std::recursive_mutex> interruptsOff(pc.interruptLock);
        run.chipAttached = pc.opl != nullptr;
        run.soundSamples = pc.soundSamples;
        run.samplesByClock = SamplesBefore(pc.clock);
        run.timerTicks = pc.timeOfDayTicks;
        EndProgram(pc, 0);
    });
    run.errors = testing::internal::GetCapturedStderr();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    return run;
}

// With the music on and a device the chip is on the bus. Without a device (one line says
// so) or with the music off there is no chip, and the sound timeline, with the timer
// interrupt on it, follows the emulated clock to the sample.
TEST(SdlAudio, TheWindowHostChoosesTheChipAndTheClockOfTheSoundTimeline) {
    struct Case {
        const char* audioDriver;
        const char* commandTail;
        bool chip;
        bool saysNoDevice;
    };
    const Case cases[] = {
        {"disk", "", true, false},
        {"no-such-driver", "", false, true},
        {"no-such-driver", "nosound", false, false},
        {"disk", "NOSOUND", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.audioDriver << " '" << c.commandTail << "'");
        const WindowRun run = RunInWindowHost(c.audioDriver, c.commandTail);
        EXPECT_EQ(run.chipAttached, c.chip);
        if (c.saysNoDevice) {
            const std::string end = "; running without sound\n";
            EXPECT_EQ(run.errors.rfind("vornixsys: no audio device (", 0), 0u) << run.errors;
            EXPECT_TRUE(run.errors.ends_with(end)) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
        } else {
            EXPECT_EQ(run.errors.find("vornixsys:"), std::string::npos) << run.errors;
        }
        if (!c.chip) {
            EXPECT_EQ(run.soundSamples, run.samplesByClock);
            EXPECT_GE(run.timerTicks, 2u);
            EXPECT_EQ(run.timerTicks, run.soundSamples * TimerCountsPerSample / 65536);
        }
    }
}

} // namespace

namespace {

// A chip whose output is a 440 Hz tone on a constant offset, as the FM chip's half-sine
// waves give one: 2.5 % of full scale below zero.
struct OffsetTone : SoundDevice {
    std::uint64_t n = 0;
    std::uint8_t In(Pc&, std::uint16_t) override { return OpenBusByte; }
    void Out(Pc&, std::uint16_t, std::uint8_t) override {}
    std::int16_t NextSample(Pc&) override {
        const double t = static_cast<double>(n++) / Opl2SampleRateHz;
        return Narrow<std::int16_t>(
            std::lround(-819 + 8000 * std::sin(6.283185307179586 * 440 * t)));
    }
};

// The card's output stage takes the offset away and leaves the tone: after five seconds the
// played stream's mean is nil and the tone is as loud as the chip made it.
TEST(SdlAudio, TheCardsOutputStageBlocksTheChipsOffset) {
    auto pc = std::make_unique<Pc>();
    OffsetTone chip;
    pc->opl = &chip;
    const DeviceSampleFormat monoFloat{4, true, true, false, 1};
    AudioFeed feed;
    InitAudioFeed(feed, &*pc, 48000, monoFloat, 512);
    std::vector<float> played(48000 * 5);
    FeedAudio(feed, reinterpret_cast<std::uint8_t*>(played.data()), played.size() * sizeof(float));
    const auto lastSecond = played.end() - 48000;
    double sum = 0;
    double squares = 0;
    for (auto it = lastSecond; it != played.end(); ++it) {
        sum += *it;
        squares += static_cast<double>(*it) * *it;
    }
    const double mean = sum / 48000;
    const double rms = std::sqrt(squares / 48000 - mean * mean);
    EXPECT_NEAR(mean, 0.0, 1e-4) << "the offset was " << -819.0 / 32768;
    EXPECT_NEAR(rms, 8000.0 / 32768 / std::sqrt(2.0), 0.002);
}

} // namespace

namespace {

// The speaker, as the program sets it, is mixed into what the device plays; the chip here
// is absent and silent.
TEST(SdlAudio, TheSpeakerIsMixedIntoThePlayedSound) {
    auto pc = std::make_unique<Pc>();
    const DeviceSampleFormat monoFloat{4, true, true, false, 1};
    AudioFeed feed;
    InitAudioFeed(feed, &*pc, 48000, monoFloat, 512);
    std::vector<float> played(4800);
    const auto bytes = played.size() * sizeof(float);
    FeedAudio(feed, reinterpret_cast<std::uint8_t*>(played.data()), bytes);
    EXPECT_EQ(*std::max_element(played.begin(), played.end()), 0.0f) << "silent";
    OutPort(*pc, TimerChannel2Port, LowByte(BellCount));
    OutPort(*pc, TimerChannel2Port, HighByte(BellCount));
    OutPort(*pc, SystemControlPortB, SpeakerGateBit | SpeakerDataBit);
    FeedAudio(feed, reinterpret_cast<std::uint8_t*>(played.data()), bytes);
    EXPECT_EQ(*std::max_element(played.begin(), played.end()), SpeakerLevel);
    EXPECT_EQ(*std::min_element(played.begin(), played.end()), -SpeakerLevel);
}

} // namespace
