/*
 * Turns the bytes of a music file into one timeline, whatever form the file has. LoadOplTimeline
 * reads the file and passes the bytes to ParseOplTimeline, which undoes a gzip wrapper, tests for
 * the two binary signatures and otherwise takes the bytes as text. The unwrapping has to come
 * first, because the signatures are looked for in the inflated data. A failure comes back as false
 * with a message, and the load step puts the path in front of it.
 */
#include "vornix/opl_timeline.h"

#include "platform/dro_file.h"
#include "platform/narrow.h"
#include "platform/runtime.h"
#include "platform/vgm_file.h"

#include <zlib.h>

namespace {

constexpr std::uint8_t GzipMagic0 = 0x1F;
constexpr std::uint8_t GzipMagic1 = 0x8B;
constexpr int GzipWindowBits = 15 + 16; // zlib: the largest window, a gzip wrapper

bool IsGzip(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == GzipMagic0 && bytes[1] == GzipMagic1;
}

bool IsVgm(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'V' && bytes[1] == 'g' && bytes[2] == 'm' &&
           bytes[3] == ' ';
}

// Inflates one buffer at a time; only Z_STREAM_END counts as success. After a failure `out` may
// hold part of the data.
bool Inflate(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::string& error) {
    z_stream z{};
    if (inflateInit2(&z, GzipWindowBits) != Z_OK) {
        error = "cannot start the gzip decoder";
        return false;
    }
    z.next_in = const_cast<Bytef*>(in.data()); // zlib's input is not written to
    z.avail_in = Narrow<uInt>(in.size());
    out.clear();
    std::uint8_t buffer[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) {
            break;
        }
        // avail_out is the space left over: with 65000 left, 536 bytes are appended.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (out.size() > OplTimelineMaxInflatedBytes) {
            inflateEnd(&z);
            error = "the gzip stream inflates to more than " +
                    std::to_string(OplTimelineMaxInflatedBytes >> 20) + " MiB";
            return false;
        }
        // A full buffer may mean zlib still has output to give, so the loop goes round again.
        // Spare room with no input left means the stream lacks its end.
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

} // namespace

std::string_view OplTimelineFormName(OplTimelineForm form) {
    switch (form) {
    case OplTimelineForm::Vgm:
        return "VGM";
    case OplTimelineForm::Dro:
        return "DRO 2.0";
    case OplTimelineForm::RegisterLog:
        break;
    }
    return "register log";
}

bool ParseOplTimeline(std::span<const std::uint8_t> bytes, int loops, OplTimeline& timeline,
                      std::string& error) {
    timeline = OplTimeline{};
    std::vector<std::uint8_t> inflated;
    if (IsGzip(bytes)) {
        if (!Inflate(bytes, inflated, error)) {
            return false;
        }
        // `bytes` now views `inflated`, so that vector has to live until the parsers below are
        // done.
        bytes = inflated;
        timeline.gzipped = true;
    }
    if (IsVgm(bytes)) {
        timeline.form = OplTimelineForm::Vgm;
        return ParseVgm(bytes, loops, timeline.log, timeline.notes, error);
    }
    if (IsDroFile(bytes)) {
        timeline.form = OplTimelineForm::Dro;
        return ParseDro(bytes, timeline.log, timeline.notes, error);
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return ParseOplLog(text, timeline.log, error);
}

bool LoadOplTimeline(const std::string& path, int loops, OplTimeline& timeline,
                     std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        error = "cannot open " + path;
        return false;
    }
    if (!ParseOplTimeline(bytes, loops, timeline, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
