#include "host/resampler.h"
#include "platform/narrow.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double ChipRateHz =
    static_cast<double>(Opl2MasterClockHz) / static_cast<double>(Opl2ClocksPerSample);

void InitFromChip(Resampler& r, std::uint32_t outRateHz) {
    InitResampler(r, Opl2MasterClockHz, Opl2ClocksPerSample, outRateHz);
}

std::vector<std::int16_t> Sine(double hz, double amplitude, std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        samples[n] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * n / ChipRateHz)));
    }
    return samples;
}

double Db(double ratio) {
    return 20 * std::log10(ratio);
}

struct ToneCase {
    std::uint32_t outRateHz;
    double toneHz;
    bool passes; // in the pass band; otherwise above the output's Nyquist frequency
};

// A tone in the pass band comes out at its frequency and level, delayed by the reported
// delay; whatever else is in the output (images, aliases of them, noise) is measured as the
// difference from that ideal tone. A tone the output cannot carry must be gone. The 1 kHz
// tone's image at 48.7 kHz folds to 716 Hz at 48 kHz out, the 15 kHz tone's to 13.3 kHz.
TEST(Resampler, TonesComeThroughCleanAndWhatCannotBeCarriedIsRemoved) {
    const ToneCase cases[] = {
        {48000, 1000, true},   {48000, 15000, true},  {48000, 19000, true},  {44100, 1000, true},
        {44100, 15000, true},  {96000, 1000, true},   {22050, 1000, true},   {48000, 24500, false},
        {44100, 22800, false}, {44100, 24000, false}, {22050, 12000, false}, {96000, 19000, true},
    };
    constexpr double Amplitude = 16000;
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.toneHz << " Hz to " << c.outRateHz << " Hz");
        Resampler r;
        InitFromChip(r, c.outRateHz);
        const std::size_t frames = c.outRateHz / 2;
        const std::vector<std::int16_t> in =
            Sine(c.toneHz, Amplitude, ResamplerInputFor(r, frames));
        std::vector<float> out(frames);
        Resample(r, in.data(), out.data(), frames);

        const double delay = ResamplerDelaySeconds(r);
        const std::size_t settled = Narrow<std::size_t>(r.taps) * 2;
        double error = 0;
        double power = 0;
        double inPhase = 0;
        double quadrature = 0;
        for (std::size_t j = settled; j < frames; ++j) {
            const double t = static_cast<double>(j) / c.outRateHz - delay;
            const double angle = 2 * std::numbers::pi * c.toneHz * t;
            const double ideal = Amplitude / 32768 * std::sin(angle);
            const double y = out[j];
            error += (y - ideal) * (y - ideal);
            power += y * y;
            inPhase += y * std::sin(angle);
            quadrature += y * std::cos(angle);
        }
        const double n = static_cast<double>(frames - settled);
        const double toneRms = Amplitude / 32768 / std::sqrt(2.0);
        if (c.passes) {
            const double level = 2 * std::hypot(inPhase, quadrature) / n / (Amplitude / 32768);
            EXPECT_NEAR(Db(level), 0, 0.05);
            EXPECT_LT(Db(std::sqrt(error / n) / toneRms), -60);
        } else {
            EXPECT_LT(Db(std::sqrt(power / n) / toneRms), -60);
        }
    }
}

// However the output is asked for, in blocks of any size, the input taken is the exact
// ratio of the two rates, and the samples are the same.
TEST(Resampler, TheRatioIsExactAndBlocksDoNotMatter) {
    for (const std::uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(rate);
        Resampler whole;
        Resampler blocks;
        InitFromChip(whole, rate);
        InitFromChip(blocks, rate);
        const std::size_t frames = std::size_t{rate} * 20;
        const std::size_t needed = ResamplerInputFor(whole, frames);
        const std::uint64_t expected =
            (frames - 1) * Opl2MasterClockHz / (Opl2ClocksPerSample * rate) + 1;
        EXPECT_EQ(needed, expected);

        std::mt19937 random(7);
        std::vector<std::int16_t> in(needed);
        for (auto& s : in) {
            s = static_cast<std::int16_t>(random());
        }
        std::vector<float> one(frames);
        Resample(whole, in.data(), one.data(), frames);

        std::vector<float> many(frames);
        std::size_t done = 0;
        std::size_t taken = 0;
        while (done < frames) {
            const std::size_t n = std::min<std::size_t>(frames - done, random() % 1100);
            const std::size_t want = ResamplerInputFor(blocks, n);
            Resample(blocks, in.data() + taken, many.data() + done, n);
            taken += want;
            done += n;
        }
        EXPECT_EQ(taken, needed);
        EXPECT_EQ(many, one);
        // The next block starts where the exact count says.
        EXPECT_EQ(taken + ResamplerInputFor(blocks, 1),
                  frames * Opl2MasterClockHz / (Opl2ClocksPerSample * rate) + 1);
    }
}

} // namespace
