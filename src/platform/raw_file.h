// RAW captures (RdosPlay's "RAWADATA"): the OPL writes a program made, with delays in ticks
// of a clock whose period is a count of the PC timer's 1,193,182 Hz input, changeable on the
// way. Read into the register log's timeline.
//
// Layout (words little endian):
//   0   8   "RAWADATA"
//   8   2   the clock: timer input cycles a tick (0 counts 65536, as the timer's own reload)
//   10  pairs of a value, then its register (the other way round from DRO and IMF), up to
//       the end mark FFh FFh; a register of 00h is a delay of value ticks, 02h a control:
//       value 00h a clock change (the new clock word follows), 01h and 02h the first or the
//       second chip (or OPL3 port) from now on
#pragma once

#include "platform/opl_log.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr std::size_t RawSignatureSize = 8;
constexpr std::size_t RawClockField = 8;
constexpr std::size_t RawDataStart = 10;
constexpr std::uint8_t RawDelayRegister = 0x00;
constexpr std::uint8_t RawControlRegister = 0x02;
constexpr std::uint8_t RawClockChange = 0x00;
constexpr std::uint8_t RawFirstChip = 0x01;
constexpr std::uint8_t RawSecondChip = 0x02;
constexpr std::uint8_t RawEndByte = 0xFF; // FFh FFh ends the data
constexpr std::uint64_t RawClockZeroCycles = 65536;

bool IsRawFile(std::span<const std::uint8_t> bytes);

// Reads a RAW capture into `log`: the first chip's writes; `notes` says what was skipped or
// missing. False with the reason when it is none or is broken.
bool ParseRaw(std::span<const std::uint8_t> bytes, OplLog& log, std::vector<std::string>& notes,
              std::string& error);
