// The music module's text form: instruments with their eleven register values, the order
// list, patterns of nine tracks, and tracks as rows of note, octave, instrument, effect and
// parameter. CompileModuleText packs it (identical tracks shared, empty rows run-length
// packed); DecompileModule gives the text back. The form is described in issue/music/README.md.
#pragma once

#include "platform/source_error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Compiles module text into the packed module. On failure returns false with every line that
// breaks a rule, in line order, one error a line (the lines after a broken keyword line that
// belong to it are passed over); the module as a whole (line 0) is judged only when no line
// is broken, and then stops at its first fault.
bool CompileModuleText(std::string_view text, std::vector<std::uint8_t>& module,
                       std::vector<SourceError>& errors);
// The same, with the first of the errors.
bool CompileModuleText(std::string_view text, std::vector<std::uint8_t>& module,
                       SourceError& error);
// The same, with the error as one line of text ("line 12: ...").
bool CompileModuleText(std::string_view text, std::vector<std::uint8_t>& module,
                       std::string& error);

// Writes the text of a module the player can play (one that CheckModule accepts). On failure
// returns false with what is wrong. `exact` tells whether compiling the text gives the same
// bytes again; it does for every module the compiler made, not for one packed differently
// (split runs, unused or renumbered tracks, octaves on rows without a note).
bool DecompileModule(const std::vector<std::uint8_t>& module, std::string& text, bool& exact,
                     std::string& error);
