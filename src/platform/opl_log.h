// OPL2 register logs: every register write with the output sample it is made before.
//
// Text, one item a line:
//   # comment                      (lines starting with '#')
//   <sample_index> <reg> <value>   (decimal index; register and value as two hex digits)
//   <total_samples> end            (the last line: the log covers samples 0 .. total-1)
// Indices never decrease. A write at index i is applied before sample i is computed.
#pragma once

#include "platform/output_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Opl2;

struct OplLogWrite {
    std::uint64_t sample = 0;
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
};

struct OplLog {
    std::vector<std::string> comments; // without the '#'
    std::vector<OplLogWrite> writes;
    std::uint64_t totalSamples = 0;
};

// Parses a log's text. On failure returns false and says why, with the line number.
bool ParseOplLog(std::string_view text, OplLog& log, std::string& error);
bool LoadOplLog(const std::string& path, OplLog& log, std::string& error);

// Renders a log through `chip` (which the caller has reset), `totalSamples` samples into `out`.
void RenderOplLog(Opl2& chip, const OplLog& log, std::vector<std::int16_t>& out);

// Writes a log as the writes happen; the total is written when it is closed.
struct OplLogWriter {
    OutputFile out;
    std::uint64_t lastSample = 0;
    bool failed = false;
};

bool OpenOplLogWriter(OplLogWriter& w, const std::string& path, std::string_view firstComment);
void WriteOplLog(OplLogWriter& w, std::uint64_t sample, std::uint8_t reg, std::uint8_t value);
// Ends the log with "<total> end", closes it and puts it in place; false when anything could
// not be written (the file is then removed; OutputFailure(w.out) says why).
bool CloseOplLogWriter(OplLogWriter& w, std::uint64_t totalSamples);
