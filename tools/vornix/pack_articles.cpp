/*
 * Turns article source texts into one store and checks them against the limits of the reader.
 * ReadArticleSources supplies the texts in a fixed order, and PackArticles parses each into a
 * ParsedArticle, header first and content lines after the first empty line. It then looks for keys
 * that the reader would find too early, and writes the store only when no error was collected.
 * Parsing carries on after an error, so that one run reports as much as it can.
 */
#include "vornix/pack_articles.h"

#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

// The store's line end: the reader ends a line at CR and takes an LF right after it along.
constexpr std::string_view StoreLineEnd = "\r\n";
constexpr std::string_view Terminator = "!";

struct SourceLine {
    int number = 0; // from 1
    std::string bytes;
};

// Splits at LF; a CR right before the LF belongs to the line end. The line end of the last
// line is optional.
std::vector<SourceLine> SplitLines(std::string_view text) {
    std::vector<SourceLine> lines;
    int number = 1;
    std::size_t start = 0;
    // A final LF adds no empty line: "a\nb\n" gives two lines, because `start` has then reached
    // the end.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // `end` is below the text's size only when an LF was found, so a CR at the very end of the
        // text stays in the line.
        if (!line.empty() && line.back() == '\r' && end < text.size()) {
            line.remove_suffix(1);
        }
        lines.push_back({number++, std::string(line)});
        start = next;
    }
    return lines;
}

