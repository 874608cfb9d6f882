/*
 * Decodes a capture in one pass over its byte pairs, keeping a running time in timer input cycles,
 * the current tick length and the selected chip. Delays and controls change that state, while
 * register writes for the first chip are logged at the time reached, converted to chip samples.
 * Oddities that still allow playback become notes; broken data ends the parse with an error.
 */
#include "platform/raw_file.h"

#include "platform/narrow.h"
#include "platform/opl2_registers.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view RawSignature = "RAWADATA";
// The PC timer's input is the 14.31818 MHz crystal / 12, the chip's clock the crystal / 4.
constexpr std::uint64_t ChipClocksPerTimerCycle = 3;

// The caller must have checked that `at + 1` is inside the span.
std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return Narrow<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint64_t ClockCycles(std::uint16_t clock) {
    return clock == 0 ? RawClockZeroCycles : clock;
}

// Adding half the divisor rounds to the nearest sample. Callers pass the total time from the
// start, so rounding errors don't add up over many short delays.
std::uint64_t ChipSampleAtCycles(std::uint64_t timerCycles) {
    return (timerCycles * ChipClocksPerTimerCycle + Opl2ClocksPerSample / 2) / Opl2ClocksPerSample;
}

} // namespace

bool IsRawFile(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= RawSignatureSize &&
           std::equal(RawSignature.begin(), RawSignature.end(), bytes.begin());
}

bool ParseRaw(std::span<const std::uint8_t> bytes, OplLog& log, std::vector<std::string>& notes,
              std::string& error) {
    // Cleared before the checks, so a rejected file leaves no earlier results. An error further on
    // can leave the writes read so far in `log`.
    log = OplLog{};
    notes.clear();
    if (!IsRawFile(bytes)) {
        error = "not a RAW capture (no 'RAWADATA' signature)";
        return false;
    }
    if (bytes.size() < RawDataStart) {
        error = "the RAW header is cut short (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    std::uint64_t cyclesPerTick = ClockCycles(U16(bytes, RawClockField));
    std::uint64_t cycles = 0; // timer input cycles from the start
    std::uint64_t skipped = 0;
    bool second = false;
    bool ended = false;
    std::size_t at = RawDataStart;
    // A single leftover byte ends the loop too and counts as a missing end mark.
    while (at + 2 <= bytes.size()) {
        const std::uint8_t value = bytes[at];
        const std::uint8_t reg = bytes[at + 1];
        at += 2;
        if (value == RawEndByte && reg == RawEndByte) {
            ended = true;
            break;
        }
        // Tested before the chip selection, so time also passes while the second chip is selected.
        // With a clock of 1193, a delay of 10 adds 11930 cycles, about 10 ms.
        if (reg == RawDelayRegister) {
            cycles += value * cyclesPerTick;
        } else if (reg == RawControlRegister && value == RawClockChange) {
            // `at` is already past the control pair, so the new clock word needs two more bytes;
            // `at - 2` in the message is where the pair began.
            if (at + 2 > bytes.size()) {
                error = "the RAW data ends inside a clock change at byte " + std::to_string(at - 2);
                return false;
            }
            cyclesPerTick = ClockCycles(U16(bytes, at));
            at += 2;
        } else if (reg == RawControlRegister && (value == RawFirstChip || value == RawSecondChip)) {
            second = value == RawSecondChip;
        } else if (reg == RawControlRegister) {
            error = "the RAW control " + std::to_string(value) + " at byte " +
                    std::to_string(at - 2) + " is unknown";
            return false;
        } else if (second) {
            ++skipped;
        } else {
            log.writes.push_back(OplLogWrite{ChipSampleAtCycles(cycles), reg, value});
        }
    }
    if (!ended) {
        notes.push_back("no end mark: played to the end of the file");
    } else if (at < bytes.size()) {
        notes.push_back(std::to_string(bytes.size() - at) +
                        " bytes after the end mark: not played");
    }
    if (skipped != 0) {
        notes.push_back("a second chip's (or OPL3 port's) " + std::to_string(skipped) +
                        " writes are skipped");
    }
    // Taken from the final time rather than the last write, so a closing delay still counts
    // towards the length.
    log.totalSamples = ChipSampleAtCycles(cycles);
    return true;
}
