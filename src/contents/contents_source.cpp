/*
 * Turns the text of a contents file into checked ContentsLine entries, or into the first broken
 * rule with its line and column. NextWord splits a line into its kind, row and, for an article,
 * key; what is left is the title. Key and title are converted to code page 437 before their
 * lengths are checked, because the table's limits count bytes of that page. ContentsRecords then
 * makes the records that AssignContentsTable takes; that function leaves out surplus entries
 * without a word, so they are refused here with a message.
 */
#include "contents/contents_source.h"

#include "contents/contents_table.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <set>
#include <sstream>

namespace {

// What the reader's contents table holds (contents/contents_table.h), and the rows the menu
// may use.
constexpr int FirstRow = 2;
constexpr int LastRow = 24;
constexpr std::size_t SectionTitleCapacity = decltype(SectionEntry::title)::CapacityBytes();
constexpr std::size_t ArticleTitleCapacity = decltype(ArticleEntry::title)::CapacityBytes();
constexpr std::size_t KeyCapacity = decltype(ArticleEntry::key)::CapacityBytes();
// Written inside a key where the reader cuts it, to say the cut is meant.
constexpr char IntendedCutMark = '|';

// UTF-8 to code page 437; false on a character the console's font does not have.
bool ToCp437(const std::string& utf8, std::string& out) {
    out.clear();
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t c = 0;
        if (!DecodeUtf8Character(utf8, pos, c)) {
            return false;
        }
        // A code of 0 counts as unmapped too, so no NUL gets into a key or title.
        const int code = UnicodeToCp437(c);
        if (code <= 0) {
            return false;
        }
        out += ByteChar(Narrow<std::uint8_t>(code));
    }
    return true;
}

} // namespace

namespace {

// A word of a line and the column it starts in (from 1).
struct Word {
    std::string text;
    int column = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The next word from `pos` on; an empty word (column one past the line's end) when none is left.
Word NextWord(const std::string& line, std::size_t& pos) {
    while (pos < line.size() && IsBlank(line[pos])) {
        ++pos;
    }
    Word word{"", Narrow<int>(pos) + 1};
    while (pos < line.size() && !IsBlank(line[pos])) {
        word.text += line[pos++];
    }
    return word;
}

// The column of the first character of `utf8` the console's font does not have, counted from
// the word's column in bytes.
int UnmappedColumn(const std::string& utf8, int column) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        // The start is kept because decoding moves pos on. In a word starting in column 9, a bad
        // character after three plain letters is reported at column 12.
        const std::size_t start = pos;
        char32_t c = 0;
        if (!DecodeUtf8Character(utf8, pos, c) || UnicodeToCp437(c) <= 0) {
            return column + Narrow<int>(start);
        }
    }
    return column;
}

bool WholeRow(const std::string& text, int& row) {
    // Four digits at most keep std::stoi from overflowing. A sign fails the digit test, while
    // leading zeros pass, so "0012" is row 12.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    row = std::stoi(text);
    return true;
}

} // namespace

