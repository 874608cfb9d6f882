// Packing an issue's article sources (UTF-8 text files, the format of issue/articles/README.md)
// into the article store the reader reads: code page 437 bytes, CR LF line ends, per article a
// key line, a title line, a caption line, the content lines (colour digit, then the text) and
// a terminator line "!".
#pragma once

#include "articles/article_store.h"
#include "articles/pager.h"
#include "contents/contents_table.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the reader takes: the loader keeps 39 characters of a content line and at most 499
// lines, the pager's rows fit titles of 37 and captions of 31 characters and show 16 lines a
// page, and the contents table keeps 8 characters of a key.
constexpr std::size_t KeyFit = decltype(ArticleEntry::key)::CapacityBytes();

struct ArticleSource {
    std::string name; // shown in messages, e.g. the file's path
    std::string text; // UTF-8
};

struct PackMessage {
    std::string file;
    int line = 0; // from 1; 0 when the message concerns no single line
    std::string text;
};

struct PackResult {
    std::string store; // the store's bytes; empty when there are errors
    std::vector<PackMessage> errors;
    std::vector<PackMessage> warnings; // packed anyway, but the page will not look as meant
};

// Packs the sources in the order given.
PackResult PackArticles(const std::vector<ArticleSource>& sources);

// The look of a content line of colour digit `colour` and text `text` (code page 437): why the
// page will not show it as meant, or nothing. Shared with vornix check.
std::optional<std::string> ColourWarning(int colour, std::string_view text);
// Why an article of `count` content lines does not end on a whole page, or nothing.
std::optional<std::string> LastPageWarning(std::size_t count);

// "file:line: text", or "file: text" for line 0.
std::string FormatPackMessage(const PackMessage& message);

struct SourceDirectory {
    std::vector<ArticleSource> sources; // the *.txt files, in file-name order
    std::string error;                  // empty when the folder could be read
};

// Reads every *.txt file of a folder; each source is named by its path.
SourceDirectory ReadArticleSources(const std::filesystem::path& dir);
