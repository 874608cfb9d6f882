// Where a text source (the music module's text, the contents file) breaks a rule, and why: kept
// as its parts so a caller can place it (vornix check's listing) or print it whole.
#pragma once

#include <string>

struct SourceError {
    std::string file; // as the caller names the source; empty when it names none
    int line = 0;     // from 1; 0 when the error concerns no single line
    int column = 0;   // from 1; 0 when not known
    std::string message;
};

// "file: line 12: message", "file: line 12, column 5: message", or "file: message" for line 0;
// without "file: " when there is no file.
inline std::string FormatSourceError(const SourceError& error) {
    std::string text = error.file.empty() ? "" : error.file + ": ";
    if (error.line > 0) {
        text += "line " + std::to_string(error.line);
        if (error.column > 0) {
            text += ", column " + std::to_string(error.column);
        }
        text += ": ";
    }
    return text + error.message;
}