// Decodes one line of UTF-8. On a malformed sequence returns nothing and sets badColumn to the
// column (from 1) of the character where it starts.
std::optional<std::u32string> DecodeUtf8(std::string_view bytes, int& badColumn) {
    std::u32string out;
    // The loop has no step of its own: DecodeUtf8Character moves `pos` past the character it has
    // read.
    for (std::size_t pos = 0; pos < bytes.size();) {
        char32_t c = 0;
        if (!DecodeUtf8Character(bytes, pos, c)) {
            // `out` holds one element per character decoded so far: after "ab" the bad one is at
            // column 3.
            badColumn = Narrow<int>(out.size()) + 1;
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

std::string Hex(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    return buffer;
}

// A control character is given by its code alone, since printing it raw would act on the terminal
// that shows the message.
std::string Describe(char32_t c) {
    if (c < 0x20 || c == 0x7F) {
        return "control character " + Hex(c);
    }
    std::string out = "'";
    AppendUtf8(out, c);
    return out + "' (" + Hex(c) + ")";
}

// Why a code page 437 code cannot stand in an article's text, or nothing when it can.
std::optional<std::string_view> ForbiddenCode(int code) {
    // The reasons are string literals, so the returned views stay valid after the call.
    switch (code) {
    case 0:
        return "the zero code";
    case AsciiBell:
        return "code 7, which the console rings as a bell";
    case AsciiBackspace:
        return "code 8, which the console takes as a backspace";
    case AsciiLineFeed:
        return "code 10, which the console takes as a line feed";
    case AsciiCarriageReturn:
        return "code 13, which ends a line for the reader";
    case AsciiEndOfFile:
        return "code 26, which ends the store for the reader";
    default:
        return std::nullopt;
    }
}

// Converts a decoded text to code page 437; reports every character it cannot take.
std::optional<std::string> ToCp437(const std::u32string& text, const std::string& file, int line,
                                   int firstColumn, std::vector<PackMessage>& errors) {
    std::string out;
    // A flag instead of an early return lets one pass report all the characters of the line that
    // cannot be stored.
    bool ok = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // `firstColumn` is where `text` begins in its source line: with 2, the character at index
        // 3 is reported at column 5.
        const int column = firstColumn + Narrow<int>(i);
        const int code = UnicodeToCp437(text[i]);
        // A negative code means there is no such character in the code page. It is sorted out
        // first, so only real codes reach ForbiddenCode and the narrowing to a byte.
        if (code < 0) {
            errors.push_back({file, line,
                              "column " + std::to_string(column) + ": " + Describe(text[i]) +
                                  " is not in code page 437"});
            ok = false;
        } else if (const auto why = ForbiddenCode(code)) {
            errors.push_back({file, line,
                              "column " + std::to_string(column) + ": " + Describe(text[i]) +
                                  " is " + std::string(*why)});
            ok = false;
        } else {
            out += ByteChar(Narrow<std::uint8_t>(code));
        }
    }
    if (!ok) {
        return std::nullopt;
    }
    return out;
}

// Only the plain space is trimmed; a tab stays and counts as text.
std::u32string TrimSpaces(std::u32string_view text) {
    const auto first = text.find_first_not_of(U' ');
    if (first == std::u32string_view::npos) {
        return {};
    }
    // A character other than a space exists here, so `last` is valid: "  ab " has first 2 and last
    // 3, which gives a length of 2.
    const auto last = text.find_last_not_of(U' ');
    return std::u32string(text.substr(first, last - first + 1));
}

// Leading spaces are kept, because on a content line the first column must hold the colour digit.
std::u32string TrimTrailingSpaces(std::u32string_view text) {
    const auto last = text.find_last_not_of(U' ');
    if (last == std::u32string_view::npos) {
        return {};
    }
    return std::u32string(text.substr(0, last + 1));
}

// One row of the table that drives header parsing: `name` is matched against the source, `what` is
// the wording for messages.
struct HeaderField {
    std::string_view name;
    std::size_t maxLength;
    std::string_view what;
};

// The order counts. ParsedArticle::fields has the same indexes, PackArticles takes field 0 as the
// key, and the store's header lines are written in this order.
constexpr HeaderField HeaderFields[] = {
    {"key", KeyFit, "the key"},
    {"title", TitleFit, "the title"},
    {"caption", CaptionFit, "the caption"},
};

// `present` says that the header line was seen, `valid` that its value can be used. A refused
// value is present but not valid, so it is not reported again as missing.
struct FieldValue {
    bool present = false;
    int line = 0;
    std::string bytes; // code page 437; empty when the value had errors
    bool valid = false;
};

// An empty source line keeps colour 0 and empty text, so it is packed as "0". `blankInSource`
// tells it from a "0" that was written out, which is kept even at the end of an article.
struct ContentLine {
    int sourceLine = 0;
    int colour = 0;
    std::string text; // code page 437
    bool blankInSource = false;
};

struct ParsedArticle {
    std::string file;
    FieldValue fields[3]; // in the order of HeaderFields
    std::vector<ContentLine> lines;
};

// Splits at the first colon, so "title: A: B" has the value "A: B". Names are compared exactly,
// capitals included, and spaces around the name are ignored. Each way through either fills a field
// or adds an error.
void ParseHeaderLine(const std::u32string& decoded, const SourceLine& line, ParsedArticle& article,
                     std::vector<PackMessage>& errors) {
    const auto colon = decoded.find(U':');
    std::string name;
    if (colon != std::u32string::npos) {
        for (const char32_t c : TrimSpaces(std::u32string_view(decoded).substr(0, colon))) {
            AppendUtf8(name, c);
        }
    }
    for (std::size_t f = 0; f < std::size(HeaderFields); ++f) {
        const HeaderField& field = HeaderFields[f];
        if (colon == std::u32string::npos || name != field.name) {
            continue;
        }
        FieldValue& value = article.fields[f];
        if (value.present) {
            errors.push_back({article.file, line.number,
                              "a second '" + std::string(field.name) +
                                  ":' line (the first is line " + std::to_string(value.line) +
                                  ")"});
            return;
        }
        // Set before the value is checked: a bad value then still counts as the first one, both
        // for the search for a second line and for the search for missing fields.
        value.present = true;
        value.line = line.number;
        const std::u32string text = TrimSpaces(std::u32string_view(decoded).substr(colon + 1));
        if (text.empty()) {
            errors.push_back({article.file, line.number, std::string(field.what) + " is empty"});
            return;
        }
        // The count is of characters, not of UTF-8 bytes, because a character takes one byte in
        // code page 437.
        if (text.size() > field.maxLength) {
            errors.push_back({article.file, line.number,
                              std::string(field.what) + " has " + std::to_string(text.size()) +
                                  " characters, at most " + std::to_string(field.maxLength) +
                                  " fit"});
            return;
        }
        // The index counts from 0 and the column from 1. In "key: intro" the colon is at index 3
        // and the value at index 5, so its column is 6. The value is not empty here, so the search
        // finds something.
        const std::size_t valueColumn = decoded.find_first_not_of(U' ', colon + 1) + 1;
        if (auto bytes =
                ToCp437(text, article.file, line.number, Narrow<int>(valueColumn), errors)) {
            value.bytes = std::move(*bytes);
            value.valid = true;
        }
        return;
    }
    // Reached when the line has no colon or its name matches none of the fields.
    errors.push_back({article.file, line.number,
                      "expected 'key:', 'title:' or 'caption:' here; an empty line ends the "
                      "header and the content lines follow it"});
}

// Adds one line to the article, or an error and no line. Spaces at the end are dropped before the
// length is measured, so they cannot make a line too long.
void ParseContentLine(const std::u32string& decoded, const SourceLine& line, ParsedArticle& article,
                      std::vector<PackMessage>& errors) {
    const std::u32string text = TrimTrailingSpaces(decoded);
    ContentLine content;
    content.sourceLine = line.number;
    if (text.empty()) {
        content.blankInSource = true;
        article.lines.push_back(content);
        return;
    }
    // The digit test below would refuse this line as well; tested here, it gets a message that
    // says what to write instead.
    if (text == U"!") {
        errors.push_back({article.file, line.number,
                          "a content line '!' would end the article for the reader; give it its "
                          "colour digit, e.g. '1!'"});
        return;
    }
    if (text[0] < U'0' || text[0] > U'9') {
        errors.push_back(
            {article.file, line.number,
             "a content line starts with its colour digit 0-9, not with " + Describe(text[0])});
        return;
    }
    content.colour = Narrow<int>(text[0] - U'0');
    // Spaces right after the digit belong to the text and are kept as indentation.
    const std::u32string body = text.substr(1);
    if (body.size() > Narrow<std::size_t>(StoredLineLength)) {
        errors.push_back({article.file, line.number,
                          "the line has " + std::to_string(body.size()) +
                              " characters of text, at most " + std::to_string(StoredLineLength) +
                              " fit"});
        return;
    }
    // The digit takes column 1, so the text starts at column 2.
    if (auto bytes = ToCp437(body, article.file, line.number, 2, errors)) {
        content.text = std::move(*bytes);
        article.lines.push_back(std::move(content));
    }
}

// Goes through the lines once in two states, header and content. Empty lines before the header are
// skipped, the first one after it has begun switches to content, and later ones are content
// themselves.
ParsedArticle ParseSource(const ArticleSource& source, std::vector<PackMessage>& errors) {
    ParsedArticle article;
    article.file = source.name;
    std::vector<SourceLine> lines = SplitLines(source.text);
    // This has to happen before decoding: the mark would otherwise become part of the first
    // field's name, and that name would match nothing.
    if (!lines.empty() && lines[0].bytes.starts_with("\xEF\xBB\xBF")) {
        lines[0].bytes.erase(0, 3); // a byte order mark some editors write
    }
    bool inHeader = true;
    bool headerStarted = false;
    // The line named when a field is missing. It starts as the last line, for a header that no
    // empty line ends, and is 1 for an empty file.
    int headerEnd = lines.empty() ? 1 : lines.back().number;
    for (const SourceLine& line : lines) {
        int badColumn = 0;
        const auto decoded = DecodeUtf8(line.bytes, badColumn);
        if (!decoded) {
            errors.push_back({article.file, line.number,
                              "column " + std::to_string(badColumn) + ": not valid UTF-8"});
            // The line is given up, but the ones after it are still checked. It does not change
            // the state, so a bad line never starts or ends the header.
            continue;
        }
        if (inHeader) {
            if (TrimSpaces(*decoded).empty()) {
                if (!headerStarted) {
                    continue; // empty lines before the header
                }
                inHeader = false;
                headerEnd = line.number;
                continue;
            }
            headerStarted = true;
            ParseHeaderLine(*decoded, line, article, errors);
        } else {
            ParseContentLine(*decoded, line, article, errors);
        }
    }
    for (std::size_t f = 0; f < std::size(HeaderFields); ++f) {
        if (!article.fields[f].present) {
            errors.push_back(
                {article.file, headerEnd,
                 "the header above has no '" + std::string(HeaderFields[f].name) + ":' line"});
        }
    }
    // Empty lines at the end of a file are dropped; "0" keeps an empty line there.
    while (!article.lines.empty() && article.lines.back().blankInSource) {
        article.lines.pop_back();
    }
    // Counted after the empty lines at the end are gone. Indexes start at 0, so
    // lines[MaxContentLines] is the first line that is too many.
    if (article.lines.size() > Narrow<std::size_t>(MaxContentLines)) {
        errors.push_back({article.file, article.lines[MaxContentLines].sourceLine,
                          "content line " + std::to_string(MaxContentLines + 1) +
                              ": an article holds at most " + std::to_string(MaxContentLines) +
                              " content lines"});
    }
    return article;
}

void WarnAboutLooks(const ParsedArticle& article, std::vector<PackMessage>& warnings) {
    for (const ContentLine& line : article.lines) {
        if (const auto warning = ColourWarning(line.colour, line.text)) {
            warnings.push_back({article.file, line.sourceLine, *warning});
        }
    }
    if (const auto warning = LastPageWarning(article.lines.size())) {
        warnings.push_back({article.file, 0, *warning});
    }
}

// `what` is a view of a literal or of a name in HeaderFields, both of which outlive the map.
struct FirstSeen {
    std::string file;
    int line = 0;
    std::string_view what;
};

} // namespace

// Works in three passes: parse all the sources, check the keys against the lines before them, then
// write. The key check needs the articles in store order, since it depends on what comes first.
PackResult PackArticles(const std::vector<ArticleSource>& sources) {
    PackResult result;
    std::vector<ParsedArticle> articles;
    for (const ArticleSource& source : sources) {
        articles.push_back(ParseSource(source, result.errors));
        WarnAboutLooks(articles.back(), result.warnings);
    }

    // The reader searches the store from its start for the first line equal to the key, so a
    // key must not equal any line before its own key line: an earlier key, title, caption,
    // content line or terminator.
    std::map<std::string, FirstSeen> seen;
    auto remember = [&seen](std::string line, const std::string& file, int number,
                            std::string_view what) {
        // The reader compares the first characters of a line, as many as it reads, with the key.
        if (line.size() > LineReadCapacity) {
            line.resize(LineReadCapacity);
        }
        // try_emplace leaves an existing entry alone, so the map keeps the first place of a line,
        // the one a search from the start would reach.
        seen.try_emplace(std::move(line), FirstSeen{file, number, what});
    };
    for (const ParsedArticle& article : articles) {
        const FieldValue& key = article.fields[0];
        if (key.valid) {
            // The key is looked up before it is remembered, or it would find itself. The article's
            // own title and content come after it in the store and are remembered later, so they
            // may equal the key.
            const auto it = seen.find(key.bytes);
            if (it != seen.end()) {
                const FirstSeen& first = it->second;
                const std::string where = first.line == 0
                                              ? "the end of " + first.file
                                              : first.file + ":" + std::to_string(first.line);
                if (first.what == "key") {
                    result.errors.push_back(
                        {article.file, key.line, "duplicate key (also the key of " + where + ")"});
                } else {
                    result.errors.push_back({article.file, key.line,
                                             "the key equals the " + std::string(first.what) +
                                                 " at " + where +
                                                 ", which the reader would find first"});
                }
            }
            remember(key.bytes, article.file, key.line, "key");
        }
        for (std::size_t f = 1; f < std::size(HeaderFields); ++f) {
            if (article.fields[f].valid) {
                remember(article.fields[f].bytes, article.file, article.fields[f].line,
                         HeaderFields[f].name);
            }
        }
        for (const ContentLine& line : article.lines) {
            // Put together as it will be stored: colour 1 and the text "Hello" are remembered as
            // "1Hello".
            remember(std::to_string(line.colour) + line.text, article.file, line.sourceLine,
                     "content line");
        }
        remember(std::string(Terminator), article.file, 0, "terminator line");
    }
    // Leaves before anything is written, so `store` is empty whenever there are errors.
    if (!result.errors.empty()) {
        return result;
    }

    for (const ParsedArticle& article : articles) {
        // Each field is valid here, because a missing or refused one would have left an error
        // above.
        for (const FieldValue& field : article.fields) {
            result.store += field.bytes;
            result.store += StoreLineEnd;
        }
        for (const ContentLine& line : article.lines) {
            result.store += ByteChar(Narrow<std::uint8_t>('0' + line.colour));
            result.store += line.text;
            result.store += StoreLineEnd;
        }
        result.store += Terminator;
        result.store += StoreLineEnd;
    }
    return result;
}

// Colours 2, 8 and 9 give a warning even when the line has no text. Colour 0 does so only for text
// with something other than spaces, so an empty line stored as "0" passes.
std::optional<std::string> ColourWarning(int colour, std::string_view text) {
    if (colour == 2 || colour == 8 || colour == 9) {
        return "colour " + std::to_string(colour) +
               " has no colour of its own in the pager; the line shows in the dim remains of "
               "the fade";
    }
    if (colour == 0 && text.find_first_not_of(' ') != std::string_view::npos) {
        return "text in colour 0 cannot be seen";
    }
    return std::nullopt;
}

std::optional<std::string> LastPageWarning(std::size_t count) {
    if (count <= Narrow<std::size_t>(WindowLines) || count % WindowLines == 0) {
        return std::nullopt;
    }
    return std::to_string(count) + " content lines: the last page shows lines " +
           std::to_string(count - WindowLines + 1) + "-" + std::to_string(count) +
           " and so repeats " + std::to_string(WindowLines - count % WindowLines) +
           " lines of the page before; a multiple of 16 lines gives whole pages";
}

std::string FormatPackMessage(const PackMessage& message) {
    if (message.line == 0) {
        return message.file + ": " + message.text;
    }
    return message.file + ":" + std::to_string(message.line) + ": " + message.text;
}

// Looks at the folder itself, not at folders inside it, and takes only the extension ".txt" in
// small letters. After an error `sources` may hold the files read so far, so callers test `error`
// first.
SourceDirectory ReadArticleSources(const std::filesystem::path& dir) {
    SourceDirectory result;
    std::error_code ec;
    std::vector<std::filesystem::path> paths;
    // Given `ec`, opening the folder and stepping through it report a failure there instead of
    // throwing, and the loop then ends.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".txt" && it->is_regular_file(ec)) {
            paths.push_back(it->path());
        }
    }
    if (ec) {
        result.error = dir.string() + ": " + ec.message();
        return result;
    }
    // A folder is listed in no particular order, and the order here becomes the order of the
    // store. Names compare as text, so "10.txt" comes before "2.txt".
    std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });
    for (const std::filesystem::path& path : paths) {
        // Binary mode leaves the line ends as they are in the file; SplitLines deals with both
        // kinds.
        std::ifstream in(path, std::ios::binary);
        std::string text;
        if (in.is_open()) {
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // An empty file is no error here; ParseSource later reports its three missing header
        // lines.
        if (!in.is_open() || in.bad()) {
            result.error = path.string() + ": cannot be read";
            return result;
        }
        result.sources.push_back({path.string(), std::move(text)});
    }
    return result;
}
