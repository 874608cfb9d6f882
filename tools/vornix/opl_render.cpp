// vornix opl-render [--loops=N] FILE OUT.wav: renders the chip's register writes of a register
// log, a VGM (.vgm, gzipped .vgz) or a DRO 2.0 through the emulated chip, as fast as it goes,
// into a 16-bit mono WAV at the chip's rate.
#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/wav_file.h"
#include "vornix/commands.h"
#include "vornix/opl_timeline.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The longest render (as music-render's --seconds), and the most loops a VGM may be asked for.
constexpr std::uint64_t MaxRenderSeconds = 3600;
constexpr int MaxLoops = 100;

int Usage() {
    std::fputs(
        "usage: vornix opl-render [--loops=N] FILE OUT.wav\n"
        "  FILE: a register log, a VGM (.vgm, or gzipped .vgz) or a DRO 2.0, told apart by\n"
        "  content. A VGM plays its first OPL chip: a YM3812; else a YM3526 or a Y8950 (their\n"
        "  FM part) or a YMF262's first port (the OPL2-compatible set), each on the YM3812,\n"
        "  with a note. A VGM without one is refused. Of two chips the first plays. A VGM plays\n"
        "  once to its end of data (the intro and one pass of the looped part); --loops=N\n"
        "  plays the looped part N times in all (1-100; a VGM without a loop ignores it).\n"
        "  A DRO plays its first chip (an OPL3's first port).\n",
        stderr);
    return 2;
}

} // namespace

int CommandOplRender(const ToolArgs& args) {
    std::vector<std::string> files;
    int loops = 1;
    for (const std::string& a : args) {
        if (a.rfind("--loops=", 0) == 0) {
            const char* first = a.c_str() + 8;
            const char* last = a.c_str() + a.size();
            const auto [end, ec] = std::from_chars(first, last, loops);
            if (ec != std::errc{} || end != last || first == last || loops < 1 ||
                loops > MaxLoops) {
                std::fprintf(stderr, "vornix opl-render: --loops wants 1 <= N <= %d\n", MaxLoops);
                return 2;
            }
        } else if (a.rfind("--", 0) == 0) {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        return Usage();
    }
    OplTimeline timeline;
    std::string error;
    if (!LoadOplTimeline(files[0], loops, timeline, error)) {
        std::fprintf(stderr, "vornix opl-render: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& note : timeline.notes) {
        std::fprintf(stderr, "vornix opl-render: note: %s\n", note.c_str());
    }
    const OplLog& log = timeline.log;
    if (static_cast<double>(log.totalSamples) > MaxRenderSeconds * Opl2SampleRateHz) {
        std::fprintf(stderr, "vornix opl-render: %s: %.0f s is longer than the %llu s it renders\n",
                     files[0].c_str(), static_cast<double>(log.totalSamples) / Opl2SampleRateHz,
                     static_cast<unsigned long long>(MaxRenderSeconds));
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    Opl2 chip;
    ResetOpl2(chip);
    std::vector<std::int16_t> samples;
    RenderOplLog(chip, log, samples);
    const double renderSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    WavWriter wav;
    if (!OpenWavWriter(wav, files[1], Opl2WavRateHz)) {
        std::fprintf(stderr, "vornix opl-render: cannot write %s\n",
                     OutputFailure(wav.out).c_str());
        return ExitOutputNotWritten;
    }
    WriteWavSamples(wav, samples.data(), samples.size());
    if (!CloseWavWriter(wav)) {
        std::fprintf(stderr, "vornix opl-render: cannot write %s\n",
                     OutputFailure(wav.out).c_str());
        return ExitOutputNotWritten;
    }
    const double audioSeconds = static_cast<double>(samples.size()) / Opl2SampleRateHz;
    std::printf("%s: %zu samples (%.2f s) rendered in %.3f s", files[1].c_str(), samples.size(),
                audioSeconds, renderSeconds);
    if (renderSeconds > 0) {
        std::printf(", %.0fx real time", audioSeconds / renderSeconds);
    }
    std::printf("\n");
    return 0;
}
