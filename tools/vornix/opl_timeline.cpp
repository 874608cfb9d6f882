/*
 * Turns a file's bytes into a timeline of chip register writes and hands those writes out one at a
 * time. Loading reads the file under a size limit, unpacks gzip, then picks a parser by signature,
 * by name and at last by trial. Most forms end up as a list of writes in the log; a streamed VGM
 * keeps its bytes and a reader at its first command, after one full pass has proved it readable
 * and measured it. Playback state lives outside the timeline, so a loaded timeline can be started
 * again from the beginning as often as needed.
 */
#include "vornix/opl_timeline.h"

#include "platform/dro_file.h"
#include "platform/imf_file.h"
#include "platform/narrow.h"
#include "platform/raw_file.h"
#include "platform/runtime.h"
#include "platform/vgm_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <zlib.h>

namespace {

constexpr std::uint8_t GzipMagic0 = 0x1F;
constexpr std::uint8_t GzipMagic1 = 0x8B;
constexpr int GzipWindowBits = 15 + 16;      // zlib: the largest window, a gzip wrapper
constexpr std::size_t GzipMinimumBytes = 18; // header 10, empty stream, trailer 8

bool IsGzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == GzipMagic0 && bytes[1] == GzipMagic1;
}

bool IsVgm(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'V' && bytes[1] == 'g' && bytes[2] == 'm' &&
           bytes[3] == ' ';
}

// Unpacks through a 64 KiB buffer and appends to `out`. On failure `out` may hold part of the
// data, so its contents count only when the result is true.
bool Inflate(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::string& error) {
    z_stream z{};
    if (inflateInit2(&z, GzipWindowBits) != Z_OK) {
        error = "cannot start the gzip decoder";
        return false;
    }
    z.next_in = const_cast<Bytef*>(in.data()); // zlib's input is not written to
    z.avail_in = Narrow<uInt>(in.size());
    out.clear();
    // The gzip trailer's size (modulo 4 GiB; a hint only) spares the copies of growing.
    if (in.size() >= GzipMinimumBytes) {
        const std::size_t tail = in.size() - 4;
        // The size is stored low byte first: 00 00 01 00 gives 65536. The top byte is cast before
        // its shift, since as an int a byte of 0x80 or more would reach the sign bit.
        const std::uint32_t size = in[tail] | in[tail + 1] << 8 | in[tail + 2] << 16 |
                                   static_cast<std::uint32_t>(in[tail + 3]) << 24;
        // The trailer can claim up to 4 GiB, so the claim is capped before any memory is reserved
        // for it.
        out.reserve(std::min<std::size_t>(size, OplTimelineMaxInflatedBytes));
    }
    std::uint8_t buffer[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            break;
        }
        // `avail_out` is what zlib left unused, so the difference is what this round produced. The
        // limit is tested after the append; `out` can pass it by at most one buffer before the
        // refusal.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (out.size() > OplTimelineMaxInflatedBytes) {
            inflateEnd(&z);
            error = "the gzip stream inflates to more than " +
                    std::to_string(OplTimelineMaxInflatedBytes >> 20) + " MiB";
            return false;
        }
        // All input was given at the start, so none left and a buffer not filled means nothing
        // more can come. A full buffer gets another round, because zlib may still hold output.
        if (result == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            result = Z_BUF_ERROR; // the input ended inside the stream
        }
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END) {
        error = std::string("the gzip stream is broken or cut short") +
                (z.msg != nullptr ? std::string(" (") + z.msg + ")" : std::string());
        return false;
    }
    return true;
}

