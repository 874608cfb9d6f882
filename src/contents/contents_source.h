// Reading the contents file: sections and article entries with their rows and keys,
// checked against the rules the menu relies on.
#pragma once

#include "platform/pc.h"
#include "platform/source_error.h"

#include <string>
#include <vector>

struct ContentsLine {
    bool isArticle = false;
    int row = 0;
    std::string key;          // code page 437, as written (the reader cuts it to 8)
    bool cutIntended = false; // the key was written "vx1d_bre|nnox": its cut is meant
    std::string title;        // code page 437
    int lineNumber = 0;
};

// Parses the file's text; false with the line that breaks a rule (0 when the contents as a whole
// do) and why.
bool ParseContents(const std::string& text, std::vector<ContentsLine>& lines, SourceError& error);
// The same, with the error as one line of text ("line 3: ...").
bool ParseContents(const std::string& text, std::vector<ContentsLine>& lines, std::string& error);

// The lines as the program's contents table takes them.
std::vector<ContentsRecord> ContentsRecords(const std::vector<ContentsLine>& lines);
