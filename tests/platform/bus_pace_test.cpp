// Writes that share a time step, against the die-level model's renders of burst logs: a note
// set up and keyed at one index, and a tune gathered into 1 ms steps. Each is read in every
// form that holds its times exactly (the register log; DRO 2.0 and 0.1; a VGM) and rendered
// at the bus pace; every sample equals the reference. (The chip test compares the same logs
// as register logs too, with the rest of the folder.)
#include "platform/dro_file.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/vgm_file.h"
#include "platform/wav_file.h"
#include "vornix/opl_timeline.h"

#include "support/chip_render.h"
#include "support/gzip_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string DataDir = std::string(VORNIX_SOURCE_DIR) + "/tests/platform/data/opl2/";
using Bytes = std::vector<std::uint8_t>;

// The reference render lags our output by one sample (the chip test's latency, on sine).
constexpr std::size_t ReferenceLag = 1;

std::string ReadGzip(const std::string& path) {
    std::string out;
    EXPECT_TRUE(ReadGzipFile(path, out)) << path;
    return out;
}

void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(LowByte(v));
    b.push_back(HighByte(v));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The millisecond of each write (its index is that millisecond's chip sample, exactly).
std::vector<std::uint32_t> WriteMs(const OplLog& log) {
    std::vector<std::uint32_t> ms;
    for (const OplLogWrite& w : log.writes) {
        const auto m = Narrow<std::uint32_t>((w.sample * 72'000 + 3'579'545 / 2) / 3'579'545);
        EXPECT_EQ(ChipSampleAtMs(m), w.sample) << "index " << w.sample << " is no whole ms";
        ms.push_back(m);
    }
    return ms;
}

std::uint32_t TotalMs(const OplLog& log) {
    return Narrow<std::uint32_t>((log.totalSamples * 72'000 + 3'579'545 / 2) / 3'579'545);
}

// DRO 2.0: the log's registers as the codemap, then 0 and 1 as no code: the delay codes.
Bytes BuildDro20(const OplLog& log) {
    std::map<std::uint8_t, std::uint8_t> codes;
    Bytes codemap;
    for (const OplLogWrite& w : log.writes) {
        if (codes.emplace(w.reg, Narrow<std::uint8_t>(codemap.size())).second) {
            codemap.push_back(w.reg);
        }
    }
    const auto shortDelay = Narrow<std::uint8_t>(codemap.size());
    const auto longDelay = Narrow<std::uint8_t>(codemap.size() + 1);
    Bytes pairs;
    std::uint32_t now = 0;
    const auto wait = [&pairs, &now, shortDelay, longDelay](std::uint32_t until) {
        while (until - now >= 256) {
            const std::uint32_t n = std::min<std::uint32_t>((until - now) / 256, 256);
            pairs.insert(pairs.end(), {longDelay, Narrow<std::uint8_t>(n - 1)});
            now += n * 256;
        }
        if (until > now) {
            pairs.insert(pairs.end(), {shortDelay, Narrow<std::uint8_t>(until - now - 1)});
            now = until;
        }
    };
    const std::vector<std::uint32_t> ms = WriteMs(log);
    for (std::size_t i = 0; i < log.writes.size(); ++i) {
        wait(ms[i]);
        pairs.insert(pairs.end(), {codes[log.writes[i].reg], log.writes[i].value});
    }
    Bytes b = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
    Put16(b, 2);
    Put16(b, 0);
    Put32(b, Narrow<std::uint32_t>(pairs.size() / 2));
    Put32(b, TotalMs(log)); // the song runs on past its last write
    b.insert(b.end(), {DroOpl2, 0, 0, shortDelay, longDelay, Narrow<std::uint8_t>(codemap.size())});
    b.insert(b.end(), codemap.begin(), codemap.end());
    b.insert(b.end(), pairs.begin(), pairs.end());
    return b;
}

// DRO 0.1: registers 00h-04h through the escape, delays of one and two bytes.
Bytes BuildDro01(const OplLog& log) {
    Bytes data;
    std::uint32_t now = 0;
    const std::vector<std::uint32_t> ms = WriteMs(log);
    for (std::size_t i = 0; i < log.writes.size(); ++i) {
        if (ms[i] > now) {
            const std::uint32_t n = ms[i] - now - 1;
            if (n < 256) {
                data.insert(data.end(), {Dro01ShortDelay, Narrow<std::uint8_t>(n)});
            } else {
                data.insert(data.end(), {Dro01LongDelay, LowByte(n), HighByte(n)});
            }
            now = ms[i];
        }
        if (log.writes[i].reg <= Dro01Escape) {
            data.push_back(Dro01Escape);
        }
        data.insert(data.end(), {log.writes[i].reg, log.writes[i].value});
    }
    Bytes b = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
    Put16(b, 0);
    Put16(b, 1);
    Put32(b, TotalMs(log));
    Put32(b, Narrow<std::uint32_t>(data.size()));
    Put32(b, Dro01Opl2);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes BuildVgm(const OplLog& log, const std::filesystem::path& path) {
    VgmWriter writer;
    EXPECT_TRUE(OpenVgmWriter(writer, path.string(), Gd3Tag{}));
    for (const OplLogWrite& w : log.writes) {
        WriteVgm(writer, w.sample, w.reg, w.value);
    }
    EXPECT_TRUE(CloseVgmWriter(writer, log.totalSamples));
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes LogText(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(BusPace, BurstsRenderAsTheModelPlaysThemInEveryForm) {
    const std::filesystem::path vgmPath =
        std::filesystem::path(testing::TempDir()) / "bus_pace_test.vgm";
    enum class Form { Log, Dro20, Dro01, Vgm };
    const struct {
        const char* name;
        Form form;
    } cases[] = {
        {"burst_note", Form::Log},       {"burst_note", Form::Dro20},
        {"burst_note", Form::Dro01},     {"burst_note", Form::Vgm},
        {"burst_tune_ms", Form::Log},    {"burst_tune_ms", Form::Dro20},
        {"burst_tune_ms", Form::Dro01},  {"burst_tune_vgm", Form::Log},
        {"burst_tune_vgm", Form::Vgm},   {"burst_drums_ms", Form::Log},
        {"burst_drums_ms", Form::Dro20}, {"burst_drums_ms", Form::Dro01},
        {"burst_drums_vgm", Form::Log},  {"burst_drums_vgm", Form::Vgm},
    };
    for (const auto& c : cases) {
        const std::string text = ReadGzip(DataDir + c.name + ".log.gz");
        OplLog log;
        std::string error;
        ASSERT_TRUE(ParseOplLog(text, log, error)) << c.name << ": " << error;
        WavData wav;
        ASSERT_TRUE(ParseWav(ReadGzip(DataDir + c.name + ".wav.gz"), wav, error)) << error;
        const Bytes bytes = c.form == Form::Log     ? LogText(text)
                            : c.form == Form::Dro20 ? BuildDro20(log)
                            : c.form == Form::Dro01 ? BuildDro01(log)
                                                    : BuildVgm(log, vgmPath);
        OplTimeline t;
        ASSERT_TRUE(ParseOplTimeline(bytes, 1, t, error)) << c.name << ": " << error;
        // The form holds the log's times exactly.
        ASSERT_EQ(t.log.writes.size(), log.writes.size()) << c.name;
        for (std::size_t i = 0; i < log.writes.size(); ++i) {
            ASSERT_EQ(t.log.writes[i].sample, log.writes[i].sample) << c.name << " write " << i;
        }
        const std::vector<std::int16_t> out = RenderFromReset(t.log);
        ASSERT_GE(out.size() + ReferenceLag, wav.samples.size()) << c.name;
        std::size_t differ = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i + ReferenceLag < wav.samples.size(); ++i) {
            if (out[i] != wav.samples[i + ReferenceLag] && differ++ == 0) {
                first = i;
            }
        }
        EXPECT_EQ(differ, 0u) << c.name << " as form " << static_cast<int>(c.form)
                              << ": first at sample " << first;
    }
    std::filesystem::remove(vgmPath);
}

// A write made while the bus is busy starts when it is free, 120 master clocks on; where its
// data write lands in a sample period decides the sample, by the part of the chip it writes to.
TEST(BusPace, EachWriteTakesTheBusFor120Clocks) {
    const struct {
        const char* what;
        std::vector<OplLogWrite> writes;
        std::vector<std::uint64_t> samples;
    } cases[] = {
        {"one write a sample apart: each waits for the last",
         {{10, 0x01, 0}, {11, 0x01, 0}, {12, 0x01, 0}},
         {10, 12, 13}},
        {"a channel 0 key-on landing early in its period: the sample before",
         {{10, 0x01, 0}, {10, 0xB0, 0x20}},
         {10, 11}},
        {"a channel 7 key-on landing late in its period: the sample after",
         {{10, 0x01, 0}, {10, 0x01, 0}, {10, 0xB7, 0x20}},
         {10, 12, 14}},
        {"slot 15h takes its registers with the first third",
         {{10, 0x01, 0}, {10, 0x55, 0x20}},
         {10, 11}},
        {"slot 0Dh with the last: no shift",
         {{10, 0x01, 0}, {10, 0x4D, 0x20}, {10, 0x4D, 0x20}},
         {10, 12, 13}},
        {"index 0: five clocks into the first period", {{0, 0x01, 0}, {0, 0x01, 0}}, {0, 2}},
    };
    for (const auto& c : cases) {
        OplBusPace bus;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            EXPECT_EQ(PaceOplWrite(bus, c.writes[i].sample, c.writes[i].reg), c.samples[i])
                << c.what << ", write " << i;
        }
    }
}

} // namespace