// Whether `name` ends in `suffix`, in any case.
bool EndsWith(std::string_view name, std::string_view suffix) {
    // The length test must come first: it keeps the iterator from going before the start of a
    // short name.
    return name.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          // std::tolower is undefined for negative values, which a plain char
                          // above 0x7F can have; hence the casts.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

bool ParseImfTimeline(std::span<const std::uint8_t> bytes, std::string_view name,
                      const OplTimelineOptions& options, OplTimeline& timeline,
                      std::string& error) {
    timeline.form = OplTimelineForm::Imf;
    const bool wolf = EndsWith(name, ".wlf");
    // A rate given by the user wins over the name: a .wlf file plays at 700 Hz, but at 560 Hz with
    // --imf-rate=560.
    const std::uint32_t rate = options.imfRateHz != 0 ? options.imfRateHz
                               : wolf                 ? ImfWolfRateHz
                                                      : ImfRateHz;
    int type = 0;
    if (!ParseImf(bytes, rate, timeline.log, type, timeline.notes, error)) {
        return false;
    }
    timeline.version = "type " + std::to_string(type);
    // The note is given when neither the option nor the name settled the rate. It has to stay the
    // last note and keep the words "by its content": the play command searches the last note for
    // them to decide whether to try the file as a music module.
    if (options.imfRateHz == 0 && !wolf && !EndsWith(name, ".imf")) {
        timeline.notes.push_back("an IMF by its content: played at 560 Hz (--imf-rate=HZ for "
                                 "another)");
    }
    return true;
}

// Reads a VGM through once without keeping its writes: its length and write count, or why it
// is refused.
bool ScanVgm(std::span<const std::uint8_t> bytes, int loops, OplTimeline& timeline,
             std::string& error) {
    if (!OpenVgmReader(bytes, loops, timeline.vgmStart, timeline.notes, error)) {
        return false;
    }
    // The scan runs on a copy, so `vgmStart` stays at the first command for playback to begin
    // from.
    VgmReader r = timeline.vgmStart;
    OplLogWrite w;
    std::uint64_t writes = 0;
    for (;;) {
        const VgmStep step = NextVgmWrite(bytes, r, w, error);
        if (step == VgmStep::Broken) {
            return false;
        }
        // Tested before the end is acted on, so a wait after the last write counts towards the
        // limit too. It also stops an overlong file early instead of reading it to its end.
        if (VgmReaderSample(r) > OplTimelineMaxSamples) {
            error =
                "longer than the " + std::to_string(OplTimelineMaxSeconds) + " s the tools render";
            return false;
        }
        if (step == VgmStep::End) {
            break;
        }
        ++writes;
    }
    timeline.writeCount = writes;
    timeline.log.totalSamples = VgmReaderSample(r);
    return true;
}

} // namespace

OplTimelinePlayback StartOplTimeline(const OplTimeline& timeline) {
    return OplTimelinePlayback{.next = 0, .vgm = timeline.vgmStart};
}

bool NextOplTimelineWrite(const OplTimeline& timeline, OplTimelinePlayback& playback,
                          OplLogWrite& write) {
    // Bytes kept in `vgmBytes` mark a streamed VGM, whose log has no writes; without them the
    // writes come from the log.
    if (timeline.vgmBytes.empty()) {
        if (playback.next >= timeline.log.writes.size()) {
            return false;
        }
        write = timeline.log.writes[playback.next++];
        return true;
    }
    std::string error; // the file was read through once already: it breaks nowhere
    return NextVgmWrite(timeline.vgmBytes, playback.vgm, write, error) == VgmStep::Write;
}

std::string_view OplTimelineFormName(OplTimelineForm form) {
    switch (form) {
    case OplTimelineForm::Vgm:
        return "VGM";
    case OplTimelineForm::Dro:
        return "DRO";
    case OplTimelineForm::Imf:
        return "IMF";
    case OplTimelineForm::Raw:
        return "RAW";
    case OplTimelineForm::RegisterLog:
        break;
    }
    return "register log";
}

std::string OplTimelineDescription(const OplTimeline& timeline) {
    // Gives for example "DRO 2.0, gzipped", or plain "VGM" where no version was set.
    std::string text(OplTimelineFormName(timeline.form));
    if (!timeline.version.empty()) {
        text += " " + timeline.version;
    }
    return timeline.gzipped ? text + ", gzipped" : text;
}

