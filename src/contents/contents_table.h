// The issue's table of contents, compiled into the program: section headings and article
// entries with the console rows the menu draws them on, and each article's key in the store.
#pragma once

#include "platform/pc.h"
#include "platform/pstring.h"

#include <array>
#include <cstdint>
#include <span>

struct SectionEntry {
    ShortString<40> title;
    std::uint8_t row = 0;
};

struct ArticleEntry {
    ShortString<255> title;
    ShortString<8> key;
    std::uint8_t row = 0;
};

// The selection the menu returns for the hidden page: outside the article numbers 1..20.
constexpr std::uint8_t HiddenPageMarker = 99;

constexpr int MaxArticles = 20;
constexpr int MaxSections = 5;

struct ContentsTable {
    std::array<ArticleEntry, MaxArticles + 1> articles{}; // numbered 1..20, slot 0 unused
    std::array<SectionEntry, MaxSections + 1> sections{}; // numbered 1..5, slot 0 unused
    std::uint8_t articleCount = 0;
    std::uint8_t sectionCount = 0;
};

// One line of the issue's contents as the build compiled it in (screen order).
struct ContentsSource {
    bool isArticle;
    std::uint8_t row;
    const char* key; // as written; the assignment cuts it to the key's 8 characters
    const char* title;
};
extern const ContentsSource IssueContents[];
extern const int IssueContentsCount;

// Assigns the lines into the table's fields in screen order, each cut to its field's
// capacity (the first 20 articles and 5 sections), then sets the two counts.
void AssignContentsTable(std::span<const ContentsRecord> lines, ContentsTable& table);
// The compiled-in contents as lines.
std::vector<ContentsRecord> CompiledContents();
// The program's table: the issue's own contents when the host's start read them
// (pc.runtime.issueContents), else the contents compiled in.
void BuildContentsTable(const Pc& pc, ContentsTable& table);
// The contents compiled in.
void BuildContentsTable(ContentsTable& table);
