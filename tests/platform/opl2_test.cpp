// The OPL2 emulation measured against the reference renders of a logic-level model of the
// YM3812, and its bus, timers, log and WAV files.
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl2_port.h"
#include "platform/opl_log.h"
#include "platform/pc.h"
#include "platform/timer.h"
#include "platform/wav_file.h"
#include "support/test_host.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/gzip_file.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string DataDir = std::string(VORNIX_SOURCE_DIR) + "/tests/platform/data/opl2/";

std::string ReadGzip(const std::string& path) {
    std::string out;
    if (!ReadGzipFile(path, out)) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    return out;
}

struct Reference {
    OplLog log;
    std::vector<std::int16_t> ref;
    std::vector<std::int16_t> out;
};

Reference RenderReference(const std::string& name) {
    Reference r;
    std::string error;
    EXPECT_TRUE(ParseOplLog(ReadGzip(DataDir + name + ".log.gz"), r.log, error)) << error;
    WavData wav;
    EXPECT_TRUE(ParseWav(ReadGzip(DataDir + name + ".wav.gz"), wav, error)) << error;
    EXPECT_EQ(wav.rateHz, Opl2WavRateHz);
    EXPECT_EQ(wav.samples.size(), r.log.totalSamples);
    r.ref = std::move(wav.samples);
    Opl2 chip;
    ResetOpl2(chip);
    RenderOplLog(chip, r.log, r.out);
    return r;
}

struct Match {
    double equalPercent = 0;
    int maxDiff = 0;
    double errorDb = 0; // relative error energy; -inf when identical
};

// Compares out[i] with ref[i + lag] over the samples both have.
Match Compare(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& ref, int lag) {
    Match m;
    long n = 0;
    long equal = 0;
    double errorEnergy = 0;
    double refEnergy = 0;
    for (long i = 0; i < Narrow<long>(out.size()); ++i) {
        const long j = i + lag;
        if (j < 0 || j >= Narrow<long>(ref.size())) {
            continue;
        }
        const int d = ref[j] - out[i];
        ++n;
        equal += d == 0;
        m.maxDiff = std::max(m.maxDiff, std::abs(d));
        errorEnergy += static_cast<double>(d) * d;
        refEnergy += static_cast<double>(ref[j]) * ref[j];
    }
    m.equalPercent = n > 0 ? 100.0 * static_cast<double>(equal) / static_cast<double>(n) : 0;
    m.errorDb =
        errorEnergy == 0 ? -INFINITY : 10 * std::log10(errorEnergy / std::max(refEnergy, 1.0));
    return m;
}

// The lag in -16..16 with the highest normalised cross-correlation.
int MeasureLatency(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& ref) {
    int best = 0;
    double bestCorrelation = -2;
    for (int lag = -16; lag <= 16; ++lag) {
        double xy = 0;
        double xx = 0;
        double yy = 0;
        for (long i = 0; i < Narrow<long>(out.size()); ++i) {
            const long j = i + lag;
            if (j < 0 || j >= Narrow<long>(ref.size())) {
                continue;
            }
            xy += static_cast<double>(out[i]) * ref[j];
            xx += static_cast<double>(out[i]) * out[i];
            yy += static_cast<double>(ref[j]) * ref[j];
        }
        const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = lag;
        }
    }
    return best;
}

