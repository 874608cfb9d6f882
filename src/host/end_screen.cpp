/*
 * Rebuilds a text screen from terminal output: ScreenLines splits the UTF-8 text into rows of code
 * page 437, and MakeEndScreen draws the last of them from the top row down, fills the rest with
 * blanks and places the cursor below.
 */
#include "host/end_screen.h"

#include "platform/bios.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t PromptAttribute = 0x07; // light grey on black, as DOS starts

// The terminal's lines in code page 437, wrapped at the screen's width as the BIOS wraps them.
std::vector<std::string> ScreenLines(std::string_view utf8) {
    std::vector<std::string> lines(1);
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        if (!DecodeUtf8Character(utf8, pos, c)) {
            ++pos;
            continue;
        }
        if (c == U'\n') {
            lines.emplace_back();
            continue;
        }
        if (c == U'\r') {
            continue;
        }
        // The wrap waits for the next character, so a line of exactly TextColumns characters
        // followed by a newline leaves no empty row behind it.
        if (lines.back().size() == TextColumns) {
            lines.emplace_back();
        }
        const int code = UnicodeToCp437(c);
        lines.back() += static_cast<char>(code > 0 ? code : '?');
    }
    return lines;
}

} // namespace

void MakeEndScreen(std::string_view utf8, Pc& screen) {
    std::vector<std::string> lines = ScreenLines(utf8);
    if (lines.back().empty()) {
        lines.pop_back(); // the cursor stands on the line after the last one printed
    }
    // One row is kept free for the cursor. With 25 rows and 30 lines, shown is 24 and screen row 0
    // takes lines[6].
    const std::size_t shown = std::min<std::size_t>(lines.size(), TextRows - 1);
    screen.vga.videoMode = TextMode3;
    for (int row = 0; row < TextRows; ++row) {
        // Rows from shown on give an index past the last line; printed is already false there
        // before lines[line] is read.
        const std::size_t line = lines.size() - shown + Narrow<std::size_t>(row);
        for (int column = 0; column < TextColumns; ++column) {
            const bool printed = Narrow<std::size_t>(row) < shown &&
                                 Narrow<std::size_t>(column) < lines[line].size();
            const std::uint8_t c =
                printed ? Wrap8(lines[line][Narrow<std::size_t>(column)]) : std::uint8_t{' '};
            BiosWriteCharacter(screen, column, row, c, PromptAttribute);
        }
    }
    screen.console.graphicsOutput = false;
    screen.console.column = 1;
    screen.console.row = Narrow<std::uint8_t>(shown + 1);
}
