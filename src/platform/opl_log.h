// OPL2 register logs: every register write with the output sample it is made before.
//
// Text, one item a line:
//   # comment                      (lines starting with '#')
//   <sample_index> <reg> <value>   (decimal index; register and value as two hex digits)
//   <total_samples> end            (the last line: the log covers samples 0 .. total-1)
// Indices never decrease. A write at index i is made before sample i is computed; the writes
// of one index (and those queued behind them) go onto the chip at the bus pace (OplBusPace).
#pragma once

#include "platform/opl2.h"
#include "platform/output_file.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Opl2;

// Eight bytes a write, so that a capture's writes held whole stay compact: the chip sample in
// 48 bits (more than 180 years of samples), the register and the value in 8 bits each.
struct OplLogWrite {
    std::uint64_t sample : 48 = 0;
    std::uint8_t reg = 0;
    std::uint8_t value = 0;
};
static_assert(sizeof(OplLogWrite) == 8);

struct OplLog {
    std::vector<std::string> comments; // without the '#'
    std::vector<OplLogWrite> writes;
    std::uint64_t totalSamples = 0;
};

// Parses a log's text. On failure returns false and says why, with the line number.
bool ParseOplLog(std::string_view text, OplLog& log, std::string& error);
bool LoadOplLog(const std::string& path, OplLog& log, std::string& error);

// The bus pace: the writes go onto the chip one after another in the order they were made, each
// taking the bus for 120 master clocks (the index write, then 24 clocks after its start the data
// write), the next starting when the bus is free. A write made at index i starts on the first
// clock of sample i's period (those of index 0 five clocks into it, after the reset), or later
// when the bus is still busy. The data write then lands at some point of a sample period; the
// chip takes a write as made at 24 clocks into the period, so one landing in the first or the
// last third of a period reaches the part of the chip it writes to a sample earlier or later
// than that, as the chip's order of work within the period says (see BusPaceShift).
constexpr std::uint64_t OplBusWriteClocks = 120;
constexpr std::uint64_t OplBusDataClock = 24;      // the data write, from the write's start
constexpr std::uint64_t OplBusFirstStartClock = 5; // index 0's writes, into sample 0's period

struct OplBusPace {
    std::uint64_t freeClock = 0;  // when the bus is free again (clocks from sample 0's period)
    std::uint64_t lastSample = 0; // the last write's sample, so that none goes back
    Opl2Landing lastLanding = Opl2Landing::WritePoint; // where the last write lands in it
};

// The sample before which a write made at `index` reaches the chip (applied with
// WriteOpl2RegisterLanding and bus.lastLanding before that sample is computed). A BDh write
// landing before a period's write point is paced to the sample before, landing at its end.
std::uint64_t PaceOplWrite(OplBusPace& bus, std::uint64_t index, std::uint8_t reg);

// Renders a log through `chip` (which the caller has reset), `totalSamples` samples into `out`,
// the writes at the bus pace; a write paced past the end is not made.
void RenderOplLog(Opl2& chip, const OplLog& log, std::vector<std::int16_t>& out);

// The same a part at a time: where the render of a log stands.
struct OplLogCursor {
    OplBusPace bus;
    std::size_t next = 0;         // the next write
    std::uint64_t nextSample = 0; // the sample it reaches the chip before, once paced
    Opl2Landing nextLanding = Opl2Landing::WritePoint;
    bool nextPaced = false;
    std::uint64_t sample = 0; // the next sample to render
};
// Renders the next samples of `log` (at most `count`, never past its end) into `out`; returns
// how many.
std::size_t RenderOplLogPart(Opl2& chip, const OplLog& log, OplLogCursor& cursor, std::int16_t* out,
                             std::size_t count);

// The same from writes given one at a time (a file read as it plays, not held): `source`
// fills the next write and returns true, or returns false at the end.
using OplWriteSource = std::function<bool(OplLogWrite&)>;
struct OplStreamCursor {
    OplBusPace bus;
    OplLogWrite write; // the next write, once taken from the source
    bool held = false;
    bool ended = false;
    std::uint64_t nextSample = 0;
    Opl2Landing nextLanding = Opl2Landing::WritePoint;
    bool nextPaced = false;
    std::uint64_t sample = 0;
};
std::size_t RenderOplStream(Opl2& chip, const OplWriteSource& source, std::uint64_t totalSamples,
                            OplStreamCursor& cursor, std::int16_t* out, std::size_t count);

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
