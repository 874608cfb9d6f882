// The music renderer's speed on the bundled module: the player on its timer interrupt and the
// emulated chip behind the bus, as `vornix music-render` runs them, in seconds of music per
// second of one core ("x_real_time"). PlayerOnly is the player with nothing on the bus, the
// sequencer's and timer's own share.
#include "music/music_module.h"
#include "music/music_player.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/timer.h"
#include "vornix/module_render.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> BundledModule() {
    std::ifstream in(std::string(VORNIX_SOURCE_DIR) + "/issue/vx1_mmsx.dat", std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

constexpr double MusicSeconds = 30.0;

void ReportRealTime(benchmark::State& state) {
    state.counters["x_real_time"] = benchmark::Counter(
        MusicSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void RenderBundledModule(benchmark::State& state) {
    const std::vector<std::uint8_t> module = BundledModule();
    const auto samples = static_cast<std::uint64_t>(MusicSeconds * Opl2SampleRateHz);
    std::string error;
    std::int64_t checksum = 0;
    for (auto _ : state) {
        if (!RenderModule(
                module, samples,
                [&](const std::int16_t* s, std::size_t n) { checksum += s[n / 2]; }, nullptr,
                error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    benchmark::DoNotOptimize(checksum);
    ReportRealTime(state);
}
BENCHMARK(RenderBundledModule)->Unit(benchmark::kMillisecond);

void PlayerOnly(benchmark::State& state) {
    std::vector<std::uint8_t> module = BundledModule();
    const auto samples = static_cast<std::size_t>(MusicSeconds * Opl2SampleRateHz);
    for (auto _ : state) {
        auto pc = std::make_unique<Pc>();
        MusicPlayer player;
        auto block = std::make_unique<PlayerState>();
        PlayerStart(*pc, player, MusicModule{module.data(), module.size()}, block.get());
        player.chipPresent = true; // play through an empty bus
        RenderSound(*pc, nullptr, samples);
        PlayerStop(*pc, player);
        benchmark::DoNotOptimize(block->position);
    }
    ReportRealTime(state);
}
BENCHMARK(PlayerOnly)->Unit(benchmark::kMillisecond);

} // namespace
