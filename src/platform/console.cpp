/*
 * Puts text on the screen byte by byte and hands out key presses, both through the cursor, colour
 * and pending-key state in pc.console. ConsoleWrite feeds PutCharacter, which draws a cell, passes
 * it to the host in text mode and moves the 1-based cursor. Writes, line ends and key reads first
 * call CheckBreak, which itself writes through the same functions.
 */
#include "platform/console.h"

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <string>

namespace {

bool InTextMode(const Pc& pc) {
    return !pc.console.graphicsOutput;
}

void LineFeed(Pc& pc) {
    Console& con = pc.console;
    // On the last row the cursor stays and the screen moves instead. The column is kept either
    // way, so a new line also needs a carriage return.
    if (con.row < TextRows) {
        ++con.row;
    } else {
        BiosScrollUp(pc, con.textAttr);
    }
    if (InTextMode(pc) && pc.host != nullptr) {
        pc.host->TerminalOutput(pc, "\n");
    }
}

// One character at the cursor, control characters acting as the console defines them.
void PutCharacter(Pc& pc, std::uint8_t c) {
    Console& con = pc.console;
    switch (c) {
    case AsciiBell:
        TraceEvent(pc, "bell");
        BiosBell(pc);
        return;
    case AsciiBackspace:
        // Only moves the cursor: the cell keeps its character, the host is not told, and column 1
        // is the stop.
        if (con.column > 1) {
            --con.column;
        }
        return;
    case AsciiCarriageReturn:
        con.column = 1;
        return;
    case AsciiLineFeed:
        LineFeed(pc);
        return;
    default:
        break;
    }
    BiosWriteCharacter(pc, con.column - 1, con.row - 1, c, con.textAttr);
    if (InTextMode(pc) && pc.host != nullptr) {
        std::string utf8;
        AppendUtf8(utf8, Cp437ToUnicode(c));
        pc.host->TerminalOutput(pc, utf8);
    }
    // The wrap happens at once, not at the next character, so writing the last cell of the bottom
    // row scrolls the screen.
    if (++con.column > TextColumns) {
        con.column = 1;
        LineFeed(pc);
    }
}

std::string TraceText(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        const std::uint8_t c = Wrap8(ch);
        // The backslash is escaped too, so that a literal one cannot be mistaken for the start of
        // an escape; byte 13 comes out as \x0d.
        if (c < 32 || c == '\\') {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            AppendUtf8(out, Cp437ToUnicode(c));
        }
    }
    return out;
}

} // namespace

void ConsoleStartUp(Pc& pc) {
    const std::uint8_t mode = pc.vga.videoMode;
    if (!(mode <= 3 || mode == 7)) {
        BiosSetVideoMode(pc, TextMode3);
    }
    Console& con = pc.console;
    // Read after the possible mode switch, which clears the screen; the cell's high byte is its
    // attribute.
    const std::uint16_t cell = pc.vga.textMemory[(con.row - 1) * TextColumns + (con.column - 1)];
    con.startAttr = HighByte(cell);
    con.textAttr = con.startAttr;
    con.graphicsOutput = false;
    con.breakChecking = true;
}

void ConsoleTextMode(Pc& pc) {
    BiosSetVideoMode(pc, TextMode3);
    Console& con = pc.console;
    con.column = 1;
    con.row = 1;
    con.textAttr = con.startAttr;
    con.graphicsOutput = false;
}

void ConsoleGraphicsOutput(Pc& pc) {
    pc.console.graphicsOutput = true;
}

void SetTextColour(Pc& pc, std::uint8_t colour) {
    // Bits 4-6 (the background found at start-up) stay; above 15 the blink bit is added.
    Console& con = pc.console;
    // With textAttr 17h, colour 20 gives 10h | 04h | 80h = 94h.
    con.textAttr =
        Narrow<std::uint8_t>((con.textAttr & 0x70) | (colour & 0x0F) | (colour > 15 ? 0x80 : 0));
}

void PlaceCursor(Pc& pc, int column, int row) {
    // A position off the 80x25 area is ignored whole: neither coordinate changes.
    if (column < 1 || column > TextColumns || row < 1 || row > TextRows) {
        return;
    }
    pc.console.column = Narrow<std::uint8_t>(column);
    pc.console.row = Narrow<std::uint8_t>(row);
}

void ConsoleWrite(Pc& pc, std::string_view text) {
    CheckBreak(pc);
    const Console& con = pc.console;
    TraceEvent(pc, "write " + std::to_string(con.column) + " " + std::to_string(con.row) + " " +
                       std::to_string(con.textAttr) + " \"" + TraceText(text) + "\"");
    if (pc.host != nullptr) {
        pc.host->ConsoleWritten(pc, text);
    }
    for (char c : text) {
        PutCharacter(pc, Wrap8(c));
    }
}

void ConsoleWriteChar(Pc& pc, std::uint8_t character) {
    const char c = ByteChar(character);
    ConsoleWrite(pc, std::string_view(&c, 1));
}

void ConsoleEndLine(Pc& pc) {
    CheckBreak(pc);
    // Goes straight to PutCharacter, so a line end causes no write trace event and no
    // ConsoleWritten call.
    PutCharacter(pc, 13);
    PutCharacter(pc, 10);
}

bool ConsoleKeyWaiting(Pc& pc) {
    // A break counts as a waiting key: the BIOS puts a zero word in for it, and the next
    // read acts on it.
    return pc.console.pendingScanCode || pc.keyboard.breakPending || BiosKeyAvailable(pc);
}

// A key without a character takes two calls: the first returns 0 and stores the scan code, the
// second returns that code. F1, word 3B00h, reads as 0 and then 3Bh.
std::uint8_t ConsoleReadKey(Pc& pc) {
    CheckBreak(pc);
    Console& con = pc.console;
    if (con.pendingScanCode) {
        con.pendingScanCode = false;
        return con.scanCode;
    }
    const KeyWord word = BiosReadKey(pc);
    // Catches a break that came in during the wait; its zero word would otherwise be taken for a
    // key with scan code 0.
    CheckBreak(pc);
    const std::uint8_t character = LowByte(word);
    if (character == 0) {
        con.pendingScanCode = true;
        con.scanCode = HighByte(word);
    }
    return character;
}

void ConsoleWait(Pc& pc, std::uint16_t ms) {
    if (ms == 0) {
        return;
    }
    SyncClock(pc);
    AdvanceClock(pc, pc.clock + ms * TicksPerMs);
}

void CheckBreak(Pc& pc) {
    if (!pc.keyboard.breakPending || !pc.console.breakChecking) {
        return;
    }
    // Must be cleared before the writes below: both call CheckBreak again and would recurse
    // without end.
    pc.keyboard.breakPending = false;
    pc.keyboard.head = 0;
    pc.keyboard.count = 0;
    pc.console.pendingScanCode = false;
    ConsoleWrite(pc, "^C");
    ConsoleEndLine(pc);
    EndProgram(pc, 255);
}
