/*
 * Turns a DRO capture into register writes for one chip, each stamped with a chip-sample index.
 * ParseDro checks signature and version, then reads 2.0 itself or hands 0.1 to ParseDro01. Both
 * add delays to a running millisecond count and convert that count at each write. Second-chip
 * writes are counted, not kept, and NoteSkipped reports them. After a failure the log can still
 * hold the writes read before the bad code, so callers must go by the return value.
 */
#include "platform/dro_file.h"

#include "platform/narrow.h"
#include "platform/opl2_registers.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view DroSignature = "DBRAWOPL";
constexpr std::uint64_t MsPerSecond = 1000;

// The caller must have checked that four bytes exist at `at`; the span does not check. Each byte
// is widened before its shift, since a byte of 80h or more shifted by 24 would not fit a signed
// int.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return Narrow<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::string Hex(unsigned value) {
    constexpr char Digits[] = "0123456789ABCDEF";
    return std::string{Digits[value >> 4 & 0xF], Digits[value & 0xF], 'h'};
}

// The dual and OPL3 notes appear even when nothing was skipped; a plain OPL2 capture gets one only
// if second-chip writes turned up.
void NoteSkipped(bool dual, bool opl3, std::uint64_t skipped, std::vector<std::string>& notes) {
    if (dual) {
        notes.push_back("two OPL2s: the first is played, the second's " + std::to_string(skipped) +
                        " writes are skipped");
    } else if (opl3) {
        notes.push_back("an OPL3 capture played on the YM3812: the first port's writes (the "
                        "OPL2-compatible set); the second port's " +
                        std::to_string(skipped) + " writes are skipped");
    } else if (skipped != 0) {
        notes.push_back("an OPL2 capture with " + std::to_string(skipped) +
                        " writes to a second chip: skipped");
    }
}

bool ParseDro01(std::span<const std::uint8_t> bytes, OplLog& log, std::vector<std::string>& notes,
                std::string& error) {
    // The early variant's 21 bytes are the least that holds the length fields and the hardware
    // byte read below.
    if (bytes.size() < Dro01EarlyDataStart) {
        error = "the DRO 0.1 header is cut short (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const std::uint8_t hardware = bytes[Dro01HardwareField];
    if (hardware > Dro01DualOpl2) {
        error = "unknown DRO 0.1 hardware type " + std::to_string(hardware);
        return false;
    }
    // The early variant's hardware field is one byte: what follows it is data already.
    bool early = bytes.size() < Dro01DataStart;
    // A file of 21 to 23 bytes ends inside the wide field, so it is early already, and the !early
    // test keeps the loop from reading past its end.
    for (std::size_t i = Dro01HardwareField + 1; !early && i < Dro01DataStart; ++i) {
        early = bytes[i] != 0;
    }
    const std::size_t start = early ? Dro01EarlyDataStart : Dro01DataStart;
    const std::uint64_t length = U32(bytes, Dro01LengthBytesField);
    // The subtraction cannot wrap: a file shorter than 24 bytes is early and starts its data at
    // 21, which the first check guaranteed.
    if (length > bytes.size() - start) {
        error = "the DRO 0.1 file is cut short: its header says " + std::to_string(length) +
                " bytes of data, it holds " + std::to_string(bytes.size() - start);
        return false;
    }
    // Cut to the header's length, so bytes after it are not read as codes.
    const std::span<const std::uint8_t> data = bytes.subspan(start, Narrow<std::size_t>(length));
    std::uint64_t ms = 0;
    std::uint64_t skipped = 0;
    bool second = false;
    std::size_t at = 0;
    // The operands a code at `at` needs, or false (with the reason) when the data ends first.
    const auto need = [&data, &at, &error](std::size_t count) {
        // `count` leaves out the code byte itself, hence the + 1. `at` is below the size at each
        // call, so the difference does not wrap.
        if (data.size() - at < count + 1) {
            error = "the DRO 0.1 data ends inside the code " + Hex(data[at]) + " at byte " +
                    std::to_string(at);
            return false;
        }
        return true;
    };
    while (at < data.size()) {
        const std::uint8_t code = data[at];
        if (code == Dro01ShortDelay || code == Dro01LongDelay) {
            const std::size_t size = code == Dro01ShortDelay ? 1 : 2;
            if (!need(size)) {
                return false;
            }
            // Bytes 00h 09h add 10 ms; 01h 2Ch 01h add 300 + 1 = 301 ms. Delays count whichever
            // chip is selected, as both share one timeline.
            ms += (size == 1 ? data[at + 1] : U16(data, at + 1)) + 1u;
            at += 1 + size;
            continue;
        }
        if (code == Dro01FirstChip || code == Dro01SecondChip) {
            second = code == Dro01SecondChip;
            ++at;
            continue;
        }
        std::uint8_t reg = code;
        if (code == Dro01Escape) {
            if (!need(2)) {
                return false;
            }
            // Stepping onto the register byte makes an escape look like a plain pair, so the value
            // at at + 1 and the step of 2 below fit both. For 04h 02h 20h, register 02h takes 20h
            // and three bytes are used.
            reg = data[++at];
        } else if (!need(1)) {
            return false;
        }
        const std::uint8_t value = data[at + 1];
        at += 2;
        if (second) {
            ++skipped;
        } else {
            log.writes.push_back(OplLogWrite{ChipSampleAtMs(ms), reg, value});
        }
    }
    // The maximum keeps a silent tail that the header counts but no delay covers.
    log.totalSamples = ChipSampleAtMs(std::max<std::uint64_t>(ms, U32(bytes, Dro01LengthMsField)));
    NoteSkipped(hardware == Dro01DualOpl2, hardware == Dro01Opl3, skipped, notes);
    return true;
}

} // namespace

