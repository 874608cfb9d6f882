// vornix_chip_speed MODULE [SECONDS]: how many times faster than real time this build renders
// the chip alone (nine busy channels) and the player with the chip (the module's music), on one
// core. vornix_chip_speed --stress [SECONDS]: the same for the stress register log (nine
// channels rewritten, keyed and released all the time; chip_workloads.h), 60 s by default.
// A plain program, so that the same code measures the native and the browser build.
#include "chip_workloads.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl2_registers.h"
#include "platform/opl_log.h"
#include "vornix/module_render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double ChipAlone(double seconds) {
    Opl2 chip;
    KeyNineChannelChord(chip);
    std::vector<std::int16_t> out(Opl2WavRateHz);
    const auto blocks = static_cast<int>(seconds);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < blocks; ++i) {
        RenderOpl2(chip, out.data(), out.size());
    }
    const double taken = SecondsSince(start);
    std::printf("chip alone, nine channels: %d s in %.3f s, %.0fx real time (sample %d)\n", blocks,
                taken, blocks / taken, out.back());
    return blocks / taken;
}

// Renders the stress log in runs between its writes (RenderOplLog), or a sample at a time as
// the PC's bus asks for them, the writes at the bus pace either way; returns the seconds it
// took.
double RenderStressLog(const OplLog& log, bool bySample, std::vector<std::int16_t>& out) {
    Opl2 chip;
    ResetOpl2(chip);
    const Clock::time_point start = Clock::now();
    if (bySample) {
        OplBusPace bus;
        std::vector<std::uint64_t> paced;
        paced.reserve(log.writes.size());
        for (const OplLogWrite& w : log.writes) {
            paced.push_back(PaceOplWrite(bus, w.sample, w.reg));
        }
        std::size_t next = 0;
        for (std::uint64_t i = 0; i < log.totalSamples; ++i) {
            for (; next < log.writes.size() && paced[next] <= i; ++next) {
                WriteOpl2Register(chip, log.writes[next].reg, log.writes[next].value);
            }
            out[i] = Opl2NextSample(chip);
        }
    } else {
        RenderOplLog(chip, log, out);
    }
    return SecondsSince(start);
}

// Both ways, each the faster of two renders (the first also warms the code and the core up).
void StressLog(double seconds) {
    const OplLog log = MakeStressLog(StressLogSeed, seconds);
    std::vector<std::int16_t> out(log.totalSamples);
    for (const bool bySample : {false, true}) {
        const double first = RenderStressLog(log, bySample, out);
        const double taken = std::min(first, RenderStressLog(log, bySample, out));
        long long sum = 0;
        for (const std::int16_t v : out) {
            sum += v;
        }
        std::printf("stress log %s, %zu writes: %.0f s in %.3f s, %.0fx real time (check %lld)\n",
                    bySample ? "by sample" : "in runs", log.writes.size(), seconds, taken,
                    seconds / taken, sum);
    }
}

bool PlayerAndChip(const std::string& path, double seconds) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> module((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (module.empty()) {
        std::fprintf(stderr, "vornix_chip_speed: cannot read %s\n", path.c_str());
        return false;
    }
    const auto samples = static_cast<std::uint64_t>(seconds * Opl2SampleRateHz);
    long long sum = 0;
    std::string error;
    const Clock::time_point start = Clock::now();
    const bool ok = RenderModule(
        module, samples, [&sum](const std::int16_t* block, std::size_t n) { sum += block[n - 1]; },
        nullptr, error);
    const double taken = SecondsSince(start);
    if (!ok) {
        std::fprintf(stderr, "vornix_chip_speed: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("player and chip, %s: %.0f s in %.3f s, %.0fx real time (check %lld)\n",
                path.c_str(), seconds, taken, seconds / taken, sum);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vornix_chip_speed MODULE [SECONDS]\n"
                             "       vornix_chip_speed --stress [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60;
    if (std::string_view(argv[1]) == "--stress") {
        StressLog(seconds > 0 ? seconds : StressLogSeconds);
        return 0;
    }
    ChipAlone(seconds);
    return PlayerAndChip(argv[1], seconds) ? 0 : 1;
}