bool ParseOplTimeline(std::span<const std::uint8_t> bytes, std::string_view name,
                      const OplTimelineOptions& options, OplTimeline& timeline,
                      std::string& error) {
    // Starts from an empty timeline so nothing of an earlier file remains. After a failure it may
    // be partly filled.
    timeline = OplTimeline{};
    std::vector<std::uint8_t> inflated;
    if (IsGzip(bytes)) {
        if (!Inflate(bytes, inflated, error)) {
            return false;
        }
        // `bytes` now views `inflated`, which must stay alive and unchanged while the parsers read
        // from it.
        bytes = inflated;
        timeline.gzipped = true;
    }
    if (IsVgm(bytes) && options.streamVgm) {
        timeline.form = OplTimelineForm::Vgm;
        if (!ScanVgm(bytes, options.loops, timeline, error)) {
            return false;
        }
        // A missing tag is no failure: its reason goes into `noTag`, and `error` stays untouched.
        Gd3Tag tag;
        std::string noTag;
        if (ParseVgmGd3(bytes, tag, noTag)) {
            timeline.title = tag.title;
        }
        // Plain input belongs to the caller, so it is copied; unpacked bytes are ours and are
        // moved, sparing a second copy of up to 256 MiB.
        if (inflated.empty()) {
            timeline.vgmBytes.assign(bytes.begin(), bytes.end());
        } else {
            timeline.vgmBytes = std::move(inflated);
        }
        return true;
    }
    if (IsVgm(bytes)) {
        timeline.form = OplTimelineForm::Vgm;
        if (!ParseVgm(bytes, options.loops, timeline.log, timeline.notes, error)) {
            return false;
        }
        Gd3Tag tag;
        std::string noTag;
        if (ParseVgmGd3(bytes, tag, noTag)) {
            timeline.title = tag.title;
        }
        return true;
    }
    if (IsDroFile(bytes)) {
        timeline.form = OplTimelineForm::Dro;
        return ParseDro(bytes, timeline.log, timeline.notes, timeline.version, error);
    }
    if (IsRawFile(bytes)) {
        timeline.form = OplTimelineForm::Raw;
        return ParseRaw(bytes, timeline.log, timeline.notes, error);
    }
    // The name is asked after the signatures, so a VGM called x.imf is still read as a VGM, but
    // before the register log is tried.
    if (EndsWith(name, ".imf") || EndsWith(name, ".wlf")) {
        return ParseImfTimeline(bytes, name, options, timeline, error);
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (ParseOplLog(text, timeline.log, error)) {
        return true;
    }
    // Having no signature, an IMF is guessed last. The log parser's message is dropped for the IMF
    // parser's own; if the guess fails too, the log's message is the one reported.
    if (LooksLikeImf(bytes)) {
        error.clear();
        return ParseImfTimeline(bytes, name, options, timeline, error);
    }
    return false;
}

bool ParseOplTimeline(std::span<const std::uint8_t> bytes, int loops, OplTimeline& timeline,
                      std::string& error) {
    // Without a name an IMF is found by content alone and plays at the default rate. `streamVgm`
    // stays false, so a VGM's writes are all held in the log.
    return ParseOplTimeline(bytes, {}, OplTimelineOptions{.loops = loops}, timeline, error);
}

bool LoadOplTimeline(const std::string& path, const OplTimelineOptions& options,
                     OplTimeline& timeline, std::string& error) {
    // A capture is read as far as an inflated one may go: a file longer is refused, not read.
    const auto tooLong = [&] {
        error = path + ": longer than the " + std::to_string(OplTimelineMaxInflatedBytes >> 20) +
                " MiB the tools read of a capture";
        return false;
    };
    std::error_code ec;
    // On an error file_size returns the largest value, which would look too long; `!ec`, tested
    // after the call, lets the read below report the real reason. What is not a regular file, such
    // as a pipe, is bounded by the read's own limit.
    if (std::filesystem::is_regular_file(path, ec) &&
        std::filesystem::file_size(path, ec) > OplTimelineMaxInflatedBytes && !ec) {
        return tooLong();
    }
    std::vector<std::uint8_t> bytes;
    const HostFileRead read = ReadHostFile(path, OplTimelineMaxInflatedBytes, bytes);
    if (!read.read) {
        error = "cannot open " + path + (read.reason.empty() ? "" : ": " + read.reason);
        return false;
    }
    if (read.tooLong) {
        return tooLong(); // it grew while it was read
    }
    if (!ParseOplTimeline(bytes, path, options, timeline, error)) {
        // The path is added here and not in the parser, so a caller that parses bytes directly
        // puts it in its own message.
        error = path + ": " + error;
        return false;
    }
    return true;
}
