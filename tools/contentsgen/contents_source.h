// Reading the contents file: sections and article entries with their rows and keys,
// checked against the rules the menu relies on.
#pragma once

#include <string>
#include <vector>

struct ContentsLine {
    bool isArticle = false;
    int row = 0;
    std::string key;   // code page 437, as written (the reader cuts it to 8)
    std::string title; // code page 437
    int lineNumber = 0;
};

// Parses the file's text; false with a message naming the line when it breaks a rule.
bool ParseContents(const std::string& text, std::vector<ContentsLine>& lines, std::string& error);
