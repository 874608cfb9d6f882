// The window host's sound path in multiples of real time ("x_real_time"; one core's share of
// the sound card's pace is its inverse). Resample: the resampler alone, chip stream to the
// device rate. Feed: what one device request costs in all, in 512-frame requests of 16-bit
// stereo at 48 kHz: the sound timeline (timer and chip, nine FM voices held) through
// RenderSound, the resampler and the format conversion.
#include "host/resampler.h"
#include "host/sdl_audio.h"
#include "platform/narrow.h"
#include "platform/opl2_port.h"
#include "platform/timer.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <memory>
#include <random>
#include <vector>

namespace {

void ReportRealTime(benchmark::State& state, double secondsPerIteration) {
    state.counters["x_real_time"] = benchmark::Counter(
        secondsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Resample(benchmark::State& state) {
    const auto rateHz = Narrow<std::uint32_t>(state.range(0));
    Resampler r;
    InitResampler(r, Opl2MasterClockHz, Opl2ClocksPerSample, rateHz);
    std::mt19937 random(1);
    std::vector<std::int16_t> in(ResamplerInputFor(r, rateHz) + 4);
    for (auto& s : in) {
        s = std::bit_cast<std::int16_t>(Wrap16(random())); // any 16-bit sample
    }
    std::vector<float> out(rateHz);
    for (auto _ : state) {
        // One second of output, in device-sized blocks.
        std::size_t done = 0;
        while (done < rateHz) {
            const std::size_t n = std::min<std::size_t>(512, rateHz - done);
            Resample(r, in.data(), out.data() + done, n);
            done += n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    ReportRealTime(state, 1.0);
}
BENCHMARK(Resample)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

void HoldNineVoices(Pc& pc) {
    const auto write = [&pc](int reg, int value) {
        OutPort(pc, Opl2IndexPort, Narrow<std::uint8_t>(reg));
        OutPort(pc, Opl2DataPort, Narrow<std::uint8_t>(value));
    };
    write(Opl2Test, Opl2WaveSelectEnable);
    write(Opl2DepthRhythm, Opl2TremoloDepth | Opl2VibratoDepth);
    constexpr int FNumbers[Opl2Channels] = {0x157, 0x16B, 0x181, 0x198, 0x1B0,
                                            0x1CA, 0x1E5, 0x202, 0x220};
    for (int ch = 0; ch < Opl2Channels; ++ch) {
        const int m = Opl2ModulatorOffset(ch);
        const int c = Opl2CarrierOffset(ch);
        write(Opl2OperatorFlags + m, 0x61);
        write(Opl2OperatorFlags + c, 0xA1);
        write(Opl2Levels + m, 0x18);
        write(Opl2Levels + c, 0x04);
        write(Opl2AttackDecay + m, 0xF2);
        write(Opl2AttackDecay + c, 0xF3);
        write(Opl2SustainRelease + m, 0x24);
        write(Opl2SustainRelease + c, 0x25);
        write(Opl2Waveform + m, ch & Opl2WaveformMask);
        write(Opl2Connection + ch, 0x0A);
        write(Opl2FNumberLow + ch, FNumbers[ch] & 0xFF);
        write(Opl2KeyBlock + ch, Opl2KeyOn | (4 << Opl2BlockShift) | (FNumbers[ch] >> 8));
    }
}

void Feed(benchmark::State& state) {
    auto pc = std::make_unique<Pc>();
    Opl2Port chip;
    pc->opl = &chip;
    HoldNineVoices(*pc);
    constexpr std::uint32_t RateHz = 48000;
    constexpr std::size_t BlockFrames = 512;
    AudioFeed feed;
    InitAudioFeed(feed, &*pc, RateHz, DeviceSampleFormat{2, false, true, false, 2}, BlockFrames);
    std::vector<std::uint8_t> stream(BlockFrames * 4);
    for (auto _ : state) {
        FeedAudio(feed, stream.data(), stream.size());
        benchmark::DoNotOptimize(stream.data());
    }
    ReportRealTime(state, static_cast<double>(BlockFrames) / RateHz);
}
BENCHMARK(Feed)->Unit(benchmark::kMicrosecond);

} // namespace
