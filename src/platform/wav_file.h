// WAV files of 16-bit PCM: a streaming writer that fills in the sizes when it is closed, and a
// reader for the canonical 44-byte-header form.
#pragma once

#include "platform/output_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct WavWriter {
    OutputFile out;
    std::uint32_t rateHz = 0;
    std::uint16_t channels = 1;
    std::uint64_t frames = 0;
    bool failed = false;
};

bool OpenWavWriter(WavWriter& w, const std::string& path, std::uint32_t rateHz,
                   std::uint16_t channels = 1);
// `count` samples (frames * channels), interleaved.
void WriteWavSamples(WavWriter& w, const std::int16_t* samples, std::size_t count);
// Patches the header's sizes, closes and puts the file in place; false when anything could not
// be written (the file is then removed; OutputFailure(w.out) says why).
bool CloseWavWriter(WavWriter& w);

struct WavData {
    std::uint32_t rateHz = 0;
    std::uint16_t channels = 0;
    std::vector<std::int16_t> samples; // interleaved
};

// Reads a RIFF/WAVE file of 16-bit PCM (any chunk order; the first "fmt " and "data" chunks).
bool ParseWav(std::string_view bytes, WavData& wav, std::string& error);
