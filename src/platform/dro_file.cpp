/*
 * Turns a DRO capture into a register log whose writes carry chip-sample positions. ParseDro
 * checks the signature, header fields and sizes before it touches the data, then walks the pairs
 * once, adding delays to a running millisecond count and stamping each first-chip write with it.
 * Second-chip writes are counted and reported in the notes, not kept.
 */
#include "platform/dro_file.h"

#include "platform/narrow.h"
#include "platform/opl2_registers.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view DroSignature = "DBRAWOPL";
constexpr std::uint64_t MsPerSecond = 1000;

// The caller must have checked that four bytes are there. Each byte is widened before its shift,
// since a top byte of 128 or more would overflow a signed int.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return Narrow<std::uint16_t>(b[at] | b[at + 1] << 8);
}

} // namespace

bool IsDroFile(std::span<const std::uint8_t> bytes) {
    // The size test has to come first: the comparison reads eight bytes without looking at the end
    // of the span.
    return bytes.size() >= DroSignatureSize &&
           std::equal(DroSignature.begin(), DroSignature.end(), bytes.begin());
}

std::uint64_t ChipSampleAtMs(std::uint64_t ms) {
    // ms * 3579545 / (72 * 1000), rounded, the whole seconds first so nothing overflows.
    constexpr std::uint64_t Den = Opl2ClocksPerSample * MsPerSecond;
    // Each full 72,000 ms is exactly 3,579,545 samples, so only the remainder is rounded. For 1000
    // ms that is (3,579,545,000 + 36,000) / 72,000 = 49,716.
    return ms / Den * Opl2MasterClockHz + (ms % Den * Opl2MasterClockHz + Den / 2) / Den;
}

bool ParseDro(std::span<const std::uint8_t> bytes, OplLog& log, std::vector<std::string>& notes,
              std::string& error) {
    // Old results are dropped even when parsing fails. A bad pair further on leaves the writes
    // before it in the log, so use it only after true.
    log = OplLog{};
    notes.clear();
    if (!IsDroFile(bytes)) {
        error = "not a DRO file (no 'DBRAWOPL' signature)";
        return false;
    }
    if (bytes.size() < DroCodemapStart) {
        error = "the DRO header is cut short (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const std::uint16_t major = U16(bytes, DroVersionMajorField);
    const std::uint16_t minor = U16(bytes, DroVersionMinorField);
    if (major != 2 || minor != 0) {
        error = "DRO version " + std::to_string(major) + "." + std::to_string(minor) +
                " is not read (only 2.0 is)";
        return false;
    }
    const std::uint8_t hardware = bytes[DroHardwareField];
    if (hardware > DroOpl3) {
        error = "unknown DRO hardware type " + std::to_string(hardware);
        return false;
    }
    if (bytes[DroFormatField] != 0 || bytes[DroCompressionField] != 0) {
        error = "DRO format " + std::to_string(bytes[DroFormatField]) + ", compression " +
                std::to_string(bytes[DroCompressionField]) + " is not read (only 0, 0 is)";
        return false;
    }
    const std::size_t codemapLength = bytes[DroCodemapLengthField];
    if (codemapLength > DroCodemapMax) {
        error = "the DRO codemap has " + std::to_string(codemapLength) + " entries (at most " +
                std::to_string(DroCodemapMax) + ")";
        return false;
    }
    const std::size_t dataStart = DroCodemapStart + codemapLength;
    const std::uint64_t pairs = U32(bytes, DroLengthPairsField);
    // The first test keeps the subtraction from wrapping below zero. With 100 bytes and a codemap
    // of 10, data starts at 36 and at most 32 pairs fit; extra bytes at the end are accepted.
    if (dataStart > bytes.size() || pairs > (bytes.size() - dataStart) / 2) {
        error = "the DRO file is cut short: its header says " + std::to_string(pairs) +
                " pairs, it holds " +
                std::to_string(dataStart > bytes.size() ? 0 : (bytes.size() - dataStart) / 2);
        return false;
    }
    const std::span<const std::uint8_t> codemap = bytes.subspan(DroCodemapStart, codemapLength);
    const std::uint8_t shortDelay = bytes[DroShortDelayField];
    const std::uint8_t longDelay = bytes[DroLongDelayField];

    std::uint64_t ms = 0;
    std::uint64_t skipped = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::uint8_t code = bytes[dataStart + 2 * i];
        const std::uint8_t value = bytes[dataStart + 2 * i + 1];
        // Delay codes are tested before the codemap, so a code used for a delay never writes a
        // register. A short value of 4 adds 5 ms, a long value of 1 adds 512.
        if (code == shortDelay) {
            ms += value + 1u;
        } else if (code == longDelay) {
            ms += (value + 1u) * DroLongDelayMs;
        } else if ((code & ~DroSecondChipBit) >= codemapLength) {
            error = "DRO pair " + std::to_string(i) + " has the register code " +
                    std::to_string(code) + ", outside the codemap of " +
                    std::to_string(codemapLength);
            return false;
        } else if ((code & DroSecondChipBit) != 0) {
            ++skipped;
        } else {
            // Bit 7 is clear here, so the code itself is a valid codemap index. Writes with no
            // delay between them share one sample position.
            log.writes.push_back(OplLogWrite{ChipSampleAtMs(ms), codemap[code], value});
        }
    }
    // Taken from the summed delays, not the header's length field, so a delay after the last write
    // still counts.
    log.totalSamples = ChipSampleAtMs(ms);
    if (hardware == DroDualOpl2) {
        notes.push_back("two OPL2s: the first is played, the second's " + std::to_string(skipped) +
                        " writes are skipped");
    } else if (hardware == DroOpl3) {
        notes.push_back("an OPL3 capture played on the YM3812: the first port's writes (the "
                        "OPL2-compatible set); the second port's " +
                        std::to_string(skipped) + " writes are skipped");
    } else if (skipped != 0) {
        notes.push_back("an OPL2 capture with " + std::to_string(skipped) +
                        " writes to a second chip: skipped");
    }
    return true;
}
