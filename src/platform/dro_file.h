// DRO files, version 2.0: an emulator's capture of the OPL writes a program made, with delays
// in milliseconds. Read into the register log's timeline (an OplLog at chip-sample indices).
//
// Layout (words little endian):
//   0   8   "DBRAWOPL"
//   8   2   version major (2)        10  2   version minor (0)
//   12  4   length in register/value pairs
//   16  4   length in milliseconds
//   20  1   hardware: 0 OPL2, 1 two OPL2s, 2 OPL3
//   21  1   format (0: pairs interleaved)   22  1   compression (0: none)
//   23  1   the short-delay code: its value + 1 milliseconds
//   24  1   the long-delay code: (its value + 1) * 256 milliseconds
//   25  1   codemap length (at most 128)
//   26  n   codemap: a code's register; bit 7 of a code selects the second chip (or the
//           OPL3's second port)
//   then the pairs: a code (or a delay code) and a value
#pragma once

#include "platform/opl_log.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr std::size_t DroSignatureSize = 8;
constexpr std::size_t DroVersionMajorField = 8;
constexpr std::size_t DroVersionMinorField = 10;
constexpr std::size_t DroLengthPairsField = 12;
constexpr std::size_t DroLengthMsField = 16;
constexpr std::size_t DroHardwareField = 20;
constexpr std::size_t DroFormatField = 21;
constexpr std::size_t DroCompressionField = 22;
constexpr std::size_t DroShortDelayField = 23;
constexpr std::size_t DroLongDelayField = 24;
constexpr std::size_t DroCodemapLengthField = 25;
constexpr std::size_t DroCodemapStart = 26;
constexpr std::size_t DroCodemapMax = 128;
constexpr std::uint8_t DroSecondChipBit = 0x80;
constexpr std::uint64_t DroLongDelayMs = 256;

enum DroHardware : std::uint8_t {
    DroOpl2 = 0,
    DroDualOpl2 = 1,
    DroOpl3 = 2,
};

// Whether `bytes` start with the DRO signature.
bool IsDroFile(std::span<const std::uint8_t> bytes);

// Chip samples from the start at `ms` milliseconds (the nearest; from the whole count, so the
// delays never drift).
std::uint64_t ChipSampleAtMs(std::uint64_t ms);

// Reads a DRO 2.0 into `log`: the first chip's (or the OPL3's first port's) writes; `notes`
// says what was skipped. False with the reason when the file is no DRO 2.0 or is broken.
bool ParseDro(std::span<const std::uint8_t> bytes, OplLog& log, std::vector<std::string>& notes,
              std::string& error);
