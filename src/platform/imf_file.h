// IMF files: a game's music as the bytes it sends to the OPL2, each write followed by a delay
// in ticks of the game's own timer (560 Hz in most games, 700 Hz in those whose files are
// named .wlf), which the file does not say. Read into the register log's timeline.
//
// Units of four bytes: the register, its value, a 16-bit delay (little endian) before the
// next unit. Type 0: the whole file is units. Type 1: a 16-bit length in bytes first, then
// that many bytes of units, then anything (a tag); told apart by that first word: 0 in a
// type 0 file (its first unit writes register 00h).
#pragma once

#include "platform/opl_log.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr std::size_t ImfUnitSize = 4;
constexpr std::size_t ImfLengthFieldSize = 2;
constexpr std::uint32_t ImfRateHz = 560;     // .imf
constexpr std::uint32_t ImfWolfRateHz = 700; // .wlf

// Whether `bytes` look like an IMF with no name to tell: a type 1 length that fits the file,
// or type 0, and every unit's register one the chip has.
bool LooksLikeImf(std::span<const std::uint8_t> bytes);

// Reads an IMF at `rateHz` ticks a second into `log`; `type` is set to 0 or 1 and `notes`
// says what was left out. False with the reason when it cannot be one.
bool ParseImf(std::span<const std::uint8_t> bytes, std::uint32_t rateHz, OplLog& log, int& type,
              std::vector<std::string>& notes, std::string& error);
