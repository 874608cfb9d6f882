/*
 * Turns the text of a contents file into checked records, one for each section or article line. A
 * single pass reads each line's words, converts key and title to code page 437, then applies the
 * row, count and length rules. Conversion comes before the length checks because the capacities
 * count the reader's bytes. Parsing stops at the first broken rule, and the second overload only
 * wraps the first to turn its error into text.
 */
#include "contentsgen/contents_source.h"

#include "contents/contents_table.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <set>
#include <sstream>

namespace {

// What the reader's contents table holds (contents/contents_table.h), and the rows the menu
// may use.
constexpr int FirstRow = 2;
// The error messages below spell out 2..24 and the other limits as plain text, so a changed limit
// needs its message changed too.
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
        // The loop has no step of its own: this call moves pos past the character it decodes.
        if (!DecodeUtf8Character(utf8, pos, c)) {
            return false;
        }
        const int code = UnicodeToCp437(c);
        // Zero is refused along with negative codes, so no NUL byte gets into a key or title.
        if (code <= 0) {
            return false;
        }
        out += ByteChar(Narrow<std::uint8_t>(code));
    }
    return true;
}

} // namespace

// On failure, lines keeps the entries accepted before the bad one; on success, error is left
// untouched. The error's file name stays empty for the caller to fill in.
bool ParseContents(const std::string& text, std::vector<ContentsLine>& lines, SourceError& error) {
    lines.clear();
    std::istringstream in(text);
    std::string raw;
    int lineNumber = 0;
    int articles = 0;
    int sections = 0;
    int lastArticleRow = 0;
    std::set<int> rows;
    while (std::getline(in, raw)) {
        ++lineNumber;
        // getline removes only the '\n', so a CRLF file would otherwise leave '\r' at the end of
        // each title.
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
        }
        if (raw.find_first_not_of(" \t") == std::string::npos ||
            raw[raw.find_first_not_of(" \t")] == '#') {
            continue;
        }
        std::istringstream words(raw);
        std::string kind;
        ContentsLine entry;
        entry.lineNumber = lineNumber;
        words >> kind >> entry.row;
        if (!words || (kind != "section" && kind != "article")) {
            error = {"", lineNumber, 0, "expected 'section ROW TITLE' or 'article ROW KEY TITLE'"};
            return false;
        }
        entry.isArticle = kind == "article";
        if (entry.isArticle) {
            words >> entry.key;
            if (!words) {
                error = {"", lineNumber, 0, "the article has no key"};
                return false;
            }
        }
        std::string title;
        std::getline(words, title);
        // For a title of blanks alone the search gives npos, which erases everything, so the next
        // check catches it as well as a missing title.
        title.erase(0, title.find_first_not_of(" \t"));
        if (title.empty()) {
            error = {"", lineNumber, 0, "the " + kind + " has no title"};
            return false;
        }
        // The key is copied because ToCp437 clears its output before reading its input. A
        // section's empty key converts to an empty one and passes.
        if (!ToCp437(title, entry.title) || !ToCp437(std::string(entry.key), entry.key)) {
            error = {"", lineNumber, 0, "a character the console's font does not have"};
            return false;
        }
        // The cut is counted in the reader's bytes, so the mark is found after the conversion.
        if (const std::size_t mark = entry.key.find(IntendedCutMark); mark != std::string::npos) {
            entry.key.erase(mark, 1);
            // With a capacity of 8, "vx1d_bre|nnox" has its mark at index 8 and leaves 12 bytes,
            // so it passes. "abcdefgh|" fails because nothing remains to cut.
            if (mark != KeyCapacity || entry.key.size() <= KeyCapacity ||
                entry.key.find(IntendedCutMark) != std::string::npos) {
                error = {"", lineNumber, 0,
                         "the mark '|' of an intended cut stands after the key's 8th "
                         "character, where the reader cuts it, and only there"};
                return false;
            }
            // An overlong key without the mark is still accepted, with this flag left false.
            entry.cutIntended = true;
        }
        if (entry.row < FirstRow || entry.row > LastRow) {
            error = {"", lineNumber, 0, "row " + std::to_string(entry.row) + " is outside 2..24"};
            return false;
        }
        // Sections and articles share this set, so a heading can't take an article's row.
        if (!rows.insert(entry.row).second) {
            error = {"", lineNumber, 0, "row " + std::to_string(entry.row) + " is used twice"};
            return false;
        }
        if (entry.isArticle) {
            if (++articles > MaxArticles) {
                error = {"", lineNumber, 0, "more than 20 articles"};
                return false;
            }
            // Starting from 0, below FirstRow, lets the first article pass. Sections don't take
            // part in this order.
            if (entry.row <= lastArticleRow) {
                error = {"", lineNumber, 0, "article rows must rise from entry to entry"};
                return false;
            }
            lastArticleRow = entry.row;
            if (entry.title.size() > ArticleTitleCapacity) {
                error = {"", lineNumber, 0, "the title is longer than 255 characters"};
                return false;
            }
        } else {
            if (++sections > MaxSections) {
                error = {"", lineNumber, 0, "more than 5 sections"};
                return false;
            }
            if (entry.title.size() > SectionTitleCapacity) {
                error = {"", lineNumber, 0, "the heading is longer than 40 characters"};
                return false;
            }
        }
        lines.push_back(entry);
    }
    if (articles == 0) {
        error = {"", 0, 0, "the contents have no article"};
        return false;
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
