// The OPL2 emulation's speed: seconds of music rendered per second of one core
// ("x_real_time"). Opl2MixTune renders the reference's mixed tune (nine channels, FM and additive
// voices, tremolo, arpeggios, level swells); Opl2NineChannelChord holds nine FM voices with
// feedback, vibrato and tremolo keyed the whole time.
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
}

void Opl2MixTune(benchmark::State& state) {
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
BENCHMARK(Opl2MixTune)->Unit(benchmark::kMillisecond);

void Opl2NineChannelChord(benchmark::State& state) {
    Opl2 chip;
    ResetOpl2(chip);
    WriteOpl2Register(chip, Opl2Test, Opl2WaveSelectEnable);
    WriteOpl2Register(chip, Opl2DepthRhythm, Opl2TremoloDepth | Opl2VibratoDepth);
    constexpr int FNumbers[Opl2Channels] = {0x157, 0x16B, 0x181, 0x198, 0x1B0,
                                            0x1CA, 0x1E5, 0x202, 0x220};
    const auto reg = [](std::uint8_t group, int offset) {
        return Narrow<std::uint8_t>(group + offset);
    };
    for (int ch = 0; ch < Opl2Channels; ++ch) {
        const int m = Opl2ModulatorOffset(ch);
        const int c = Opl2CarrierOffset(ch);
        WriteOpl2Register(chip, reg(Opl2OperatorFlags, m), 0x61); // VIB, EGT, x1
        WriteOpl2Register(chip, reg(Opl2OperatorFlags, c), 0xA1); // AM, EGT, x1
        WriteOpl2Register(chip, reg(Opl2Levels, m), 0x18);
        WriteOpl2Register(chip, reg(Opl2Levels, c), 0x04);
        WriteOpl2Register(chip, reg(Opl2AttackDecay, m), 0xF2);
        WriteOpl2Register(chip, reg(Opl2AttackDecay, c), 0xF3);
        WriteOpl2Register(chip, reg(Opl2SustainRelease, m), 0x24);
        WriteOpl2Register(chip, reg(Opl2SustainRelease, c), 0x25);
        WriteOpl2Register(chip, reg(Opl2Waveform, m), Narrow<std::uint8_t>(ch & Opl2WaveformMask));
        WriteOpl2Register(chip, reg(Opl2Connection, ch), 0x0A); // FM, feedback 5
        WriteOpl2Register(chip, reg(Opl2FNumberLow, ch), LowByte(FNumbers[ch]));
        WriteOpl2Register(
            chip, reg(Opl2KeyBlock, ch),
            Narrow<std::uint8_t>(Opl2KeyOn | (4 << Opl2BlockShift) | (FNumbers[ch] >> 8)));
    }
    constexpr std::size_t Block = Opl2WavRateHz; // one second
    std::vector<std::int16_t> out(Block);
    for (auto _ : state) {
        RenderOpl2(chip, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    ReportRealTime(state, Block);
}
BENCHMARK(Opl2NineChannelChord)->Unit(benchmark::kMillisecond);

} // namespace
