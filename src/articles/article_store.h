// The article store: one text file of article blocks found by key, loaded into the one
// ArticleBuffer the pager shows.
#pragma once

#include "platform/issue_files.h"
#include "platform/pc.h"
#include "platform/pstring.h"

#include <array>
#include <cstdint>
#include <string_view>

constexpr int ArticleBufferLines = 500; // entries 1..500; at most 499 content lines
constexpr int MaxContentLines = ArticleBufferLines - 1;
constexpr int StoredLineLength = 39; // characters 2..40 of a content line
constexpr std::size_t LineReadCapacity = 41;

struct ArticleBuffer {
    std::array<ShortString<40>, ArticleBufferLines + 1> lines{}; // numbered from 1
    std::array<std::uint8_t, ArticleBufferLines + 1> lineColours{};
    ShortString<255> title;
    ShortString<255> caption;
    std::int32_t windowPositions = 0; // content lines minus 15
};

// Fills the buffer with the article stored under `key`, or ends the program with the
// loader's message (text mode, exit code 1).
void LoadArticle(Pc& pc, ArticleBuffer& article, std::string_view key);
