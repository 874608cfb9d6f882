// Where a text source (the music module's text, the contents file) breaks a rule, and why: kept
// as its parts so a caller can place it (vornix check's listing) or print it whole.
#pragma once

#include <string>

struct SourceError {
    int line = 0;   // from 1; 0 when the error concerns no single line
    int column = 0; // from 1; 0 when not known
    std::string message;
};

// "line 12: message", "line 12, column 5: message", or the message alone for line 0.
inline std::string FormatSourceError(const SourceError& error) {
    if (error.line == 0) {
        return error.message;
    }
    std::string place = "line " + std::to_string(error.line);
    if (error.column > 0) {
        place += ", column " + std::to_string(error.column);
    }
    return place + ": " + error.message;
}
