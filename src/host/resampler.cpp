#include "host/resampler.h"

#include "platform/narrow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double StopbandAttenuationDb = 80;
constexpr int KernelPhases = 256;
// The pass band ends at 20 kHz, or at 85% of the lower Nyquist frequency when that is lower;
// the stop band begins at the lower Nyquist frequency.
constexpr double HighestPassbandHz = 20000;
constexpr double PassbandShare = 0.85;
constexpr int MaxTaps = 1024;
// The kernel's length is a whole number of this many taps (the dot products' lanes).
constexpr int DotLanes = 8;
static_assert(MaxTaps % DotLanes == 0);

// The modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x) {
    double sum = 1;
    double term = 1;
    const double q = x * x / 4;
    for (int k = 1; k < 64; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) {
            break;
        }
    }
    return sum;
}

double Sinc(double x) {
    if (x == 0) {
        return 1;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

} // namespace

void InitResampler(Resampler& r, std::uint64_t inRateNum, std::uint64_t inRateDen,
                   std::uint32_t outRateHz) {
    r.inRateNum = inRateNum;
    r.inRateDen = inRateDen;
    r.outRateHz = outRateHz;
    r.step = inRateNum;
    r.den = inRateDen * outRateHz;

    const double inRateHz = static_cast<double>(inRateNum) / static_cast<double>(inRateDen);
    const double lowerNyquistHz = std::min(inRateHz, static_cast<double>(outRateHz)) / 2;
    r.stopbandHz = lowerNyquistHz;
    r.passbandHz = std::min(HighestPassbandHz, PassbandShare * lowerNyquistHz);

    // Kaiser's estimates of the window's shape and length for the wanted attenuation over
    // the transition band (in radians per input sample).
    const double transition = 2 * std::numbers::pi * (r.stopbandHz - r.passbandHz) / inRateHz;
    const double beta = 0.1102 * (StopbandAttenuationDb - 8.7);
    const int length =
        static_cast<int>(std::ceil((StopbandAttenuationDb - 7.95) / (2.285 * transition))) + 1;
    r.taps = std::min(MaxTaps, (length + DotLanes - 1) / DotLanes * DotLanes);
    r.phases = KernelPhases;

    // The kernel g(x) = 2 fc sinc(2 fc x) w(x), x in input samples from the point the output
    // stands for, fc the cut-off in cycles per input sample. History slot i holds the input
    // taps - 1 - i samples before the newest; the output at offset mu past the newest stands
    // for the point taps / 2 - mu samples before it, so slot i sits at x = i + 1 - taps / 2 -
    // mu from that point.
    const double cutoff = (r.passbandHz + r.stopbandHz) / 2 / inRateHz;
    const double half = r.taps / 2.0;
    const double windowScale = 1 / BesselI0(beta);
    r.kernel.assign(Narrow<std::size_t>(r.phases + 1) * r.taps, 0.0f);
    for (int p = 0; p <= r.phases; ++p) {
        const double mu = static_cast<double>(p) / r.phases;
        std::vector<double> row(Narrow<std::size_t>(r.taps));
        double sum = 0;
        for (int i = 0; i < r.taps; ++i) {
            const double x = i + 1 - half - mu;
            const double t = x / half;
            const double window =
                t * t < 1 ? BesselI0(beta * std::sqrt(1 - t * t)) * windowScale : 0.0;
            row[i] = 2 * cutoff * Sinc(2 * cutoff * x) * window;
            sum += row[i];
        }
        // Each row passes DC unchanged, so no offset depends on the phase.
        for (int i = 0; i < r.taps; ++i) {
            r.kernel[Narrow<std::size_t>(p) * r.taps + i] = static_cast<float>(row[i] / sum);
        }
    }

    r.history.assign(Narrow<std::size_t>(2 * r.taps), 0.0f);
    r.writeAt = 0;
    r.fraction = 0;
    r.inputDue = 1;
}

std::size_t ResamplerInputFor(const Resampler& r, std::size_t outFrames) {
    if (outFrames == 0) {
        return 0;
    }
    return r.inputDue + Narrow<std::size_t>((r.fraction + (outFrames - 1) * r.step) / r.den);
}

void Resample(Resampler& r, const std::int16_t* in, float* out, std::size_t outFrames) {
    constexpr float InputScale = 1.0f / 32768.0f;
    const auto taps = Narrow<std::size_t>(r.taps);
    for (std::size_t j = 0; j < outFrames; ++j) {
        for (std::uint32_t k = 0; k < r.inputDue; ++k) {
            const float x = static_cast<float>(*in++) * InputScale;
            r.history[Narrow<std::size_t>(r.writeAt)] = x;
            r.history[Narrow<std::size_t>(r.writeAt) + taps] = x;
            r.writeAt = r.writeAt + 1 == r.taps ? 0 : r.writeAt + 1;
        }
        // The exact offset between two rows of the table: mix the two.
        const std::uint64_t scaled = r.fraction * static_cast<std::uint64_t>(r.phases);
        const auto row = Narrow<std::size_t>(scaled / r.den);
        const float weight =
            static_cast<float>(static_cast<double>(scaled % r.den) / static_cast<double>(r.den));
        const float* window = r.history.data() + r.writeAt;
        const float* lower = r.kernel.data() + row * taps;
        const float* upper = lower + taps;
        // Partial sums in lanes, so that the compiler can keep them in vector registers (the
        // taps are a multiple of the lanes, see InitResampler).
        constexpr std::size_t Lanes = DotLanes;
        float a[Lanes] = {};
        float b[Lanes] = {};
        for (std::size_t i = 0; i < taps; i += Lanes) {
            for (std::size_t k = 0; k < Lanes; ++k) {
                a[k] += lower[i + k] * window[i + k];
                b[k] += upper[i + k] * window[i + k];
            }
        }
        float sumA = 0;
        float sumB = 0;
        for (std::size_t k = 0; k < Lanes; ++k) {
            sumA += a[k];
            sumB += b[k];
        }
        out[j] = sumA + (sumB - sumA) * weight;

        r.fraction += r.step;
        r.inputDue = Narrow<std::uint32_t>(r.fraction / r.den);
        r.fraction %= r.den;
    }
}

double ResamplerDelaySeconds(const Resampler& r) {
    return (r.taps / 2.0) * static_cast<double>(r.inRateDen) / static_cast<double>(r.inRateNum);
}