// The checks run in a fixed order and the first failure returns at once, so a call reports one
// error, and lines may still hold the entries accepted before it. The result is complete only
// after true.
bool ParseContents(const std::string& text, std::vector<ContentsLine>& lines, SourceError& error) {
    lines.clear();
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    int articles = 0;
    int sections = 0;
    int lastArticleRow = 0;
    std::set<int> rows;
    // Captures lineNumber by reference, so the error carries the line being read at the moment of
    // failure.
    const auto fail = [&](int column, std::string message) {
        error = {"", lineNumber, column, std::move(message)};
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNumber;
        // getline strips only the line feed; the carriage return of a CRLF file would otherwise
        // become part of the title.
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
        }
        if (raw.find_first_not_of(" \t") == std::string::npos ||
            raw[raw.find_first_not_of(" \t")] == '#') {
            continue;
        }
        std::size_t pos = 0;
        const Word kind = NextWord(raw, pos);
        const Word row = NextWord(raw, pos);
        ContentsLine entry;
        entry.lineNumber = lineNumber;
        if (kind.text != "section" && kind.text != "article") {
            return fail(kind.column, "expected 'section ROW TITLE' or 'article ROW KEY TITLE'");
        }
        if (!WholeRow(row.text, entry.row)) {
            return fail(row.column, "expected 'section ROW TITLE' or 'article ROW KEY TITLE'");
        }
        entry.isArticle = kind.text == "article";
        Word key;
        if (entry.isArticle) {
            key = NextWord(raw, pos);
            if (key.text.empty()) {
                return fail(key.column, "the article has no key");
            }
        }
        while (pos < raw.size() && IsBlank(raw[pos])) {
            ++pos;
        }
        const int titleColumn = Narrow<int>(pos) + 1;
        // The title runs to the end of the line, inner and trailing blanks included.
        const std::string title = raw.substr(pos);
        if (title.empty()) {
            return fail(titleColumn, "the " + kind.text + " has no title");
        }
        if (!ToCp437(key.text, entry.key)) {
            return fail(UnmappedColumn(key.text, key.column),
                        "a character the console's font does not have");
        }
        if (!ToCp437(title, entry.title)) {
            return fail(UnmappedColumn(title, titleColumn),
                        "a character the console's font does not have");
        }
        // The cut is counted in the reader's bytes, so the mark is found after the conversion.
        if (const std::size_t mark = entry.key.find(IntendedCutMark); mark != std::string::npos) {
            entry.key.erase(mark, 1);
            // With its mark erased, "vx1d_bre|nnox" had it at 8 and has 12 characters left, so it
            // passes. "abc|def" fails on the position, "abcdefgh|" because nothing remains to cut,
            // and a second mark fails the last test.
            if (mark != KeyCapacity || entry.key.size() <= KeyCapacity ||
                entry.key.find(IntendedCutMark) != std::string::npos) {
                return fail(key.column, "the mark '|' of an intended cut stands after the key's "
                                        "8th character, where the reader cuts it, and only there");
            }
            entry.cutIntended = true;
        }
        if (entry.row < FirstRow || entry.row > LastRow) {
            return fail(row.column, "row " + std::to_string(entry.row) + " is outside 2..24");
        }
        // Sections and articles share one set, since both are drawn on the same screen rows.
        if (!rows.insert(entry.row).second) {
            return fail(row.column, "row " + std::to_string(entry.row) + " is used twice");
        }
        if (entry.isArticle) {
            if (++articles > MaxArticles) {
                return fail(kind.column, "more than 20 articles");
            }
            // lastArticleRow starts at 0, so the first article passes; section rows are not held
            // to this order.
            if (entry.row <= lastArticleRow) {
                return fail(row.column, "article rows must rise from entry to entry");
            }
            lastArticleRow = entry.row;
            if (entry.title.size() > ArticleTitleCapacity) {
                return fail(titleColumn, "the title is longer than 255 characters");
            }
        } else {
            if (++sections > MaxSections) {
                return fail(kind.column, "more than 5 sections");
            }
            if (entry.title.size() > SectionTitleCapacity) {
                return fail(titleColumn, "the heading is longer than 40 characters");
            }
        }
        lines.push_back(entry);
    }
    if (articles == 0) {
        // A missing article belongs to no line, and fail reads lineNumber, so it is set to 0
        // first.
        lineNumber = 0;
        return fail(0, "the contents have no article");
    }
    return true;
}

bool ParseContents(const std::string& text, std::vector<ContentsLine>& lines, std::string& error) {
    SourceError placed;
    if (!ParseContents(text, lines, placed)) {
        error = FormatSourceError(placed);
        return false;
    }
    return true;
}

std::vector<ContentsRecord> ContentsRecords(const std::vector<ContentsLine>& lines) {
    std::vector<ContentsRecord> records;
    for (const ContentsLine& line : lines) {
        records.push_back({line.isArticle, line.row, line.key, line.title});
    }
    return records;
}
