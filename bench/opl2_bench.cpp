// The OPL2 emulation's speed: seconds of music rendered per second of one core
// ("x_real_time"). MixTune renders the reference's mixed tune (nine channels, FM and additive
// voices, tremolo, arpeggios, level swells); NineChannelChord holds nine FM voices with
// feedback, vibrato and tremolo keyed the whole time.
#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "support/gzip_file.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

OplLog LoadMixTune() {
    const std::string path =
        std::string(VORNIX_SOURCE_DIR) + "/tests/platform/data/opl2/mix_tune_seed1.log.gz";
    std::string text;
    ReadGzipFile(path, text);
    OplLog log;
    std::string error;
    ParseOplLog(text, log, error);
    return log;
}

void ReportRealTime(benchmark::State& state, std::size_t samplesPerIteration) {
    const double seconds = static_cast<double>(samplesPerIteration) / Opl2SampleRateHz;
    state.counters["x_real_time"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void MixTune(benchmark::State& state) {
    const OplLog log = LoadMixTune();
    if (log.totalSamples == 0) {
        state.SkipWithError("mix_tune_seed1 log not found");
        return;
    }
    std::vector<std::int16_t> out;
    for (auto _ : state) {
        Opl2 chip;
        ResetOpl2(chip);
        RenderOplLog(chip, log, out);
        benchmark::DoNotOptimize(out.data());
    }
    ReportRealTime(state, log.totalSamples);
}
BENCHMARK(MixTune)->Unit(benchmark::kMillisecond);

void NineChannelChord(benchmark::State& state) {
    Opl2 chip;
    ResetOpl2(chip);
    WriteOpl2Register(chip, 0x01, 0x20);
    WriteOpl2Register(chip, 0xBD, 0xC0);
    constexpr int Mods[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
    constexpr int FNumbers[9] = {0x157, 0x16B, 0x181, 0x198, 0x1B0, 0x1CA, 0x1E5, 0x202, 0x220};
    for (int ch = 0; ch < 9; ++ch) {
        const int m = Mods[ch];
        const int c = m + 3;
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0x20 + m), 0x61); // VIB, EGT, x1
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0x20 + c), 0xA1); // AM, EGT, x1
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0x40 + m), 0x18);
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0x40 + c), 0x04);
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0x60 + m), 0xF2);
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0x60 + c), 0xF3);
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0x80 + m), 0x24);
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0x80 + c), 0x25);
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0xE0 + m),
                          static_cast<std::uint8_t>(ch & 3));
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0xC0 + ch), 0x0A); // FM, feedback 5
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0xA0 + ch), FNumbers[ch] & 0xFF);
        WriteOpl2Register(chip, static_cast<std::uint8_t>(0xB0 + ch),
                          static_cast<std::uint8_t>(0x20 | (4 << 2) | (FNumbers[ch] >> 8)));
    }
    constexpr std::size_t Block = 49716; // one second
    std::vector<std::int16_t> out(Block);
    for (auto _ : state) {
        RenderOpl2(chip, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    ReportRealTime(state, Block);
}
BENCHMARK(NineChannelChord)->Unit(benchmark::kMillisecond);

} // namespace