// The logs of the data folder, by name (each with its render beside it).
std::vector<std::string> ReferenceNames() {
    std::vector<std::string> names;
    const std::string suffix = ".log.gz";
    for (const auto& entry : std::filesystem::directory_iterator(DataDir)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > suffix.size() && file.ends_with(suffix)) {
            names.push_back(file.substr(0, file.size() - suffix.size()));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The output lags the reference by a fixed latency, measured once on the plain sine.
int ReferenceLatency() {
    static const int latency = [] {
        const Reference sine = RenderReference("sine");
        const int lag = MeasureLatency(sine.out, sine.ref);
        std::printf("latency L = %d (measured on sine)\n", lag);
        return lag;
    }();
    return latency;
}

// Every sample of every reference log equals the reference render.
class Opl2Reference : public testing::TestWithParam<std::string> {};

TEST_P(Opl2Reference, EverySampleMatches) {
    const std::string& name = GetParam();
    const int latency = ReferenceLatency();
    const Reference r = RenderReference(name);
    const Match m = Compare(r.out, r.ref, latency);
    if (m.equalPercent < 100.0) {
        // How far off, and whether another alignment would fit better.
        int bestLag = latency;
        Match best = m;
        for (int lag = latency - 2; lag <= latency + 2; ++lag) {
            const Match t = Compare(r.out, r.ref, lag);
            if (t.equalPercent > best.equalPercent) {
                best = t;
                bestLag = lag;
            }
        }
        ADD_FAILURE() << name << ": " << m.equalPercent << " % of the samples equal, max |d| "
                      << m.maxDiff << ", error " << m.errorDb << " dB; at lag " << bestLag << " "
                      << best.equalPercent << " %";
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, Opl2Reference, testing::ValuesIn(ReferenceNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

// The folder is what the test above runs on: logs there are, each with its render.
TEST(Opl2ReferenceData, EveryLogHasItsRender) {
    const std::vector<std::string> names = ReferenceNames();
    EXPECT_FALSE(names.empty()) << "no reference logs in " << DataDir;
    for (const std::string& name : names) {
        EXPECT_TRUE(std::filesystem::exists(DataDir + name + ".wav.gz")) << name;
    }
}

// The ROMs as derived with constexpr arithmetic, against the library's functions.
TEST(Opl2Tables, RomsFollowTheirFormulas) {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i) {
        const double logSin = -std::log2(std::sin((i + 0.5) * pi / 512.0)) * 256.0;
        EXPECT_EQ(Opl2LogSinTable()[i], Narrow<int>(std::lround(logSin))) << i;
        const double exp = 1024.0 * std::exp2(i / 256.0);
        EXPECT_EQ(Opl2ExpTable()[i], Narrow<int>(std::lround(exp)) - 1024) << i;
    }
    // The ends as the chip's ROMs have them.
    EXPECT_EQ(Opl2LogSinTable()[0], 2137);
    EXPECT_EQ(Opl2LogSinTable()[255], 0);
    EXPECT_EQ(Opl2ExpTable()[0], 0);
    EXPECT_EQ(Opl2ExpTable()[255], 1018);
}

void RunSamples(Opl2& chip, int count) {
    for (int i = 0; i < count; ++i) {
        Opl2NextSample(chip);
    }
}

// The detection of an AdLib card: both timers stopped and masked, flags reset, nothing set;
// timer 1 started at FFh sets its flag and IRQ within 80 us (4 samples) and not at once.
TEST(Opl2Timers, ClassicProbe) {
    Opl2 chip;
    ResetOpl2(chip);
    WriteOpl2Register(chip, Opl2TimerControl, Opl2Timer1Mask | Opl2Timer2Mask);
    WriteOpl2Register(chip, Opl2TimerControl, Opl2TimerFlagReset);
    EXPECT_EQ(ReadOpl2Status(chip) & Opl2StatusFlags, 0x00);
    WriteOpl2Register(chip, Opl2Timer1Preset, 0xFF);
    WriteOpl2Register(chip, Opl2TimerControl, Opl2Timer2Mask | Opl2Timer1Start);
    EXPECT_EQ(ReadOpl2Status(chip) & Opl2StatusFlags, 0x00);
    RunSamples(chip, 4);
    EXPECT_EQ(ReadOpl2Status(chip) & Opl2StatusFlags, 0xC0);
    WriteOpl2Register(chip, Opl2TimerControl, Opl2Timer1Mask | Opl2Timer2Mask);
    WriteOpl2Register(chip, Opl2TimerControl, Opl2TimerFlagReset);
    EXPECT_EQ(ReadOpl2Status(chip), 0x00);
}

TEST(Opl2Timers, ResolutionMaskAndReload) {
    struct Case {
        const char* what;
        std::uint8_t presetReg;
        std::uint8_t preset;
        std::uint8_t control;
        int notBefore; // no flag after this many samples
        int by;        // the flag after this many
        std::uint8_t status;
    };
    const Case cases[] = {
        {"timer 1, two counts of 4 samples", Opl2Timer1Preset, 0xFE, 0x01, 4, 8, 0xC0},
        {"timer 2, one count of 16 samples", Opl2Timer2Preset, 0xFF, 0x02, 0, 16, 0xA0},
        {"timer 2, two counts", Opl2Timer2Preset, 0xFE, 0x02, 16, 32, 0xA0},
        {"timer 1 masked: no flag", Opl2Timer1Preset, 0xFF, 0x41, 64, 64, 0x00},
        {"timer 2 masked, timer 1 stopped", Opl2Timer2Preset, 0xFF, 0x22, 64, 64, 0x00},
    };
    for (const Case& c : cases) {
        Opl2 chip;
        ResetOpl2(chip);
        WriteOpl2Register(chip, c.presetReg, c.preset);
        WriteOpl2Register(chip, Opl2TimerControl, c.control);
        RunSamples(chip, c.notBefore);
        EXPECT_EQ(ReadOpl2Status(chip), 0x00) << c.what;
        RunSamples(chip, c.by - c.notBefore);
        EXPECT_EQ(ReadOpl2Status(chip), c.status) << c.what;
    }
    // A running timer reloads its preset on overflow: timer 1 at FEh overflows every 8
    // samples, so after a reset of the flags it is back within 8.
    Opl2 chip;
    ResetOpl2(chip);
    WriteOpl2Register(chip, Opl2Timer1Preset, 0xFE);
    WriteOpl2Register(chip, Opl2TimerControl, Opl2Timer1Start);
    RunSamples(chip, 100);
    WriteOpl2Register(chip, Opl2TimerControl, Opl2TimerFlagReset);
    EXPECT_EQ(ReadOpl2Status(chip), 0x00);
    RunSamples(chip, 8);
    EXPECT_EQ(ReadOpl2Status(chip), 0xC0);
}

// Timer 1 ticks every 4 samples on the free-running count (at the end of samples 3, 7, ...
// after the reset); a start or stop lands a sample after its write, after that sample's tick.
// So a start written before the sample that ends with a tick counts first a tick later, and a
// stop written there still lets that tick overflow.
TEST(Opl2Timers, StartAndStopLandAfterTheSamplesTick) {
    const auto samplesToFlag = [](int startAt, int stopAt) {
        Opl2 chip;
        ResetOpl2(chip);
        WriteOpl2Register(chip, Opl2Timer1Preset, 0xFF);
        for (int i = 0; i < 16; ++i) {
            if (i == startAt) {
                WriteOpl2Register(chip, Opl2TimerControl, Opl2Timer1Start);
            }
            if (i == stopAt) {
                WriteOpl2Register(chip, Opl2TimerControl, 0x00);
            }
            if (ReadOpl2Status(chip) != 0) {
                return i - startAt;
            }
            Opl2NextSample(chip);
        }
        return -1; // no overflow
    };
    const struct {
        int startAt;
        int stopAt;
        int samples; // from the start's write to the flag, -1 for none
    } cases[] = {
        {0, -1, 4}, {1, -1, 3},
        {2, -1, 2}, {3, -1, 5}, // written before the tick's sample: counts from the next tick
        {0, 3, 4},              // stopped before the tick's sample: that tick still overflows
        {0, 2, -1},             // stopped a sample earlier: no overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(samplesToFlag(c.startAt, c.stopAt), c.samples)
            << "start at " << c.startAt << ", stop at " << c.stopAt;
    }
}

// A burst of writes within one sample (a whole register reset, say) takes effect in the
// order it was made, however many of them reach their slots only after the sample.
TEST(Opl2Writes, BurstKeepsItsOrder) {
    constexpr std::uint8_t CarrierLevel0 = Opl2Levels + Opl2CarrierOffset(0);
    Opl2 chip;
    ResetOpl2(chip);
    for (int i = 0; i < 1000; ++i) {
        WriteOpl2Register(chip, CarrierLevel0, Narrow<std::uint8_t>(i & Opl2TotalLevelMask));
        WriteOpl2Register(chip, Opl2KeyBlock, Narrow<std::uint8_t>(i & Opl2KeyOn)); // key on/off
    }
    WriteOpl2Register(chip, CarrierLevel0, 0x15);
    Opl2NextSample(chip);
    EXPECT_EQ(chip.slots[3].tl, 0x15);
    EXPECT_TRUE(SlotKeyed(chip.slots[0])); // the last B0h write (i = 999) had the key bit set
    EXPECT_TRUE(SlotKeyed(chip.slots[3]));
}

// On the PC's bus: without a chip port 388h floats high, so the probe finds nothing; with the
// chip, the probe works over the ports with the chip clocked by the sound timeline.
TEST(Opl2Bus, NoChipReadsFFh) {
    Pc pc;
    EXPECT_EQ(InPort(pc, Opl2StatusPort), 0xFF);
    OutPort(pc, Opl2IndexPort, Opl2TimerControl); // goes nowhere
    OutPort(pc, Opl2DataPort, 0x21);
    EXPECT_EQ(InPort(pc, Opl2StatusPort), 0xFF);
}

TEST(Opl2Bus, ProbeThroughThePorts) {
    Pc pc;
    Opl2Port chip;
    pc.opl = &chip;
    const auto write = [&pc](std::uint8_t reg, std::uint8_t value) {
        OutPort(pc, Opl2IndexPort, reg);
        OutPort(pc, Opl2DataPort, value);
    };
    write(Opl2TimerControl, Opl2Timer1Mask | Opl2Timer2Mask);
    write(Opl2TimerControl, Opl2TimerFlagReset);
    RenderSound(pc, nullptr, 2); // the writes reach the chip over the bus
    EXPECT_EQ(InPort(pc, Opl2StatusPort) & Opl2StatusFlags, 0x00);
    write(Opl2Timer1Preset, 0xFF);
    write(Opl2TimerControl, Opl2Timer2Mask | Opl2Timer1Start);
    EXPECT_EQ(InPort(pc, Opl2StatusPort) & Opl2StatusFlags, 0x00);
    RenderSound(pc, nullptr, 8);
    EXPECT_EQ(InPort(pc, Opl2StatusPort) & Opl2StatusFlags, 0xC0);
}

// The port records every data write with the sample it lands before: a write made at sample
// i takes its bus cycles and lands before sample i + 1.
TEST(Opl2Bus, PortWritesTheLog) {
    const std::string dir = FreshTestDir("opl2_port_log");
    Pc pc;
    Opl2Port chip;
    OplLogWriter writer;
    ASSERT_TRUE(OpenOplLogWriter(writer, dir + "/run.log", "test run"));
    chip.log = &writer;
    pc.opl = &chip;
    OutPort(pc, Opl2IndexPort, Opl2Test);
    OutPort(pc, Opl2DataPort, Opl2WaveSelectEnable);
    RenderSound(pc, nullptr, 10);
    OutPort(pc, Opl2IndexPort, Opl2KeyBlock);
    OutPort(pc, Opl2DataPort, 0x32);
    RenderSound(pc, nullptr, 5);
    ASSERT_TRUE(CloseOplLogWriter(writer, pc.soundSamples));

    OplLog log;
    std::string error;
    ASSERT_TRUE(LoadOplLog(dir + "/run.log", log, error)) << error;
    ASSERT_EQ(log.writes.size(), 2u);
    EXPECT_EQ(log.writes[0].sample, 1u);
    EXPECT_EQ(log.writes[0].reg, Opl2Test);
    EXPECT_EQ(log.writes[0].value, 0x20);
    EXPECT_EQ(log.writes[1].sample, 11u);
    EXPECT_EQ(log.writes[1].reg, Opl2KeyBlock);
    EXPECT_EQ(log.writes[1].value, 0x32);
    EXPECT_EQ(log.totalSamples, 15u);
    ASSERT_FALSE(log.comments.empty());
    EXPECT_EQ(log.comments[0], " test run");
}

TEST(OplLog, RefusesMalformedLogs) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"0 01 20\n", "no end line"},          {"0 01 2\n5 end\n", "one hex digit"},
        {"0 1G 20\n5 end\n", "not hex"},       {"4 01 20\n2 02 00\n5 end\n", "index goes back"},
        {"0 01 20 7\n5 end\n", "extra field"}, {"0 01 20\n5 end\n6 02 00\n", "write after the end"},
        {"x 01 20\n5 end\n", "bad index"},
    };
    for (const auto& c : cases) {
        OplLog log;
        std::string error;
        EXPECT_FALSE(ParseOplLog(c.text, log, error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
    }
    OplLog log;
    std::string error;
    ASSERT_TRUE(ParseOplLog("# a comment\r\n0 01 20\r\n3 B0 32\r\n9 end\r\n", log, error)) << error;
    EXPECT_EQ(log.writes.size(), 2u);
    EXPECT_EQ(log.totalSamples, 9u);
}

// The streaming writer patches the sizes at the end; the reader gets the samples back.
TEST(WavFile, WriteAndReadBack) {
    const std::string dir = FreshTestDir("opl2_wav");
    std::vector<std::int16_t> samples(10000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = Narrow<std::int16_t>(Narrow<int>(i * 37 % 65536) - 32768);
    }
    WavWriter w;
    ASSERT_TRUE(OpenWavWriter(w, dir + "/out.wav", Opl2WavRateHz));
    WriteWavSamples(w, samples.data(), 3000);
    WriteWavSamples(w, samples.data() + 3000, samples.size() - 3000);
    ASSERT_TRUE(CloseWavWriter(w));

    const std::string bytes = ReadFileBytes(dir + "/out.wav");
    ASSERT_EQ(bytes.size(), 44 + 2 * samples.size());
    WavData wav;
    std::string error;
    ASSERT_TRUE(ParseWav(bytes, wav, error)) << error;
    EXPECT_EQ(wav.rateHz, Opl2WavRateHz);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.samples, samples);
    EXPECT_FALSE(ParseWav(bytes.substr(0, 30), wav, error));
}

// The tool renders a log to a WAV that holds exactly what the chip gives for it.
TEST(OplRenderTool, RendersALog) {
    const std::string dir = FreshTestDir("opl2_render_tool");
    WriteFileBytes(dir + "/tune.log", ReadGzip(DataDir + "fm_fb4.log.gz"));
    const std::string command = std::string(VORNIX_TOOL_PATH) + " opl-render '" + dir +
                                "/tune.log' '" + dir + "/tune.wav' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    WavData wav;
    std::string error;
    ASSERT_TRUE(ParseWav(ReadFileBytes(dir + "/tune.wav"), wav, error)) << error;
    const Reference r = RenderReference("fm_fb4");
    EXPECT_EQ(wav.rateHz, Opl2WavRateHz);
    EXPECT_EQ(wav.samples, r.out);

    const std::string bad = std::string(VORNIX_TOOL_PATH) + " opl-render '" + dir +
                            "/missing.log' '" + dir + "/x.wav' 2> /dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

} // namespace
