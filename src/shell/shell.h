// The reader program: start-up, the issue loop and shut-down. Runs on an emulated PC and
// ends through EndProgram (ProgramEnd unwinds to the host).
#pragma once

#include "platform/issue_files.h"
#include "platform/pc.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The issue's files the shell opens itself, and the key of the hidden page (it has no contents
// entry; Tab in the menu opens it).
constexpr const char* HiddenPageKey = "vx1e_xxx";

// The magazine's name, as its banner and the window's title give it.
constexpr std::string_view MagazineName = "VORNIX Sys";

struct Variant {
    std::string_view versionText;
    std::uint16_t bannerPauseMs;
    std::uint16_t blackPauseMs;
    std::uint16_t introPauseMs;
};

constexpr Variant Variant106b{"1.06b", 1500, 3000, 5000};
constexpr Variant Variant105b{"1.05b", 1500, 2000, 4500};
#if defined(VORNIX_VARIANT_105B)
inline constexpr const Variant& BuildVariant = Variant105b;
#else
inline constexpr const Variant& BuildVariant = Variant106b;
#endif

// The command-line rule: false when the first word is "nosound" or "NOSOUND".
bool SoundEnabledFor(std::string_view commandTail);
// The intro picture of `pc`'s data folder decoded into its frame buffer, its palette's 6-bit
// components into `palette` (for a host's window icon; `pc` is a scratch PC without a host).
// False when the file is missing or cannot be read as a picture.
bool DecodeIntroPicture(Pc& pc, std::array<std::uint8_t, 256 * 3>& palette);
std::string_view FirstWord(std::string_view commandTail);
// The title of the music module in `pc`'s data folder (UTF-8), else its file's name (`pc` is a
// scratch PC without a host).
std::string IssueMusicTitle(Pc& pc);

// Runs the whole program on `pc` (its command tail in pc.runtime.commandTail). Never returns:
// the end comes through EndProgram.
[[noreturn]] void RunVornixSys(Pc& pc, const Variant& variant = BuildVariant);
