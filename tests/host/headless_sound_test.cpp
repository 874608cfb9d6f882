// The whole program headless with the music on: the sound timeline follows the virtual clock,
// so a run is repeatable to the register write.
#include "host/headless_host.h"
#include "platform/narrow.h"
#include "platform/opl_log.h"
#include "platform/wav_file.h"
#include "support/chip_render.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SoundRun {
    int exitCode = -1;
    std::string log;
    std::string wav;
};

SoundRun RunWithSound(const std::string& name) {
    const std::string dir = FreshTestDir(name);
    HostOptions options;
    options.host = HostKind::Headless;
    options.dataDir = std::string(VORNIX_SOURCE_DIR) + "/issue";
    options.keys = "wait:20 Down Enter wait:30 Space Esc End Enter Esc";
    options.seedGiven = true;
    options.seed = 7;
    options.maxFrames = 100000;
    options.wavPath = dir + "/run.wav";
    options.oplLogPath = dir + "/run.log";
    SoundRun run;
    run.exitCode = RunHost(options);
    run.log = ReadFileBytes(options.oplLogPath);
    run.wav = ReadFileBytes(options.wavPath);
    return run;
}

TEST(HeadlessSound, MusicFromBeforeTheIntroToAfterTextModeTheSameEveryRun) {
    const SoundRun first = RunWithSound("first");
    const SoundRun second = RunWithSound("second");
    ASSERT_EQ(first.exitCode, 0);
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ(first.log, second.log) << "the register log is identical across two runs";
    EXPECT_EQ(first.wav, second.wav);

    OplLog log;
    std::string error;
    ASSERT_TRUE(ParseOplLog(first.log, log, error)) << error;
    ASSERT_GT(log.writes.size(), 1000u);
    // The chip reset of the music start comes after the banner's 1.5 s and before the intro
    // picture (4.5 s in: the banner pause, then the black screen's 3 s).
    const double rate = 3579545.0 / 72;
    EXPECT_NEAR(log.writes.front().sample / rate, 1.5, 0.01);
    EXPECT_EQ(log.writes.front().reg, 0x02) << "the probe's timer preset comes first";
    // The stop's reset is the last thing the program does, after the switch to text mode:
    // registers 01h..FFh, then 01h = 20h, at the very end of the run.
    ASSERT_GE(log.writes.size(), 256u);
    for (int reg = 1; reg <= 0xFF; ++reg) {
        const OplLogWrite& w = log.writes[log.writes.size() - 256 + Narrow<std::size_t>(reg) - 1];
        EXPECT_EQ(w.reg, reg);
        EXPECT_EQ(w.value, (reg >= 0x40 && reg <= 0x5F) ? 0x3F : 0x00);
    }
    EXPECT_EQ(log.writes.back().reg, 0x01);
    EXPECT_EQ(log.writes.back().value, 0x20);
    EXPECT_GE(log.writes[log.writes.size() - 256].sample + 2000, log.totalSamples)
        << "the reset lands at the end of the run";

    WavData wav;
    ASSERT_TRUE(ParseWav(first.wav, wav, error)) << error;
    EXPECT_EQ(wav.rateHz, 49716u);
    EXPECT_EQ(wav.samples.size(), log.totalSamples);
    // Silence before the music starts, sound while it plays.
    int loudBefore = 0;
    int loudDuring = 0;
    for (std::size_t i = 0; i < wav.samples.size(); ++i) {
        const bool loud = wav.samples[i] > 2000 || wav.samples[i] < -2000;
        (i < static_cast<std::size_t>(1.5 * rate) ? loudBefore : loudDuring) += loud;
    }
    EXPECT_EQ(loudBefore, 0);
    EXPECT_GT(loudDuring, 10000);
}

} // namespace

namespace {

// The reader's register log, rendered on its own at the bus pace, is the sound it played:
// its port puts the writes onto the chip the same way (many of them a sample apart).
TEST(HeadlessSound, TheRegisterLogRendersAsTheRunPlayedIt) {
    const SoundRun run = RunWithSound("rendered");
    ASSERT_EQ(run.exitCode, 0);
    OplLog log;
    std::string error;
    ASSERT_TRUE(ParseOplLog(run.log, log, error)) << error;
    WavData wav;
    ASSERT_TRUE(ParseWav(run.wav, wav, error)) << error;
    std::size_t close = 0;
    for (std::size_t i = 1; i < log.writes.size(); ++i) {
        close += log.writes[i].sample - log.writes[i - 1].sample < 2;
    }
    EXPECT_GT(close, 100u) << "writes that the bus pace moves";
    EXPECT_TRUE(RenderFromReset(log) == wav.samples);
}

} // namespace
