// DRO files: an emulator's capture of the OPL writes a program made, with delays in
// milliseconds. Read into the register log's timeline (an OplLog at chip-sample indices). The
// song lasts to its last delay, or to the header's length when that runs past it.
//
// Version 2.0 (words little endian):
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
//
// Version 0.1 (the first; its version words read 0, 1):
//   12  4   length in milliseconds   16  4   length of the data in bytes
//   20  1   hardware: 0 OPL2, 1 OPL3, 2 two OPL2s; in most files the first byte of a 32-bit
//           field, whose other three bytes are zero; early files have the one byte only, and
//           there bytes 21-23 are already data (told apart by those three bytes)
//   then the data: a register and its value, or a code: 00h n (n + 1 ms), 01h n n (a 16-bit
//   n + 1 ms), 02h and 03h (the first or the second chip, or OPL3 port, from now on),
//   04h r v (an escape: register r, one of 00h-04h, takes v)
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

constexpr std::size_t Dro01LengthMsField = 12;
constexpr std::size_t Dro01LengthBytesField = 16;
constexpr std::size_t Dro01HardwareField = 20;
constexpr std::size_t Dro01HardwareFieldSize = 4; // one byte in the early variant
constexpr std::size_t Dro01EarlyDataStart = 21;
constexpr std::size_t Dro01DataStart = 24;
enum Dro01Hardware : std::uint8_t {
    Dro01Opl2 = 0,
    Dro01Opl3 = 1,
    Dro01DualOpl2 = 2,
};
enum Dro01Code : std::uint8_t {
    Dro01ShortDelay = 0x00, // n: n + 1 ms
    Dro01LongDelay = 0x01,  // n n: a 16-bit n + 1 ms
    Dro01FirstChip = 0x02,
    Dro01SecondChip = 0x03,
    Dro01Escape = 0x04, // r v: register r (00h-04h) takes v
};

// Whether `bytes` start with the DRO signature.
bool IsDroFile(std::span<const std::uint8_t> bytes);

// Chip samples from the start at `ms` milliseconds (the nearest; from the whole count, so the
// delays never drift).
std::uint64_t ChipSampleAtMs(std::uint64_t ms);

// Reads a DRO 2.0 or 0.1 into `log`: the first chip's (or the OPL3's first port's) writes;
// `notes` says what was skipped. `version` is set to "2.0" or "0.1". False with the reason
// when the file is no DRO of these versions or is broken.
bool ParseDro(std::span<const std::uint8_t> bytes, OplLog& log, std::vector<std::string>& notes,
              std::string& version, std::string& error);