bool IsDroFile(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= DroSignatureSize &&
           std::equal(DroSignature.begin(), DroSignature.end(), bytes.begin());
}

std::uint64_t ChipSampleAtMs(std::uint64_t ms) {
    // ms * 3579545 / (72 * 1000), rounded, the whole seconds first so nothing overflows.
    constexpr std::uint64_t Den = Opl2ClocksPerSample * MsPerSecond;
    // Each full Den of milliseconds is exactly Opl2MasterClockHz samples, so only the remainder
    // needs rounding, done by adding half of Den. For 1000 ms: (3579545000 + 36000) / 72000 =
    // 49716.
    return ms / Den * Opl2MasterClockHz + (ms % Den * Opl2MasterClockHz + Den / 2) / Den;
}

bool ParseDro(std::span<const std::uint8_t> bytes, OplLog& log, std::vector<std::string>& notes,
              std::string& version, std::string& error) {
    // Emptied first because the parsers only append. `version` is not reset, so it keeps its old
    // value if the signature or the first length check fails.
    log = OplLog{};
    notes.clear();
    if (!IsDroFile(bytes)) {
        error = "not a DRO file (no 'DBRAWOPL' signature)";
        return false;
    }
    // Enough for the two version words only; the layout after them depends on the version, so each
    // branch checks the rest itself.
    if (bytes.size() < DroLengthPairsField) {
        error = "the DRO header is cut short (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const std::uint16_t major = U16(bytes, DroVersionMajorField);
    const std::uint16_t minor = U16(bytes, DroVersionMinorField);
    version = std::to_string(major) + "." + std::to_string(minor);
    if (major == 0 && minor == 1) {
        return ParseDro01(bytes, log, notes, error);
    }
    if (major != 2 || minor != 0) {
        error = "DRO version " + version + " is not read (only 2.0 and 0.1 are)";
        return false;
    }
    if (bytes.size() < DroCodemapStart) {
        error = "the DRO header is cut short (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const std::uint8_t hardware = bytes[DroHardwareField];
    // Types 1 and 2 trade places between the versions: 2 is the OPL3 here, but two OPL2s in 0.1.
    // The two enums must not be mixed.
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
    // Bit 7 of a code selects the chip, which leaves 7 bits, or 128 values, to index the codemap.
    if (codemapLength > DroCodemapMax) {
        error = "the DRO codemap has " + std::to_string(codemapLength) + " entries (at most " +
                std::to_string(DroCodemapMax) + ")";
        return false;
    }
    const std::size_t dataStart = DroCodemapStart + codemapLength;
    const std::uint64_t pairs = U32(bytes, DroLengthPairsField);
    // dataStart is tested first, because the subtraction would wrap if the codemap ran past the
    // end. The division drops an odd last byte: 7 bytes of data hold 3 pairs.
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
        // Delay codes are compared as whole bytes and before the codemap, so they may lie outside
        // it, and one inside it still means a delay.
        if (code == shortDelay) {
            ms += value + 1u;
        } else if (code == longDelay) {
            // A value of 3 waits (3 + 1) * 256 = 1024 ms.
            ms += (value + 1u) * DroLongDelayMs;
        } else if ((code & ~DroSecondChipBit) >= codemapLength) {
            // The chip bit was masked off for the test, so a bad second-chip code fails the file
            // too instead of being skipped: with 10 entries, 8Ah gives index 10 and is refused.
            error = "DRO pair " + std::to_string(i) + " has the register code " +
                    std::to_string(code) + ", outside the codemap of " +
                    std::to_string(codemapLength);
            return false;
        } else if ((code & DroSecondChipBit) != 0) {
            ++skipped;
        } else {
            // Here bit 7 is clear and the code is below codemapLength, so it indexes the codemap
            // directly.
            log.writes.push_back(OplLogWrite{ChipSampleAtMs(ms), codemap[code], value});
        }
    }
    log.totalSamples = ChipSampleAtMs(std::max<std::uint64_t>(ms, U32(bytes, DroLengthMsField)));
    NoteSkipped(hardware == DroDualOpl2, hardware == DroOpl3, skipped, notes);
    return true;
}
