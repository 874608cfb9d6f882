// The chip rendered in runs of samples against the chip asked for one sample at a time, on its
// own and on the PC's bus: both ways give the same samples.
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl2_port.h"
#include "platform/opl_log.h"
#include "platform/pc.h"
#include "platform/timer.h"
#include "support/gzip_file.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string DataDir = std::string(VORNIX_SOURCE_DIR) + "/tests/platform/data/opl2/";

// Logs whose slots pass through every way a run computes them: sounding, held at the sustain
// level, run out, never attacked (a silent modulator), the drums of rhythm mode, CSM key-ons
// and LFO depth writes, note select writes, timer restarts and the envelope counter's wrap.
TEST(Opl2Runs, RunsGiveTheSamplesOfOneAtATime) {
    const char* const names[] = {
        "mix_tune_seed1",  "egt_sustain_vs_perc", "release_rates",     "attack_slow",
        "rhy_beat",        "rhy_melodic_switch",  "vib_depth1",        "fm_fb7",
        "csm_t1_80",       "lfo_depths_fm",       "mix_rhythm_seed22", "nts_fast_rates_all18",
        "csm_t1_restarts", "fuzz_env_wrap",       "burst_tune_ms"};
    for (const char* name : names) {
        std::string text;
        ASSERT_TRUE(ReadGzipFile(DataDir + name + ".log.gz", text)) << name;
        OplLog log;
        std::string error;
        ASSERT_TRUE(ParseOplLog(text, log, error)) << name << ": " << error;

        Opl2 inRuns;
        ResetOpl2(inRuns);
        std::vector<std::int16_t> runs;
        RenderOplLog(inRuns, log, runs);

        Opl2 bySample;
        ResetOpl2(bySample);
        std::vector<std::int16_t> samples(log.totalSamples);
        OplBusPace bus;
        std::vector<std::uint64_t> paced;
        for (const OplLogWrite& w : log.writes) {
            paced.push_back(PaceOplWrite(bus, w.sample, w.reg));
        }
        std::size_t next = 0;
        for (std::uint64_t i = 0; i < log.totalSamples; ++i) {
            for (; next < log.writes.size() && paced[next] <= i; ++next) {
                WriteOpl2Register(bySample, log.writes[next].reg, log.writes[next].value);
            }
            samples[i] = Opl2NextSample(bySample);
        }
        ASSERT_EQ(runs.size(), samples.size()) << name;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            differ += runs[i] != samples[i];
        }
        EXPECT_EQ(differ, 0u) << name << ": samples that differ";
    }
}

// A player on the timer interrupt: every tick rewrites one channel's voice and pitch and keys
// it on or off, reading the status a varying number of times after each write, so that the
// writes reach the chip over many samples after each tick.
struct TunePlayer {
    int tick = 0;
};

void PlayerTick(Pc& pc, void* context) {
    auto* player = static_cast<TunePlayer*>(context);
    int reads = player->tick;
    const auto write = [&pc, &reads](int reg, int value) {
        OutPort(pc, Opl2IndexPort, Narrow<std::uint8_t>(reg));
        OutPort(pc, Opl2DataPort, Narrow<std::uint8_t>(value));
        reads = (reads + 7) % 23;
        for (int i = 0; i < reads; ++i) {
            InPort(pc, Opl2StatusPort);
        }
    };
    const int t = player->tick++;
    const int ch = t % Opl2Channels;
    // The first write waits 16 status reads between its index and its data: it reaches the chip
    // 18 bus cycles (72 clocks) after the tick, right at the next sample's start.
    OutPort(pc, Opl2IndexPort, Narrow<std::uint8_t>(Opl2Levels + Opl2CarrierOffset(ch)));
    for (int i = 0; i < 16; ++i) {
        InPort(pc, Opl2StatusPort);
    }
    OutPort(pc, Opl2DataPort, Narrow<std::uint8_t>(t & Opl2TotalLevelMask));
    for (const int op : {Opl2ModulatorOffset(ch), Opl2CarrierOffset(ch)}) {
        write(Opl2OperatorFlags + op, 0x21 + (t & 0xC0));
        write(Opl2Levels + op, (t * 5) & Opl2TotalLevelMask);
        write(Opl2AttackDecay + op, 0xC4);
        write(Opl2SustainRelease + op, 0x36);
    }
    write(Opl2Connection + ch, (t >> 1) & 0x0F);
    const int fnum = 0x150 + ((t * 37) & 0x1FF);
    write(Opl2FNumberLow + ch, LowByte(fnum));
    write(Opl2KeyBlock + ch,
          ((t / Opl2Channels) & 1 ? 0 : Opl2KeyOn) | (4 << Opl2BlockShift) | (fnum >> 8));
    OutPort(pc, InterruptControllerPort, EndOfInterrupt);
}

