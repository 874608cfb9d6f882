/*
 * Writes and reads 16-bit PCM WAV data, building each multi-byte field byte by byte so the host's
 * byte order doesn't matter. The writer must be opened, fed samples and closed in that order:
 * opening puts down a header with a data size of zero, feeding counts frames, and closing goes
 * back to offset 0 to rewrite the header from that count. A write error is kept in the writer's
 * failed flag and surfaces in the result of closing. The reader walks the chunks and stops at the
 * first data chunk, which must follow a usable format chunk.
 */
#include "platform/wav_file.h"

#include "platform/narrow.h"

#include <cstring>

namespace {

void PutLe16(unsigned char* p, std::uint32_t v) {
    p[0] = LowByte(v);
    p[1] = HighByte(v);
}
void PutLe32(unsigned char* p, std::uint32_t v) {
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}
// Does no bounds check: the caller makes sure that two bytes exist at `at`.
std::uint32_t GetLe16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(Wrap8(b[at])) | static_cast<std::uint32_t>(Wrap8(b[at + 1]))
                                                          << 8;
}
std::uint32_t GetLe32(std::string_view b, std::size_t at) {
    return GetLe16(b, at) | GetLe16(b, at + 2) << 16;
}

// The canonical header: RIFF, "fmt " of 16 bytes (PCM), "data".
void MakeHeader(unsigned char* h, std::uint32_t rateHz, std::uint16_t channels,
                std::uint64_t dataBytes) {
    // Sizes beyond 32 bits cannot be written; a reader then sees the largest the format holds.
    const std::uint32_t data =
        dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : Narrow<std::uint32_t>(dataBytes);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 44 + data - 8. The cap on `data` keeps this sum
    // from wrapping past 32 bits.
    PutLe32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1); // PCM
    PutLe16(h + 22, channels);
    PutLe32(h + 24, rateHz);
    // Bytes per second, then bytes per frame: 44,100 Hz in stereo gives 176,400 and 4.
    PutLe32(h + 28, rateHz * channels * 2);
    PutLe16(h + 32, channels * 2u);
    PutLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLe32(h + 40, data);
}

} // namespace

bool OpenWavWriter(WavWriter& w, const std::string& path, std::uint32_t rateHz,
                   std::uint16_t channels) {
    w = WavWriter{};
    w.rateHz = rateHz;
    w.channels = channels;
    if (!OpenOutputFile(w.out, path)) {
        w.failed = true;
        return false;
    }
    unsigned char header[44];
    MakeHeader(header, rateHz, channels, 0);
    w.failed = !WriteOutput(w.out, header, sizeof header);
    return !w.failed;
}

void WriteWavSamples(WavWriter& w, const std::int16_t* samples, std::size_t count) {
    if (!IsOutputOpen(w.out) || count == 0) {
        return;
    }
    unsigned char buffer[4096];
    std::size_t done = 0;
    while (done < count) {
        // The buffer holds 2,048 samples, so 5,000 go out as 2,048, 2,048 and 904.
        const std::size_t n = std::min<std::size_t>(count - done, sizeof buffer / 2);
        for (std::size_t i = 0; i < n; ++i) {
            PutLe16(buffer + 2 * i, Wrap16(samples[done + i]));
        }
        if (!WriteOutput(w.out, buffer, 2 * n)) {
            w.failed = true;
        }
        done += n;
    }
    // `count` should be a multiple of the channels, which must not be zero; the division drops a
    // remainder, and the closing header's size comes from `frames`.
    w.frames += count / w.channels;
}

bool CloseWavWriter(WavWriter& w) {
    if (!IsOutputOpen(w.out)) {
        return false;
    }
    unsigned char header[44];
    MakeHeader(header, w.rateHz, w.channels, w.frames * w.channels * 2);
    if (!SeekOutput(w.out, 0) || !WriteOutput(w.out, header, sizeof header)) {
        w.failed = true;
    }
    if (!FinishOutputFile(w.out)) {
        w.failed = true;
    }
    return !w.failed;
}

bool ParseWav(std::string_view bytes, WavData& wav, std::string& error) {
    wav = WavData{};
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(at, 4);
        const std::uint32_t size = GetLe32(bytes, at + 4);
        const std::size_t body = at + 8;
        // Compared with the bytes left, as `body + size` could wrap where size_t has 32 bits; the
        // loop's condition keeps the subtraction from going below zero.
        if (size > bytes.size() - body) {
            error = "chunk runs past the end of the file";
            return false;
        }
        if (id == "fmt " && !haveFormat) {
            if (size < 16) {
                error = "format chunk too short";
                return false;
            }
            if (GetLe16(bytes, body) != 1 || GetLe16(bytes, body + 14) != 16) {
                error = "not 16-bit PCM";
                return false;
            }
            wav.channels = Narrow<std::uint16_t>(GetLe16(bytes, body + 2));
            wav.rateHz = GetLe32(bytes, body + 4);
            // A format with zero channels doesn't count, so a later format chunk may still be
            // taken.
            haveFormat = wav.channels > 0;
        } else if (id == "data") {
            if (!haveFormat) {
                error = "data before the format";
                return false;
            }
            // An odd last byte is dropped.
            wav.samples.resize(size / 2);
            for (std::size_t i = 0; i < wav.samples.size(); ++i) {
                // The word's bits as a signed sample (memcpy: the browser build's library
                // has no std::bit_cast).
                const auto word = Narrow<std::uint16_t>(GetLe16(bytes, body + 2 * i));
                std::memcpy(&wav.samples[i], &word, sizeof word);
            }
            return true;
        }
        // Chunks are padded to even lengths: a body at 20 of size 5 puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return false;
}
