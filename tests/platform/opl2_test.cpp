// The OPL2 emulation measured against the reference renders of a logic-level model of the
// YM3812, and its bus, timers, log and WAV files.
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
#include <map>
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
    for (long i = 0; i < static_cast<long>(out.size()); ++i) {
        const long j = i + lag;
        if (j < 0 || j >= static_cast<long>(ref.size())) {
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
        for (long i = 0; i < static_cast<long>(out.size()); ++i) {
            const long j = i + lag;
            if (j < 0 || j >= static_cast<long>(ref.size())) {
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

// The share of samples equal to the reference each log must reach. Raised as the emulation
// improves, never lowered.
const std::map<std::string, double> Floors = {
    {"additive_fb3", 100.0},
    {"attack_fast", 100.0},
    {"attack_slow", 100.0},
    {"block_0_7_f001", 100.0},
    {"block_0_7_f244", 100.0},
    {"block_0_7_f3ff", 100.0},
    {"chan_all9", 100.0},
    {"decay_sustain", 100.0},
    {"egt_sustain_vs_perc", 100.0},
    {"fm_fb0", 100.0},
    {"fm_fb4", 100.0},
    {"fm_fb7", 100.0},
    {"freq_rewrite_held", 100.0},
    {"keyoff_in_attack", 100.0},
    {"keyoff_in_decay", 100.0},
    {"keyon_in_release", 100.0},
    {"ksl_high", 100.0},
    {"ksr_high_block", 100.0},
    {"mix_tune_seed1", 100.0},
    {"mix_tune_seed2", 100.0},
    {"mult_car_0_15", 100.0},
    {"mult_mod_0_15", 100.0},
    {"nts_ksr", 100.0},
    {"release_rates", 100.0},
    {"sine", 100.0},
    {"slot_onsets", 100.0},
    {"slots_all18", 100.0},
    {"tl_steps", 100.0},
    {"trem_depth0", 100.0},
    {"trem_depth1", 100.0},
    {"unused_regs", 100.0},
    {"vib_depth0", 100.0},
    {"vib_depth1", 100.0},
    {"wave0_mod", 100.0},
    {"wave1_car", 100.0},
    {"wave1_mod", 100.0},
    {"wave2_car", 100.0},
    {"wave2_mod", 100.0},
    {"wave3_car", 100.0},
    {"wave3_mod", 100.0},
    {"wse_off_selected", 100.0},
    {"wse_off_writes", 100.0},
};

std::vector<std::string> ReferenceNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(DataDir)) {
        const std::string file = entry.path().filename().string();
        const std::string suffix = ".log.gz";
        if (file.size() > suffix.size() && file.ends_with(suffix)) {
            names.push_back(file.substr(0, file.size() - suffix.size()));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Opl2Reference, EveryLogReachesItsFloor) {
    const std::vector<std::string> names = ReferenceNames();
    ASSERT_EQ(names.size(), Floors.size()) << "every reference log needs a floor and a file";

    const Reference sine = RenderReference("sine");
    const int latency = MeasureLatency(sine.out, sine.ref);
    std::printf("latency L = %d (measured on sine)\n", latency);
    std::printf("%-20s %9s %6s %9s | %8s %9s\n", "log", "equal", "max|d|", "error", "best lag",
                "equal");
    for (const std::string& name : names) {
        const auto floor = Floors.find(name);
        ASSERT_NE(floor, Floors.end()) << name << " has no floor";
        const Reference r = RenderReference(name);
        const Match m = Compare(r.out, r.ref, latency);
        int bestLag = latency;
        Match best = m;
        for (int lag = latency - 2; lag <= latency + 2; ++lag) {
            const Match t = Compare(r.out, r.ref, lag);
            if (t.equalPercent > best.equalPercent) {
                best = t;
                bestLag = lag;
            }
        }
        std::printf("%-20s %8.4f%% %6d %6.1f dB | %8d %8.4f%%\n", name.c_str(), m.equalPercent,
                    m.maxDiff, m.errorDb, bestLag, best.equalPercent);
        EXPECT_GE(m.equalPercent, floor->second) << name;
    }
}

// The ROMs as derived with constexpr arithmetic, against the library's functions.
TEST(Opl2Tables, RomsFollowTheirFormulas) {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 256; ++i) {
        const double logSin = -std::log2(std::sin((i + 0.5) * pi / 512.0)) * 256.0;
        EXPECT_EQ(Opl2LogSinTable()[i], static_cast<int>(std::lround(logSin))) << i;
        const double exp = 1024.0 * std::exp2(i / 256.0);
        EXPECT_EQ(Opl2ExpTable()[i], static_cast<int>(std::lround(exp)) - 1024) << i;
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
    WriteOpl2Register(chip, 0x04, 0x60);
    WriteOpl2Register(chip, 0x04, 0x80);
    EXPECT_EQ(ReadOpl2Status(chip) & 0xE0, 0x00);
    WriteOpl2Register(chip, 0x02, 0xFF);
    WriteOpl2Register(chip, 0x04, 0x21);
    EXPECT_EQ(ReadOpl2Status(chip) & 0xE0, 0x00);
    RunSamples(chip, 4);
    EXPECT_EQ(ReadOpl2Status(chip) & 0xE0, 0xC0);
    WriteOpl2Register(chip, 0x04, 0x60);
    WriteOpl2Register(chip, 0x04, 0x80);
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
        {"timer 1, two counts of 4 samples", 0x02, 0xFE, 0x01, 4, 8, 0xC0},
        {"timer 2, one count of 16 samples", 0x03, 0xFF, 0x02, 0, 16, 0xA0},
        {"timer 2, two counts", 0x03, 0xFE, 0x02, 16, 32, 0xA0},
        {"timer 1 masked: no flag", 0x02, 0xFF, 0x41, 64, 64, 0x00},
        {"timer 2 masked, timer 1 stopped", 0x03, 0xFF, 0x22, 64, 64, 0x00},
    };
    for (const Case& c : cases) {
        Opl2 chip;
        ResetOpl2(chip);
        WriteOpl2Register(chip, c.presetReg, c.preset);
        WriteOpl2Register(chip, 0x04, c.control);
        RunSamples(chip, c.notBefore);
        EXPECT_EQ(ReadOpl2Status(chip), 0x00) << c.what;
        RunSamples(chip, c.by - c.notBefore);
        EXPECT_EQ(ReadOpl2Status(chip), c.status) << c.what;
    }
    // A running timer reloads its preset on overflow: timer 1 at FEh overflows every 8
    // samples, so after a reset of the flags it is back within 8.
    Opl2 chip;
    ResetOpl2(chip);
    WriteOpl2Register(chip, 0x02, 0xFE);
    WriteOpl2Register(chip, 0x04, 0x01);
    RunSamples(chip, 100);
    WriteOpl2Register(chip, 0x04, 0x80);
    EXPECT_EQ(ReadOpl2Status(chip), 0x00);
    RunSamples(chip, 8);
    EXPECT_EQ(ReadOpl2Status(chip), 0xC0);
}

// A burst of writes within one sample (a whole register reset, say) takes effect in the
// order it was made, however many of them reach their slots only after the sample.
TEST(Opl2Writes, BurstKeepsItsOrder) {
    Opl2 chip;
    ResetOpl2(chip);
    for (int i = 0; i < 1000; ++i) {
        WriteOpl2Register(chip, 0x43, static_cast<std::uint8_t>(i & 0x3F)); // carrier 0 TL
        WriteOpl2Register(chip, 0xB0, static_cast<std::uint8_t>(i & 0x20)); // key on/off
    }
    WriteOpl2Register(chip, 0x43, 0x15);
    Opl2NextSample(chip);
    EXPECT_EQ(chip.slots[3].tl, 0x15);
    EXPECT_TRUE(chip.slots[0].key); // the last B0h write (i = 999) had the key bit set
    EXPECT_TRUE(chip.slots[3].key);
}

// On the PC's bus: without a chip port 388h floats high, so the probe finds nothing; with the
// chip, the probe works over the ports with the chip clocked by the sound timeline.
TEST(Opl2Bus, NoChipReadsFFh) {
    Pc pc;
    EXPECT_EQ(InPort(pc, 0x388), 0xFF);
    OutPort(pc, 0x388, 0x04); // goes nowhere
    OutPort(pc, 0x389, 0x21);
    EXPECT_EQ(InPort(pc, 0x388), 0xFF);
}

TEST(Opl2Bus, ProbeThroughThePorts) {
    Pc pc;
    Opl2Port chip;
    pc.opl = &chip;
    const auto write = [&pc](std::uint8_t reg, std::uint8_t value) {
        OutPort(pc, 0x388, reg);
        OutPort(pc, 0x389, value);
    };
    write(0x04, 0x60);
    write(0x04, 0x80);
    RenderSound(pc, nullptr, 2); // the writes reach the chip over the bus
    EXPECT_EQ(InPort(pc, 0x388) & 0xE0, 0x00);
    write(0x02, 0xFF);
    write(0x04, 0x21);
    EXPECT_EQ(InPort(pc, 0x388) & 0xE0, 0x00);
    RenderSound(pc, nullptr, 8);
    EXPECT_EQ(InPort(pc, 0x388) & 0xE0, 0xC0);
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
    OutPort(pc, 0x388, 0x01);
    OutPort(pc, 0x389, 0x20);
    RenderSound(pc, nullptr, 10);
    OutPort(pc, 0x388, 0xB0);
    OutPort(pc, 0x389, 0x32);
    RenderSound(pc, nullptr, 5);
    ASSERT_TRUE(CloseOplLogWriter(writer, pc.soundSamples));

    OplLog log;
    std::string error;
    ASSERT_TRUE(LoadOplLog(dir + "/run.log", log, error)) << error;
    ASSERT_EQ(log.writes.size(), 2u);
    EXPECT_EQ(log.writes[0].sample, 1u);
    EXPECT_EQ(log.writes[0].reg, 0x01);
    EXPECT_EQ(log.writes[0].value, 0x20);
    EXPECT_EQ(log.writes[1].sample, 11u);
    EXPECT_EQ(log.writes[1].reg, 0xB0);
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
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i * 37 % 65536) - 32768);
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
    EXPECT_EQ(wav.rateHz, 49716u);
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
    EXPECT_EQ(wav.rateHz, 49716u);
    EXPECT_EQ(wav.samples, r.out);

    const std::string bad = std::string(VORNIX_TOOL_PATH) + " opl-render '" + dir +
                            "/missing.log' '" + dir + "/x.wav' 2> /dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

} // namespace
