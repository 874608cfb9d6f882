// vornix opl-render LOG OUT.wav: renders an OPL2 register log through the emulated chip, as
// fast as it goes, into a 16-bit mono WAV at the chip's rate.
#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/wav_file.h"
#include "vornix/commands.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int CommandOplRender(const ToolArgs& args) {
    if (args.size() != 2) {
        std::fputs("usage: vornix opl-render LOG OUT.wav\n", stderr);
        return 2;
    }
    OplLog log;
    std::string error;
    if (!LoadOplLog(args[0], log, error)) {
        std::fprintf(stderr, "vornix opl-render: %s\n", error.c_str());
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
    if (!OpenWavWriter(wav, args[1], Opl2WavRateHz)) {
        std::fprintf(stderr, "vornix opl-render: cannot create %s\n", args[1].c_str());
        return 1;
    }
    WriteWavSamples(wav, samples.data(), samples.size());
    if (!CloseWavWriter(wav)) {
        std::fprintf(stderr, "vornix opl-render: cannot write %s\n", args[1].c_str());
        return 1;
    }
    const double audioSeconds = static_cast<double>(samples.size()) / Opl2SampleRateHz;
    std::printf("%s: %zu samples (%.2f s) rendered in %.3f s", args[1].c_str(), samples.size(),
                audioSeconds, renderSeconds);
    if (renderSeconds > 0) {
        std::printf(", %.0fx real time", audioSeconds / renderSeconds);
    }
    std::printf("\n");
    return 0;
}
