// vornix music-render MODULE OUT.wav --seconds=N [--opl-log=FILE] [--vgm=FILE]: the player and
// the emulated chip, offline, at the chip's own rate.
#include "vornix/commands.h"
#include "vornix/module_render.h"

#include "host/headless_host.h"
#include "music/music_module.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/runtime.h"
#include "platform/text_codes.h"
#include "platform/vgm_file.h"
#include "platform/wav_file.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace {

int Usage() {
    std::fputs("usage: vornix music-render MODULE OUT.wav --seconds=N [--opl-log=FILE] "
               "[--vgm=FILE]\n",
               stderr);
    return 2;
}

// The module's title, else the file's name.
std::string TitleOf(const std::vector<std::uint8_t>& module, const std::string& path) {
    const std::string title = ModuleTitle(MusicModule{module.data(), module.size()});
    // The fallback keeps the extension but drops the folders: "music/tune.bin" gives "tune.bin".
    return title.empty() ? std::filesystem::path(path).filename().string() : title;
}

} // namespace

int CommandMusicRender(const ToolArgs& args) {
    std::string modulePath, wavPath, logPath, vgmPath;
    // Stands for "not given". Parsing accepts only values above 0, so a negative value after the
    // loop means the option was missing.
    double seconds = -1;
    for (const std::string& a : args) {
        // rfind from position 0 can match only at the start, so this is a prefix test that doesn't
        // search the rest of the string.
        if (a.rfind("--seconds=", 0) == 0) {
            char* end = nullptr;
            seconds = std::strtod(a.c_str() + 10, &end);
            // Refuses, in order, no number at all, trailing characters as in "10s", zero or less,
            // and more than an hour. Written as !(seconds > 0), the test also catches NaN, which
            // would pass seconds <= 0.
            if (end == a.c_str() + 10 || *end != '\0' || !(seconds > 0) || seconds > 3600) {
                std::fprintf(stderr, "vornix music-render: --seconds wants 0 < N <= 3600\n");
                return 2;
            }
        } else if (a.rfind("--opl-log=", 0) == 0) {
            // The prefix is 10 characters long. An empty path after it is the same as leaving the
            // option out; so it is for --vgm=.
            logPath = a.substr(10);
        } else if (a.rfind("--vgm=", 0) == 0) {
            vgmPath = a.substr(6);
        } else if (a.rfind("--", 0) == 0) {
            // Must come after the known options, which start with "--" too, and before the paths,
            // so that a mistyped option isn't taken for a file name.
            return Usage();
        } else if (modulePath.empty()) {
            modulePath = a;
        } else if (wavPath.empty()) {
            wavPath = a;
        } else {
            return Usage();
        }
    }
    if (modulePath.empty() || wavPath.empty() || seconds < 0) {
        return Usage();
    }
    std::vector<std::uint8_t> module;
    // The module is read before any output is opened, so an unreadable one leaves existing files
    // alone.
    if (!ReadWholeFile(modulePath, module)) {
        std::fprintf(stderr, "vornix music-render: cannot read %s\n", modulePath.c_str());
        return 1;
    }

    // An output not written whole is removed: the writers abandon their files when they go.
    WavWriter wav;
    if (!OpenWavWriter(wav, wavPath, Opl2WavRateHz)) {
        std::fprintf(stderr, "vornix music-render: cannot write %s\n",
                     OutputFailure(wav.out).c_str());
        return ExitOutputNotWritten;
    }
    OplLogWriter log;
    if (!logPath.empty() && !OpenOplLogWriter(log, logPath, "vornix music-render " + modulePath)) {
        std::fprintf(stderr, "vornix music-render: cannot write %s\n",
                     OutputFailure(log.out).c_str());
        return ExitOutputNotWritten;
    }
    VgmWriter vgm;
    const Gd3Tag tag{.title = TitleOf(module, modulePath),
                     .game = std::string(MagazineName),
                     .system = std::string(VgmSystemName),
                     .author = "",
                     .date = "",
                     .ripper = "vornix music-render",
                     .notes = ""};
    if (!vgmPath.empty() && !OpenVgmWriter(vgm, vgmPath, tag)) {
        std::fprintf(stderr, "vornix music-render: cannot write %s\n",
                     OutputFailure(vgm.out).c_str());
        return ExitOutputNotWritten;
    }
    // Rounded to the nearest whole sample. This one count sets the length of the render, closes
    // both captures and gives the seconds printed at the end.
    const auto samples = Narrow<std::uint64_t>(std::llround(seconds * Opl2SampleRateHz));
    std::string error;
    // The sink returns nothing, so a failed write doesn't stop the render; the outputs are judged
    // when they are closed below. A null log or VGM pointer means that capture wasn't asked for.
    const bool played = RenderModule(
        module, samples, [&](const std::int16_t* s, std::size_t n) { WriteWavSamples(wav, s, n); },
        logPath.empty() ? nullptr : &log, error, vgmPath.empty() ? nullptr : &vgm);
    // Returning here skips the closes, so a refused module leaves no finished output behind.
    if (!played) {
        std::fprintf(stderr, "vornix music-render: %s: %s\n", modulePath.c_str(), error.c_str());
        return 1;
    }
    bool written = true;
    // Reports a failed close but doesn't return, so the remaining outputs are still closed and
    // each failure gets its own line. `written` only ever goes from true to false.
    auto tell = [&](bool closed, const OutputFile& out) {
        if (!closed) {
            std::fprintf(stderr, "vornix music-render: cannot write %s\n",
                         OutputFailure(out).c_str());
            written = false;
        }
    };
    tell(CloseWavWriter(wav), wav.out);
    if (!logPath.empty()) {
        // The captures are told the full length because the register writes can't show it: the
        // last write may come well before the last sample.
        tell(CloseOplLogWriter(log, samples), log.out);
    }
    if (!vgmPath.empty()) {
        tell(CloseVgmWriter(vgm, samples), vgm.out);
    }
    if (!written) {
        return ExitOutputNotWritten;
    }
    const MusicModule image{module.data(), module.size()};
    std::error_code ec;
    // Asked only after the close, when the file has its final size. On failure file_size returns
    // the largest value of its type, so `ec` is tested below and 0 is printed instead.
    const std::uintmax_t wavBytes = std::filesystem::file_size(wavPath, ec);
    std::printf("vornix music-render: wrote %s: %ju bytes, %.2f s, %llu samples at %u Hz, of a "
                "song of %d positions and %d patterns\n",
                wavPath.c_str(), ec ? std::uintmax_t{0} : wavBytes,
                static_cast<double>(samples) / Opl2SampleRateHz,
                static_cast<unsigned long long>(samples), Opl2WavRateHz, int{SongLength(image)},
                int{HighestPattern(image)} + 1);
    if (!logPath.empty()) {
        std::printf("vornix music-render: wrote %s: the chip's register writes\n", logPath.c_str());
    }
    if (!vgmPath.empty()) {
        std::printf("vornix music-render: wrote %s: the chip's register writes as a VGM\n",
                    vgmPath.c_str());
    }
    return 0;
}
