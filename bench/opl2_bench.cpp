// The OPL2 emulation's speed: seconds of music rendered per second of one core
// ("x_real_time"). Opl2MixTune renders the reference's mixed tune (nine channels, FM and additive
// voices, tremolo, arpeggios, level swells); Opl2NineChannelChord holds nine FM voices with
// feedback, vibrato and tremolo keyed the whole time; Opl2StressLog renders a minute of the
// stress log (nine channels rewritten, keyed and released all the time, chip_workloads.h),
// Opl2StressLogBySample the same a sample at a time, as the PC's bus renders.
#include "chip_workloads.h"
#include "platform/narrow.h"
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
    state.SetItemsProcessed(Narrow<std::int64_t>(samplesPerIteration) * state.iterations());
}

// Renders a whole log from the chip's reset in runs between its writes, as the tools do.
void RenderLogFromReset(benchmark::State& state, const OplLog& log) {
    std::vector<std::int16_t> out;
    for (auto _ : state) {
        Opl2 chip;
        ResetOpl2(chip);
        RenderOplLog(chip, log, out);
        benchmark::DoNotOptimize(out.data());
    }
    ReportRealTime(state, log.totalSamples);
}

void Opl2MixTune(benchmark::State& state) {
    const OplLog log = LoadMixTune();
    if (log.totalSamples == 0) {
        state.SkipWithError("mix_tune_seed1 log not found");
        return;
    }
    RenderLogFromReset(state, log);
}
BENCHMARK(Opl2MixTune)->Unit(benchmark::kMillisecond);

void Opl2NineChannelChord(benchmark::State& state) {
    Opl2 chip;
    KeyNineChannelChord(chip);
    constexpr std::size_t Block = Opl2WavRateHz; // one second
    std::vector<std::int16_t> out(Block);
    for (auto _ : state) {
        RenderOpl2(chip, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    ReportRealTime(state, Block);
}
BENCHMARK(Opl2NineChannelChord)->Unit(benchmark::kMillisecond);

void Opl2StressLog(benchmark::State& state) {
    RenderLogFromReset(state, MakeStressLog(StressLogSeed, StressLogSeconds));
}
BENCHMARK(Opl2StressLog)->Unit(benchmark::kMillisecond);

// The same log a sample at a time, as the PC's bus asks for it.
void Opl2StressLogBySample(benchmark::State& state) {
    const OplLog log = MakeStressLog(StressLogSeed, StressLogSeconds);
    std::vector<std::int16_t> out(log.totalSamples);
    for (auto _ : state) {
        Opl2 chip;
        ResetOpl2(chip);
        std::size_t next = 0;
        for (std::uint64_t i = 0; i < log.totalSamples; ++i) {
            for (; next < log.writes.size() && log.writes[next].sample <= i; ++next) {
                WriteOpl2Register(chip, log.writes[next].reg, log.writes[next].value);
            }
            out[i] = Opl2NextSample(chip);
        }
        benchmark::DoNotOptimize(out.data());
    }
    ReportRealTime(state, log.totalSamples);
}
BENCHMARK(Opl2StressLogBySample)->Unit(benchmark::kMillisecond);

} // namespace