// The chip on the bus as a device that only gives one sample at a time.
struct OneSampleAtATime : SoundDevice {
    Opl2Port port;
    std::uint8_t In(Pc& pc, std::uint16_t p) override { return port.In(pc, p); }
    void Out(Pc& pc, std::uint16_t p, std::uint8_t value) override { port.Out(pc, p, value); }
    std::int16_t NextSample(Pc& pc) override { return port.NextSample(pc); }
};

std::unique_ptr<Pc> PlayingPc(SoundDevice& device, TunePlayer& player) {
    auto pc = std::make_unique<Pc>();
    pc->opl = &device;
    DosSetVector(*pc, TimerVector, InterruptVector{PlayerTick, &player});
    OutPort(*pc, TimerCounterPort, LowByte(0x2000)); // a tick every 341 1/3 samples
    OutPort(*pc, TimerCounterPort, HighByte(0x2000));
    return pc;
}

// The writes of a run as the port's register log has them: each with the sample it reached.
std::vector<OplLogWrite> LoggedWrites(const std::string& path) {
    OplLog log;
    std::string error;
    EXPECT_TRUE(LoadOplLog(path, log, error)) << error;
    return log.writes;
}

bool SameWrites(const std::vector<OplLogWrite>& a, const std::vector<OplLogWrite>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const OplLogWrite& x, const OplLogWrite& y) {
                          return x.sample == y.sample && x.reg == y.reg && x.value == y.value;
                      });
}

TEST(Opl2Runs, TheBusRendersInRunsAsSampleBySample) {
    constexpr std::size_t Samples = 40000;
    const std::string dir = FreshTestDir("opl2_runs_bus");
    TunePlayer player1;
    Opl2Port inRuns;
    OplLogWriter log1;
    ASSERT_TRUE(OpenOplLogWriter(log1, dir + "/runs.log", "in runs"));
    inRuns.log = &log1;
    auto pc1 = PlayingPc(inRuns, player1);
    std::vector<std::int16_t> runs(Samples);
    RenderSound(*pc1, runs.data(), Samples);
    ASSERT_TRUE(CloseOplLogWriter(log1, pc1->soundSamples));

    TunePlayer player2;
    OneSampleAtATime bySample;
    OplLogWriter log2;
    ASSERT_TRUE(OpenOplLogWriter(log2, dir + "/samples.log", "by sample"));
    bySample.port.log = &log2;
    auto pc2 = PlayingPc(bySample, player2);
    std::vector<std::int16_t> samples(Samples);
    for (std::size_t at = 0; at < Samples; at += 777) { // in blocks that fall anywhere
        RenderSound(*pc2, samples.data() + at, std::min<std::size_t>(777, Samples - at));
    }
    ASSERT_TRUE(CloseOplLogWriter(log2, pc2->soundSamples));
    // Every write reached the chip at the same sample.
    const std::vector<OplLogWrite> writes = LoggedWrites(dir + "/runs.log");
    EXPECT_GT(writes.size(), 1000u);
    EXPECT_TRUE(SameWrites(writes, LoggedWrites(dir + "/samples.log")));
    EXPECT_GT(player1.tick, 100);
    EXPECT_EQ(player1.tick, player2.tick);
    EXPECT_EQ(pc1->soundSamples, pc2->soundSamples);
    std::size_t differ = 0;
    std::size_t sounding = 0;
    for (std::size_t i = 0; i < Samples; ++i) {
        differ += runs[i] != samples[i];
        sounding += runs[i] != 0;
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(sounding, Samples / 2);

    // Samples nobody keeps (the headless catch-up) move the chip on all the same.
    TunePlayer player3;
    Opl2Port discarding;
    auto pc3 = PlayingPc(discarding, player3);
    RenderSound(*pc3, nullptr, Samples - 100);
    std::vector<std::int16_t> tail(100);
    RenderSound(*pc3, tail.data(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), runs.end() - 100));
}

} // namespace
