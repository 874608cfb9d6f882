/*
 * Turns a byte stream of register writes and delays into a log of writes stamped in chip samples,
 * and guesses whether unnamed bytes are such a stream. Both entry points first split off the units
 * with the same helper, so they agree on the type. The guess is stricter than the parser, which
 * takes a register of any number. Nothing is kept between calls.
 */
#include "platform/imf_file.h"

#include "platform/narrow.h"
#include "platform/opl2_registers.h"

namespace {

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return Narrow<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Chip samples at `ticks` of a `rateHz` timer, the nearest, from the whole count.
std::uint64_t ChipSampleAtTicks(std::uint64_t ticks, std::uint32_t rateHz) {
    const std::uint64_t den = std::uint64_t{rateHz} * Opl2ClocksPerSample;
    // Whole multiples of `den` are scaled apart from the remainder, so the product stays small for
    // long songs; `den / 2` rounds. At 560 Hz a tick is about 88.8 samples, so tick 1 gives 89.
    return ticks / den * Opl2MasterClockHz + (ticks % den * Opl2MasterClockHz + den / 2) / den;
}

// The registers the chip has (the test register 00h included: type 0 files start with it).
bool ChipHasRegister(std::uint8_t reg) {
    if (reg <= Opl2TimerControl || reg == Opl2KeySplit || reg == Opl2DepthRhythm) {
        return true;
    }
    if ((reg >= Opl2OperatorFlags && reg < Opl2FNumberLow) || reg >= Opl2Waveform) {
        const int offset = reg & Opl2OffsetMask;
        // Offsets run in groups of eight with six used: 26h has offset 6 and is refused.
        return offset < Opl2OperatorOffsets && (offset & 7) < 6;
    }
    return reg >= Opl2FNumberLow && (reg & Opl2ChannelMask) < Opl2Channels;
}

// The units of a file: type 1 when its first word is a length that fits.
std::span<const std::uint8_t> Units(std::span<const std::uint8_t> bytes, int& type) {
    const std::size_t length = bytes.size() >= ImfLengthFieldSize ? U16(bytes, 0) : 0;
    // A nonzero length implies that the field is present, so the subtraction cannot wrap.
    if (length != 0 && length <= bytes.size() - ImfLengthFieldSize) {
        type = 1;
        return bytes.subspan(ImfLengthFieldSize, length);
    }
    type = 0;
    return bytes;
}

} // namespace

bool LooksLikeImf(std::span<const std::uint8_t> bytes) {
    int type = 0;
    const std::span<const std::uint8_t> units = Units(bytes, type);
    // A nonzero first word that does not fit ends here, though ParseImf reads it with a note.
    if (units.size() < ImfUnitSize || (type == 0 && (units[0] != 0 || units[1] != 0))) {
        return false;
    }
    for (std::size_t at = 0; at + ImfUnitSize <= units.size(); at += ImfUnitSize) {
        if (!ChipHasRegister(units[at])) {
            return false;
        }
    }
    return true;
}

bool ParseImf(std::span<const std::uint8_t> bytes, std::uint32_t rateHz, OplLog& log, int& type,
              std::vector<std::string>& notes, std::string& error) {
    // Cleared before the checks, so a failure leaves an empty log.
    log = OplLog{};
    notes.clear();
    if (rateHz == 0) {
        error = "an IMF needs a timer rate above 0 Hz";
        return false;
    }
    const std::span<const std::uint8_t> units = Units(bytes, type);
    if (units.size() < ImfUnitSize) {
        error = "not an IMF: no whole unit of register, value and delay";
        return false;
    }
    if (type == 0 && bytes.size() >= ImfLengthFieldSize && U16(bytes, 0) != 0) {
        notes.push_back("the first word is no length that fits the file: read as type 0");
    }
    std::uint64_t ticks = 0;
    std::size_t at = 0;
    for (; at + ImfUnitSize <= units.size(); at += ImfUnitSize) {
        log.writes.push_back(
            OplLogWrite{ChipSampleAtTicks(ticks, rateHz), units[at], units[at + 1]});
        // Added after the write is stamped: delays 5 and 3 put the first two writes at ticks 0 and
        // 5.
        ticks += U16(units, at + 2);
    }
    if (at != units.size()) {
        notes.push_back("the last " + std::to_string(units.size() - at) +
                        " bytes are no whole unit: left out");
    }
    if (type == 1 && ImfLengthFieldSize + units.size() < bytes.size()) {
        notes.push_back(std::to_string(bytes.size() - ImfLengthFieldSize - units.size()) +
                        " bytes after the song (a tag): not played");
    }
    // Includes the last unit's delay, so closing silence counts.
    log.totalSamples = ChipSampleAtTicks(ticks, rateHz);
    return true;
}
