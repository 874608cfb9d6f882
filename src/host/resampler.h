// Sample-rate conversion from the chip's rate (3,579,545 / 72 Hz) to the sound card's: a
// windowed-sinc low-pass interpolator. The kernel is a sinc cut off a little below the lower
// of the two Nyquist frequencies, shaped by a Kaiser window for about 80 dB of stop-band
// attenuation; it is tabulated once, at 256 fractional offsets, and an output sample mixes
// the two rows either side of its exact offset.
//
// Rates are exact fractions and the position between input samples is kept as an integer
// numerator, so the number of input samples per output sample never drifts: after N output
// samples exactly floor((N - 1) * in / out) + 1 input samples have been taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Resampler {
    // Input rate inRateNum / inRateDen per second; output rate outRateHz.
    std::uint64_t inRateNum = 0;
    std::uint64_t inRateDen = 1;
    std::uint32_t outRateHz = 0;
    // The position advances by `step` / `den` input samples per output sample.
    std::uint64_t step = 0;
    std::uint64_t den = 1;

    int taps = 0;   // input samples each output is made from (a multiple of 8)
    int phases = 0; // rows of the kernel table between two input samples
    double passbandHz = 0;
    double stopbandHz = 0;
    // Row p (0..phases) holds the kernel for the offset p / phases, in the order of the
    // history (oldest input first); each row sums to 1.
    std::vector<float> kernel;

    // The last `taps` input samples, stored twice so that they always lie contiguous at
    // history[writeAt .. writeAt + taps).
    std::vector<float> history;
    int writeAt = 0;
    std::uint64_t fraction = 0; // offset of the next output past the newest input, times den
    std::uint32_t inputDue = 1; // input samples to take before the next output
};

// Designs the kernel and clears the history.
void InitResampler(Resampler& r, std::uint64_t inRateNum, std::uint64_t inRateDen,
                   std::uint32_t outRateHz);
// Input samples the next `outFrames` output samples need.
std::size_t ResamplerInputFor(const Resampler& r, std::size_t outFrames);
// Takes exactly ResamplerInputFor(r, outFrames) samples from `in` and writes `outFrames`
// samples to `out`, scaled so that 32,768 in is 1.0 out.
void Resample(Resampler& r, const std::int16_t* in, float* out, std::size_t outFrames);
// How far the output lags the input: half the kernel, in seconds of input.
double ResamplerDelaySeconds(const Resampler& r);
