// vornix opl-render [--loops=N] [--imf-rate=HZ] FILE OUT.wav: renders the chip's register
// writes of a register log, a VGM (.vgm, gzipped .vgz), a DRO, an IMF or a RAW capture through
// the emulated chip, as fast as it goes, into a 16-bit mono WAV at the chip's rate.
#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/wav_file.h"
#include "vornix/commands.h"
#include "vornix/opl_timeline.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// At two bytes a sample a block takes 128 KiB, so the memory for samples stays the same whatever
// the length of the piece.
constexpr std::size_t RenderBlockSamples = 65536;

int Usage() {
    std::fputs(
        "usage: vornix opl-render [--loops=N] [--imf-rate=HZ] FILE OUT.wav\n"
        "  FILE: a register log, a VGM (.vgm, or gzipped .vgz), a DRO (2.0 or 0.1), a RAW\n"
        "  capture or an IMF, told apart by content (an IMF by its name, .imf or .wlf, where its\n"
        "  content cannot tell). A VGM plays its first OPL chip: a YM3812; else a YM3526 or a\n"
        "  Y8950 (their FM part) or a YMF262's first port (the OPL2-compatible set), each on the\n"
        "  YM3812, with a note. A VGM without one is refused. Of two chips the first plays. A VGM\n"
        "  plays once to its end of data (the intro and one pass of the looped part); --loops=N\n"
        "  plays the looped part N times in all (1-100; a VGM without a loop ignores it).\n"
        "  A DRO or a RAW plays its first chip (an OPL3's first port). An IMF plays at 560 Hz\n"
        "  (.wlf: 700 Hz); --imf-rate=HZ gives another rate (1-100000).\n",
        stderr);
    return 2;
}

} // namespace

// The return value says whether `a` is one of these two options, not whether its number is good:
// "--loops=0" returns true with `bad` set. A caller therefore tests `bad` inside the true branch,
// and false leaves the argument for it to interpret.
bool ParseTimelineOption(const std::string& a, const char* command, OplTimelineOptions& options,
                         bool& bad) {
    bad = false;
    // `into` is generic because the two options store different types, an int and a uint32_t. The
    // number is range-checked as a long before the cast, so the cast cannot cut it short.
    const auto number = [&a, command, &bad](std::size_t skip, long most, const char* name,
                                            auto& into) {
        const char* first = a.c_str() + skip;
        const char* last = a.c_str() + a.size();
        long value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        // `end != last` refuses trailing text such as "3x", and an empty number fails too. With a
        // limit of 100, "--loops=100" passes and "--loops=101" is refused. On refusal `into` keeps
        // the value it had.
        if (ec != std::errc{} || end != last || first == last || value < 1 || value > most) {
            std::fprintf(stderr, "vornix %s: %s wants 1 <= N <= %ld\n", command, name, most);
            bad = true;
            return;
        }
        into = static_cast<std::remove_reference_t<decltype(into)>>(value);
    };
    if (a.rfind("--loops=", 0) == 0) {
        // 8 is the length of "--loops=", as 11 is that of "--imf-rate=" below; a changed option
        // name needs its number changed with it.
        number(8, OplTimelineMaxLoops, "--loops", options.loops);
        return true;
    }
    if (a.rfind("--imf-rate=", 0) == 0) {
        number(11, OplTimelineMaxImfRateHz, "--imf-rate", options.imfRateHz);
        return true;
    }
    return false;
}

int CommandOplRender(const ToolArgs& args) {
    std::vector<std::string> files;
    OplTimelineOptions options;
    options.streamVgm = true;
    for (const std::string& a : args) {
        bool bad = false;
        if (ParseTimelineOption(a, "opl-render", options, bad)) {
            if (bad) {
                // The parser has already printed what is wrong with the number, so the usage text
                // is not added.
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
    // Loading comes before the output is opened, so a refused input leaves an existing OUT.wav as
    // it was.
    if (!LoadOplTimeline(files[0], options, timeline, error)) {
        std::fprintf(stderr, "vornix opl-render: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& note : timeline.notes) {
        std::fprintf(stderr, "vornix opl-render: note: %s\n", note.c_str());
    }
    const OplLog& log = timeline.log;
    // A streamed VGM has met its limit while it was loaded; the other forms are held to theirs
    // here. A piece of exactly 3600 s still passes.
    if (static_cast<double>(log.totalSamples) > OplTimelineMaxSeconds * Opl2SampleRateHz) {
        std::fprintf(stderr, "vornix opl-render: %s: %.0f s is longer than the %llu s it renders\n",
                     files[0].c_str(), static_cast<double>(log.totalSamples) / Opl2SampleRateHz,
                     static_cast<unsigned long long>(OplTimelineMaxSeconds));
        return 1;
    }
    // The samples go to the file a block at a time as they are rendered.
    WavWriter wav;
    if (!OpenWavWriter(wav, files[1], Opl2WavRateHz)) {
        std::fprintf(stderr, "vornix opl-render: cannot write %s\n",
                     OutputFailure(wav.out).c_str());
        return ExitOutputNotWritten;
    }
    // The measured time runs until the file is closed, so the speed printed at the end includes
    // writing the WAV as well as the emulation.
    const auto start = std::chrono::steady_clock::now();
    Opl2 chip;
    ResetOpl2(chip);
    OplTimelinePlayback playback = StartOplTimeline(timeline);
    // The source captures both objects by reference: `playback` advances with the writes taken,
    // and the next block goes on from there.
    const OplWriteSource source = [&timeline, &playback](OplLogWrite& w) {
        return NextOplTimelineWrite(timeline, playback, w);
    };
    OplStreamCursor cursor;
    std::vector<std::int16_t> block(RenderBlockSamples);
    std::size_t rendered = 0;
    // `cursor` and `chip` carry the state from one block to the next, so neither may be reset
    // inside the loop. The last block may be shorter, which is why `n` samples are written and not
    // the block's size; a return of 0 ends the loop.
    while (std::size_t n = RenderOplStream(chip, source, log.totalSamples, cursor, block.data(),
                                           block.size())) {
        WriteWavSamples(wav, block.data(), n);
        rendered += n;
    }
    // The loop does not look at the outcome of its writes; the result of the close decides whether
    // the file counts as written.
    if (!CloseWavWriter(wav)) {
        std::fprintf(stderr, "vornix opl-render: cannot write %s\n",
                     OutputFailure(wav.out).c_str());
        return ExitOutputNotWritten;
    }
    const double renderSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double audioSeconds = static_cast<double>(rendered) / Opl2SampleRateHz;
    std::printf("%s: %zu samples (%.2f s) rendered in %.3f s", files[1].c_str(), rendered,
                audioSeconds, renderSeconds);
    // A very short render can measure as 0 s on the clock; the factor is then left out instead of
    // dividing by zero.
    if (renderSeconds > 0) {
        std::printf(", %.0fx real time", audioSeconds / renderSeconds);
    }
    std::printf("\n");
    return 0;
}
