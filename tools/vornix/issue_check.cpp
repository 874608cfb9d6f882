/*
 * Looks through an issue folder for what the reader would stop on, show wrong or never show, and
 * returns it as a list of problems. CheckIssue runs the checks one after the other on a shared
 * vector, then sorts and folds it. The article store is first divided into lines and blocks, then
 * searched for the keys the contents name, since the later store reports draw on those searches. A
 * picture is walked block by block as a GIF, and decoded with the reader's own loader once the
 * walk finds nothing wrong.
 */
#include "vornix/issue_check.h"

#include "articles/article_store.h"
#include "articles/pager.h"
#include "contents/contents_menu.h"
#include "contents/contents_source.h"
#include "music/music_module.h"
#include "pictures/gif_blocks.h"
#include "pictures/gif_loader.h"
#include "platform/narrow.h"
#include "platform/runtime.h"
#include "platform/text_codes.h"
#include "screen/palette.h"
#include "shell/issue_folder.h"
#include "shell/shell.h"
#include "vornix/module_text.h"
#include "vornix/pack_articles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// A file's bytes as the run-time opens them: a regular file only, at most one byte past its
// bound (so that a file the reader refuses for its length still shows as too long). `why`
// says what stands in the place of one that cannot be read; empty when nothing is there.
std::optional<std::string> ReadBytes(const fs::path& path, std::string* why = nullptr) {
    std::vector<std::uint8_t> bytes;
    const HostFileRead read =
        ReadHostFile(path.string(), FileByteLimit(path.filename().string()) + 1, bytes);
    if (!read.read) {
        if (why != nullptr) {
            // The link itself is looked at first: nothing there leaves `why` empty, a link whose
            // target is gone gets its own wording, and anything else keeps the reason the read
            // gave.
            std::error_code ec;
            const fs::file_status link = fs::symlink_status(path, ec);
            *why = !fs::exists(link)                               ? std::string()
                   : fs::is_symlink(link) && !fs::exists(path, ec) ? "a link to nothing"
                                                                   : read.reason;
        }
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

// The folder's file the reader opens for `name` (any case), or `name` itself when none.
fs::path InFolder(const fs::path& dir, const char* name) {
    // Falling back to the plain name lets the callers read the path without a test: the read
    // fails, and ReadBytes then reports that nothing is there.
    const std::string found = FindNameIgnoringCase(dir.string(), name);
    return dir / (found.empty() ? std::string(name) : found);
}

// What the reader meets in the place of a file it cannot open: it opens none but a regular
// file (as DOS would not open a folder or a device), and reports each as a missing one.
std::string Unopened(const std::string& file, const std::string& why) {
    // The text ends open, at a semicolon or a comma, because each caller goes on with what the
    // reader does, beginning with a blank.
    if (why.empty()) {
        return file + " is missing;";
    }
    // A reason that starts with "a " names a kind of thing and fits behind "is", as in "is a link
    // to nothing"; other reasons go in brackets.
    const bool kind = why.rfind("a ", 0) == 0;
    return file +
           (kind ? " is " + why + ", not a file the reader opens"
                 : " cannot be opened (" + why + ")") +
           "; as for a missing one,";
}

// The quotation marks do more than set the text off: ProblemKind blanks what stands between them,
// so reports that differ in the quoted key count as alike.
std::string Quoted(std::string_view cp437) {
    return "\"" + Cp437ToUtf8(cp437) + "\"";
}

std::string Num(std::size_t n) {
    return std::to_string(n);
}

// Adds problems of one file to the caller's vector. It holds a reference, so the vector must
// outlive it, and a caller may complete the entry just added through `problems.back()`.
struct Reporter {
    std::vector<IssueProblem>& problems;
    std::string file;

    void At(ProblemLevel level, int line, std::int64_t offset, std::string text) {
        problems.push_back({level, file, line, offset, std::move(text), {}, 0});
    }
    void Line(ProblemLevel level, int line, std::string text) {
        At(level, line, -1, std::move(text));
    }
    void Byte(ProblemLevel level, std::size_t offset, std::string text) {
        At(level, 0, Narrow<std::int64_t>(offset), std::move(text));
    }
    void File(ProblemLevel level, std::string text) { At(level, 0, -1, std::move(text)); }
};

constexpr ProblemLevel Error = ProblemLevel::Error;
constexpr ProblemLevel Warning = ProblemLevel::Warning;
constexpr ProblemLevel Note = ProblemLevel::Note;

// What problems of one kind share: the text with each number and each quoted piece blanked.
std::string ProblemKind(const std::string& text) {
    // FoldAlikeProblems groups by this text. For example `the article "abc" has 12 lines` becomes
    // `the article "" has # lines`, the same as for another key and another number.
    std::string kind;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            kind += '"';
        } else if (quoted) {
            continue;
        } else if (std::isdigit(Wrap8(c))) {
            // A run of digits leaves a single #, so 7 and 120 give the same kind.
            if (kind.empty() || kind.back() != '#') {
                kind += '#';
            }
        } else {
            kind += c;
        }
    }
    return kind;
}

// The line wins over the byte offset; a problem of the whole file has neither and gives an empty
// text, which the folding leaves out of its list.
std::string PlaceText(const IssueProblem& p) {
    if (p.line > 0) {
        return "line " + std::to_string(p.line);
    }
    if (p.offset >= 0) {
        return "byte " + std::to_string(p.offset);
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// The article store.

constexpr std::string_view TerminatorText = "!";

// A line as the reader's line reading gives it, whole, with where it starts.
struct StoreLine {
    // Counted in the bytes given to ReaderLines; ViewStore shifts it for the lines behind the byte
    // 26, so that it refers to the whole store there too.
    std::size_t offset = 0;
    std::string text;
    int number = 0; // as an editor counts: CR LF, a lone LF and a lone CR each end a line
};

// The lines the reader's line reading gives from `data`, to its end.
std::vector<StoreLine> ReaderLines(std::vector<std::uint8_t> data) {
    // Sets up a text file that is already open and in memory, so that the reader's own
    // ReadTextLine divides the lines and the check cannot disagree with it.
    Pc pc;
    TextFile file;
    // The size is taken before the next line moves the bytes away.
    file.size = data.size();
    file.data = std::move(data);
    file.isOpen = true;
    std::vector<StoreLine> lines;
    while (!TextEof(file)) {
        StoreLine line;
        // Noted before the read, which moves the position on to the next line.
        line.offset = file.position;
        // No length limit here: the part behind the reader's 41 characters is needed to report
        // what gets lost.
        line.text = ReadTextLine(pc, file, std::string::npos);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Where each editor line starts in the raw bytes.
std::vector<std::size_t> EditorLineStarts(const std::string& bytes) {
    // For the bytes "a", CR, LF, "b", LF the starts are 0 and 3: the CR is passed over because its
    // LF ends the line, and the last LF opens no line as nothing follows it.
    std::vector<std::size_t> starts = {0};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = Wrap8(bytes[i]);
        const bool crBeforeLf = b == AsciiCarriageReturn && i + 1 < bytes.size() &&
                                Wrap8(bytes[i + 1]) == AsciiLineFeed;
        if ((b == AsciiLineFeed || b == AsciiCarriageReturn) && !crBeforeLf &&
            i + 1 < bytes.size()) {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

int EditorLine(const std::vector<std::size_t>& starts, std::size_t offset) {
    return Narrow<int>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
}

// What the reader looks up: the contents' keys, then the hidden page's.
struct WantedKey {
    std::string key;
    std::string what; // "contents entry 2 "was du tun kannst"" or "the hidden page"
};

// The same key can come up more than once here; SearchKeys passes over the repeats, so the first
// entry that names a key is the one in the report.
std::vector<WantedKey> WantedKeys(const ContentsTable& contents) {
    std::vector<WantedKey> keys;
    // Articles are numbered from 1, and the number goes into the text as it is.
    for (int n = 1; n <= contents.articleCount; ++n) {
        const ArticleEntry& entry = contents.articles[n];
        keys.push_back({entry.key.Str(),
                        "contents entry " + std::to_string(n) + " " + Quoted(entry.title.View())});
    }
    keys.push_back({HiddenPageKey, "the hidden page"});
    return keys;
}

// The store read as the series of article blocks it is meant to be: a key line, the title,
// the caption, content lines up to the terminator "!". Empty lines between blocks are passed
// over. A block that runs into a line holding a key the reader looks up has lost its
// terminator; that line starts the next block.
enum class LineRole { Between, Key, Title, Caption, Content, Terminator };

// The members are indices into the store's lines, not editor line numbers. Title and caption stay
// empty when the store ends too early. At most one of `terminatorLine` and `cutAt` is set; neither
// means that the block runs to the end.
struct StoreBlock {
    std::size_t keyLine = 0;
    std::optional<std::size_t> titleLine;
    std::optional<std::size_t> captionLine;
    std::vector<std::size_t> contentLines;
    std::optional<std::size_t> terminatorLine;
    std::optional<std::size_t> cutAt; // the key line it ran into, when it has no terminator
};

// The first 41 characters, as the key search and the content read see a line.
std::string_view ReadPart(const std::string& text) {
    // The result points into `text`, which must live as long as it is used. A line longer than the
    // limit can still equal a key or the terminator by its first part.
    return std::string_view(text).substr(0, LineReadCapacity);
}

// `roles` and `blockOf` run parallel to the lines, so a line the key search hits can be named with
// its role and its article.
struct StoreLayout {
    std::vector<StoreBlock> blocks;
    std::vector<LineRole> roles;
    std::vector<int> blockOf; // per line; -1 between blocks
};

// Divides the lines into blocks in one pass. The title and the caption are taken as they come,
// even if they equal a key or "!"; from the content on each line is tested.
StoreLayout ParseStore(const std::vector<StoreLine>& lines, const std::vector<WantedKey>& wanted) {
    auto isWantedKey = [&wanted](const std::string& text) {
        return std::any_of(wanted.begin(), wanted.end(),
                           [&text](const WantedKey& w) { return ReadPart(text) == w.key; });
    };
    StoreLayout layout;
    layout.roles.assign(lines.size(), LineRole::Between);
    layout.blockOf.assign(lines.size(), -1);
    std::size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].text.empty()) {
            ++i;
            continue;
        }
        StoreBlock block;
        // The block's index is the number of blocks before it, as it is added to the layout at the
        // end of the round.
        const int index = Narrow<int>(layout.blocks.size());
        auto take = [&](std::size_t line, LineRole role) {
            layout.roles[line] = role;
            layout.blockOf[line] = index;
        };
        block.keyLine = i;
        take(i++, LineRole::Key);
        if (i < lines.size()) {
            block.titleLine = i;
            take(i++, LineRole::Title);
        }
        if (i < lines.size()) {
            block.captionLine = i;
            take(i++, LineRole::Caption);
        }
        while (i < lines.size()) {
            // Tested ahead of the keys, so a line "!" closes the block even if a key of that name
            // were wanted.
            if (ReadPart(lines[i].text) == TerminatorText) {
                block.terminatorLine = i;
                take(i++, LineRole::Terminator);
                break;
            }
            if (isWantedKey(lines[i].text)) {
                block.cutAt = i;
                break;
            }
            block.contentLines.push_back(i);
            take(i++, LineRole::Content);
        }
        layout.blocks.push_back(std::move(block));
    }
    return layout;
}

std::string RoleName(LineRole role) {
    switch (role) {
    case LineRole::Key:
        return "the key line";
    case LineRole::Title:
        return "the title";
    case LineRole::Caption:
        return "the caption";
    case LineRole::Content:
        return "a content line";
    case LineRole::Terminator:
        return "the terminator";
    case LineRole::Between:
        break;
    }
    return "a line between articles";
}

// Compares one article with the limits of the reader's pages. `shown` comes from the key searches,
// so these must have run before; the colour and last-page remarks are warnings whatever it says.
void CheckBlock(const std::vector<StoreLine>& lines, const StoreBlock& block, bool shown,
                Reporter& out) {
    // What the reader never shows cannot stop it: its faults are only warnings.
    const ProblemLevel level = shown ? Error : Warning;
    if (!block.titleLine) {
        return; // a key line at the very end: the key search reports it
    }
    const std::string key = lines[block.keyLine].text;
    // Problems carry the line number an editor shows, not the index the block holds.
    auto lineOf = [&lines](std::size_t i) { return lines[i].number; };
    if (block.titleLine && lines[*block.titleLine].text.size() > TitleFit) {
        out.Line(level, lineOf(*block.titleLine),
                 "the title has " + Num(lines[*block.titleLine].text.size()) +
                     " characters; the title row holds " + Num(TitleFit) +
                     " and the rest is cut off");
    }
    if (block.captionLine && lines[*block.captionLine].text.size() > CaptionFit) {
        out.Line(level, lineOf(*block.captionLine),
                 "the caption has " + Num(lines[*block.captionLine].text.size()) +
                     " characters; the footer holds " + Num(CaptionFit) +
                     " and the rest is cut off");
    }
    // Counted from 1, to agree with the number in the reader's own error message.
    int n = 0;
    for (const std::size_t i : block.contentLines) {
        ++n;
        const std::string& text = lines[i].text;
        if (n > MaxContentLines) {
            out.Line(level, lineOf(i),
                     "the article has " + Num(block.contentLines.size()) +
                         " content lines; the reader keeps " + Num(MaxContentLines) +
                         " and drops the rest from here on");
            // One report covers the surplus: the lines from here on are dropped by the reader, so
            // their own faults would not show.
            break;
        }
        if (text.empty() || text[0] < '0' || text[0] > '9') {
            const std::string start =
                text.empty() ? "is empty, without its colour digit (0 for an empty line)"
                             : "starts with " + Quoted(text.substr(0, 1)) +
                                   " instead of its colour digit 0-9";
            out.Line(level, lineOf(i),
                     "content line " + std::to_string(n) + " " + start +
                         "; the reader stops with \"Textcolor-Error in Line:" + std::to_string(n) +
                         "\"");
            // Without a digit in front, the colour and length tests below would take the first
            // character of the text for it.
            continue;
        }
        // Cuts the line as the reader does, first to the part it reads, then without the digit.
        // The line is not empty at this point, so position 1 is within reach.
        const std::string stored(ReadPart(text).substr(1, StoredLineLength));
        if (const auto warning = ColourWarning(text[0] - '0', stored)) {
            out.Line(Warning, lineOf(i), *warning);
        }
        // Position 0 is the digit and the text shown fills the positions from 1 to
        // StoredLineLength, so this is the first position that does not show.
        const std::size_t lost = StoredLineLength + 1;
        // Blanks beyond the page edge are passed over, because losing them changes nothing on the
        // screen.
        if (text.size() > lost && text.find_first_not_of(' ', lost) != std::string::npos) {
            out.Line(level, lineOf(i),
                     "the line has " + Num(text.size() - 1) + " characters of text; a page line " +
                         "shows " + Num(StoredLineLength) + ", so " +
                         Quoted(std::string_view(text).substr(lost)) + " is lost");
        }
    }
    // Two cases: the block ran into a wanted key, and the report stands at that line; or the store
    // ended, and it stands at the last line. The block's own key line makes sure that there is
    // one.
    if (!block.terminatorLine) {
        if (block.cutAt) {
            out.Line(level, lineOf(*block.cutAt),
                     "the article " + Quoted(key) +
                         " has no terminator line \"!\" before this key line: the reader takes "
                         "this line as its next content line and stops with a colour error");
        } else {
            out.Line(level, lines.back().number,
                     "the article " + Quoted(key) +
                         " has no terminator line \"!\": it runs to the end of the store");
        }
    }
    // Goes by the number of content lines in the store, with those above the limit included.
    if (const auto warning = LastPageWarning(block.contentLines.size())) {
        out.Line(Warning, lineOf(block.keyLine), "the article " + Quoted(key) + " has " + *warning);
    }
}

// A line that comes close to a key the reader does not find, and why it does not match.
struct NearMiss {
    // An index into the store's lines. With `lineFeed` set `why` stays empty, as CheckLineEnds
    // tells of that case in its own words.
    std::size_t line = 0;
    bool lineFeed = false; // the key is on a line the reader runs together with another
    std::string why;
};

std::string Lower(std::string text) {
    for (char& c : text) {
        // Through an unsigned byte on the way in, since tolower is undefined for negative values,
        // which characters above 127 can have where char is signed.
        c = ByteChar(Narrow<std::uint8_t>(std::tolower(Wrap8(c))));
    }
    return text;
}

// Takes the first line that comes close, trying the tests on a line in turn: blanks behind the
// key, then upper and lower case, then a key hidden between line feeds. Meant for a key the search
// has not found.
std::optional<NearMiss> FindNearMiss(const std::vector<StoreLine>& lines, const std::string& key) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& text = lines[i].text;
        std::string trimmed = text;
        while (!trimmed.empty() && trimmed.back() == ' ') {
            trimmed.pop_back();
        }
        if (trimmed == key && trimmed != text) {
            return NearMiss{i, false,
                            "holds it with spaces behind, and a key line must be the key alone"};
        }
        // Blanks at the end are off already, so a line that differs in case and has blanks behind
        // it is found here too.
        if (Lower(trimmed) == Lower(key)) {
            return NearMiss{i, false, "holds " + Quoted(trimmed) + ", and case counts"};
        }
        // A line that ends in a lone line feed runs on into the next for the reader.
        std::size_t start = 0;
        // Compares each piece that ends in a line feed with the key. In "abc", LF, "key" the first
        // round compares "abc" and moves `start` to 4; the piece behind the last feed is left for
        // the test after the loop.
        for (std::size_t feed = text.find(ByteChar(AsciiLineFeed)); feed != std::string::npos;
             start = feed + 1, feed = text.find(ByteChar(AsciiLineFeed), start)) {
            if (text.compare(start, feed - start, key) == 0) {
                return NearMiss{i, true, ""};
            }
        }
        // `start` is above 0 only if there was a line feed, so a line without one is not compared
        // whole again.
        if (start > 0 && text.compare(start, std::string::npos, key) == 0) {
            return NearMiss{i, true, ""};
        }
    }
    return std::nullopt;
}

// The store as the reader sees it: the file up to its first byte 26, read line by line, and
// what lies behind that byte, which the reader never reads.
struct StoreView {
    // A reference, so the string given to ViewStore must live as long as the view.
    const std::string& bytes;
    std::vector<std::size_t> starts; // where each editor line starts
    std::size_t eof = 0;             // the first byte 26, or the size
    std::vector<StoreLine> lines;
    std::vector<StoreLine> behind;
};

StoreView ViewStore(const std::string& bytes) {
    // The line starts are taken over the whole store, also behind the byte 26, because an editor
    // goes on counting there.
    StoreView view{bytes, EditorLineStarts(bytes), 0, {}, {}};
    // Without a byte 26 find gives npos, and the minimum makes that the size.
    view.eof = std::min(bytes.find(ByteChar(AsciiEndOfFile)), bytes.size());
    view.lines = ReaderLines(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + view.eof));
    for (StoreLine& line : view.lines) {
        line.number = EditorLine(view.starts, line.offset);
    }
    if (view.eof < bytes.size()) {
        view.behind =
            ReaderLines(std::vector<std::uint8_t>(bytes.begin() + view.eof + 1, bytes.end()));
        for (StoreLine& line : view.behind) {
            // These lines were read from a copy that begins one past the byte 26. With that byte
            // at offset 100, the copy's offset 0 is offset 101 of the store.
            line.offset += view.eof + 1;
            line.number = EditorLine(view.starts, line.offset);
        }
    }
    return view;
}

// What the reader's key searches come to, for the reports after them.
struct KeySearches {
    // Filled by SearchKeys and its two helpers and read by the checks after it; the two block
    // lists have one place for each block of the layout.
    std::vector<bool> shown;     // per block: the reader shows it
    std::vector<bool> explained; // per block: a near miss of a wanted key, reported with it
    std::vector<std::string> hiddenBehindEof;
    std::map<std::string, bool> looked;   // a key is looked up once, however many entries name it
    std::vector<std::string> lostToFeeds; // keys run together with another line
};

// A wanted key the reader's search does not find in front of the byte 26.
void ReportMissingKey(const StoreView& view, const StoreLayout& layout, const WantedKey& w,
                      const std::string& notFound, KeySearches& searches, Reporter& out) {
    // Looks for the key in three places in turn: behind the byte 26, in a line that comes close,
    // and nowhere. The first and the line feed case are only noted here and reported once for the
    // whole store.
    const bool isBehind =
        std::any_of(view.behind.begin(), view.behind.end(),
                    [&w](const StoreLine& line) { return ReadPart(line.text) == w.key; });
    // CheckEndOfFileByte names these keys together in one message, so a single stray byte does not
    // give an error for each article behind it.
    if (isBehind) {
        searches.hiddenBehindEof.push_back(w.key);
        return;
    }
    const std::string missing = "no article has the key " + Quoted(w.key) + " of " + w.what + "; " +
                                notFound + " when it is chosen";
    // Searched in the lines in front of the byte 26 only, as the reader sees no others.
    const std::optional<NearMiss> near = FindNearMiss(view.lines, w.key);
    if (!near) {
        out.File(Error, missing);
        return;
    }
    // The article meant is there under a key that misses: one problem, not two.
    if (layout.blockOf[near->line] >= 0) {
        searches.explained[Narrow<std::size_t>(layout.blockOf[near->line])] = true;
    }
    if (near->lineFeed) {
        searches.lostToFeeds.push_back(w.key); // told with the line ends
    } else {
        out.Line(Error, view.lines[near->line].number, missing + "; this line " + near->why);
    }
}

// A wanted key whose first match is not the key line of its article.
void ReportEarlierMatch(const StoreView& view, const StoreLayout& layout, const WantedKey& w,
                        std::size_t found, KeySearches& searches, Reporter& out) {
    const std::vector<StoreLine>& lines = view.lines;
    const LineRole role = layout.roles[found];
    const int block = layout.blockOf[found];
    std::string where = "line " + std::to_string(lines[found].number) + ", " + RoleName(role);
    if (block >= 0) {
        where += " of the article " +
                 Quoted(lines[layout.blocks[Narrow<std::size_t>(block)].keyLine].text);
    }
    // Looks for an article that has the key on its key line. As the search stopped at an earlier
    // line, such an article stands further down.
    const auto meant =
        std::find_if(layout.blocks.begin(), layout.blocks.end(),
                     [&](const StoreBlock& b) { return ReadPart(lines[b.keyLine].text) == w.key; });
    if (meant != layout.blocks.end()) {
        // Counts as shown although the earlier line hides it, so that CheckBlock still reports its
        // faults as errors and not as those of an unwanted article.
        searches.shown[Narrow<std::size_t>(meant - layout.blocks.begin())] = true;
        out.Line(Error, lines[meant->keyLine].number,
                 "the key " + Quoted(w.key) + " of " + w.what + " already matches " + where +
                     "; the reader finds that line first and shows what follows it instead of "
                     "this article");
    } else {
        // Without such an article the only place to point to is the line that matched.
        out.Line(Error, lines[found].number,
                 "no article has the key " + Quoted(w.key) + " of " + w.what + ", but " + where +
                     " equals it; the reader shows what follows that line");
    }
}

// The reader's key search for each key it looks up: the first line equal to the key wins.
KeySearches SearchKeys(const StoreView& view, const StoreLayout& layout,
                       const std::vector<WantedKey>& wanted, Reporter& out) {
    // Works out for each key which line the reader would stop at, and marks the blocks that get
    // shown. The block marks decide later between errors and warnings.
    const std::vector<StoreLine>& lines = view.lines;
    KeySearches searches;
    searches.shown.assign(layout.blocks.size(), false);
    searches.explained.assign(layout.blocks.size(), false);
    for (const WantedKey& w : wanted) {
        // emplace reports false for a key that is there already, so each key is searched and
        // reported once; `looked` also tells CheckArticles which keys are wanted.
        if (!searches.looked.emplace(w.key, true).second) {
            continue;
        }
        const auto found = std::find_if(lines.begin(), lines.end(), [&w](const StoreLine& line) {
            return ReadPart(line.text) == w.key;
        });
        const std::string notFound =
            "the reader stops with \"text <" + Cp437ToUtf8(w.key) + "> not found..\"";
        if (found == lines.end()) {
            ReportMissingKey(view, layout, w, notFound, searches, out);
            continue;
        }
        const auto at = Narrow<std::size_t>(found - lines.begin());
        // A match on the last line has no title to go on with and counts as not found: in a store
        // of 5 lines that is index 4. The block is not marked as shown.
        if (at + 1 == lines.size()) {
            out.Line(Error, found->number,
                     "the key " + Quoted(w.key) + " of " + w.what +
                         " stands on the store's last line, with nothing behind it; " + notFound);
            continue;
        }
        // The normal case: the first match is a key line, and its block is the article the reader
        // shows.
        if (layout.roles[at] == LineRole::Key) {
            searches.shown[Narrow<std::size_t>(layout.blockOf[at])] = true;
            continue;
        }
        ReportEarlierMatch(view, layout, w, at, searches, out);
    }
    return searches;
}

// Line ends: the reader ends a line at CR only.
void CheckLineEnds(const StoreView& view, const KeySearches& searches, Reporter& out) {
    // Runs after the key searches, because the message names the keys they lost to line feeds. The
    // lines behind the byte 26 are left out, as the reader does not get there.
    int loneFeeds = 0;
    std::size_t firstLoneFeed = 0;
    for (std::size_t i = 0; i < view.eof; ++i) {
        // The first byte has nothing in front of it, so a line feed there is a lone one; the test
        // for 0 also keeps the index from going below the start.
        if (Wrap8(view.bytes[i]) == AsciiLineFeed &&
            (i == 0 || Wrap8(view.bytes[i - 1]) != AsciiCarriageReturn)) {
            // Only the first place is kept: the report stands there and gives the others as a
            // number.
            if (loneFeeds++ == 0) {
                firstLoneFeed = i;
            }
        }
    }
    if (loneFeeds == 0) {
        return;
    }
    std::string hidden;
    for (const std::string& key : searches.lostToFeeds) {
        hidden += (hidden.empty() ? "" : ", ") + Quoted(key);
    }
    out.Line(Error, EditorLine(view.starts, firstLoneFeed),
             "the line ends in a line feed without a carriage return; the reader ends lines at CR "
             "only, takes the line feed for a character and reads on into the next line (" +
                 std::to_string(loneFeeds) + " line(s) of the store end so; write CR LF)" +
                 (hidden.empty() ? "" : "; the reader then does not find the key(s) " + hidden));
}

// A byte 26 before the end of the store.
void CheckEndOfFileByte(const StoreView& view, const KeySearches& searches, Reporter& out) {
    if (view.eof == view.bytes.size()) {
        return;
    }
    // Blanks and further bytes 26 are padding, not text, and give no warning.
    const bool textBehind =
        std::any_of(view.behind.begin(), view.behind.end(), [](const StoreLine& l) {
            return l.text.find_first_not_of(" \x1a") != std::string::npos;
        });
    std::string keys;
    for (const std::string& key : searches.hiddenBehindEof) {
        keys += (keys.empty() ? "" : ", ") + Quoted(key);
    }
    // An error when a wanted key lies behind the byte, a warning when there is other text, and
    // nothing for mere padding.
    if (!searches.hiddenBehindEof.empty()) {
        out.Line(Error, EditorLine(view.starts, view.eof),
                 "byte 26 ends the store for the reader here, before the article(s) " + keys +
                     " behind it, which it then does not find");
    } else if (textBehind) {
        out.Line(Warning, EditorLine(view.starts, view.eof),
                 "byte 26 ends the store for the reader here; the text behind it is never read");
    }
}

// The articles, in the order they stand.
void CheckArticles(const StoreView& view, const StoreLayout& layout, const KeySearches& searches,
                   Reporter& out) {
    const std::vector<StoreLine>& lines = view.lines;
    // Remembers for each key the first block that has it, cut to the part the reader compares, so
    // that long key lines with the same beginning count as the same key.
    std::map<std::string, std::size_t> firstBlockOf;
    for (std::size_t b = 0; b < layout.blocks.size(); ++b) {
        const StoreBlock& block = layout.blocks[b];
        const std::string key(ReadPart(lines[block.keyLine].text));
        // emplace leaves an existing entry alone, so `first` points to the earliest block of the
        // key whether or not this one is it.
        const auto [first, isFirst] = firstBlockOf.emplace(key, b);
        const bool isWanted = searches.looked.count(key) != 0;
        // A second block under a key nobody looks up falls through to the warning below. A block
        // that was explained as a near miss gets none, since the missing key's report points to
        // it.
        if (!isFirst && isWanted) {
            out.Line(Error, lines[block.keyLine].number,
                     "a second article under the key " + Quoted(key) + " (the first is at line " +
                         std::to_string(lines[layout.blocks[first->second].keyLine].number) +
                         "); the reader only ever shows the first");
        } else if (!isWanted && !searches.explained[b]) {
            out.Line(Warning, lines[block.keyLine].number,
                     "the article " + Quoted(key) +
                         " has no contents entry and is not the hidden page; the reader never "
                         "shows it");
        }
        // Runs for blocks that are not shown too; `shown` then turns their faults into warnings.
        CheckBlock(lines, block, searches.shown[b], out);
    }
}

} // namespace

// The order of the steps matters: the layout needs the wanted keys, the searches need the layout,
// and the last three reports need the outcome of the searches.
void CheckArticleStore(const fs::path& dir, const ContentsTable& contents,
                       std::vector<IssueProblem>& problems) {
    Reporter out{problems, ArticleStoreFile};
    std::string why;
    const std::optional<std::string> bytes = ReadBytes(InFolder(dir, ArticleStoreFile), &why);
    // Without a store there is nothing to search, so this one error stands for the missing
    // articles.
    if (!bytes) {
        out.File(Error, Unopened("the article store", why) +
                            " the reader stops with \"ERR0R: file >" +
                            std::string(ArticleStoreFile) + " < not found\" at the first article");
        return;
    }
    // The view keeps a reference to `*bytes`, which lives to the end of this function.
    const StoreView view = ViewStore(*bytes);
    const std::vector<WantedKey> wanted = WantedKeys(contents);
    const StoreLayout layout = ParseStore(view.lines, wanted);
    const KeySearches searches = SearchKeys(view, layout, wanted, out);
    CheckLineEnds(view, searches, out);
    CheckEndOfFileByte(view, searches, out);
    CheckArticles(view, layout, searches, out);
}

// ---------------------------------------------------------------------------------------------
// The pictures.

namespace {

// 320 x 200 = 64000, the limit CheckFirstImage holds an image against.
constexpr int ScreenPixels = GraphicsWidth * GraphicsHeight;

std::uint8_t Byte(const std::string& b, std::size_t at) {
    return Wrap8(b[at]);
}

// Makes a signature fit to print: a byte 0 comes out as \x00, while letters and digits stay. Eight
// characters of buffer are more than the four of the escape and its end mark need.
std::string Printable(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const std::uint8_t u = Wrap8(c);
        if (u >= 32 && u < 127) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

// Where the one image the reader is built for lies, once the walk found nothing wrong.
struct ImagePlace {
    // The corner and size are in pixels. `raster` is an offset in the file and serves as the place
    // of the report when the data decodes to the wrong length.
    int left = 0, top = 0, width = 0, height = 0;
    std::size_t raster = 0;
};

// The file's bytes as the walk's source; a read past the end stops the walk.
struct EndOfPicture {};

// Hands the bytes to WalkGif one by one. The exception is the way out of the walk at any depth,
// and WalkPicture catches it.
struct PictureBytes {
    const std::string& b;
    std::size_t at = 0;
    std::uint8_t Next() {
        if (at >= b.size()) {
            throw EndOfPicture{};
        }
        return Byte(b, at++);
    }
    std::size_t Offset() const { return at; }
};

const std::string ReadErrorText = "; the reader stops with a read error (100)";

// The checks on each piece of the walk, by the format's rules; every way the reader's subset
// is left is reported.
struct PictureChecks {
    // Receives the pieces from WalkGif. A finding that would make the decode differ from what was
    // meant clears `fine`, and WalkPicture then gives no image. `bits` and `globalMap` come from
    // the screen descriptor and are needed by the image checks behind it.
    const std::string& b;
    Reporter& out;
    bool fine = true;
    int images = 0;
    bool extensionReported = false; // a 2Ch or 3Bh already reported inside this extension
    ImagePlace place{};
    int bits = 1;
    bool globalMap = false;

    // Compares the whole signature, so a GIF89a is refused by its last characters as well.
    bool Signature(std::string_view signature) {
        if (signature == GifSignature) {
            return true;
        }
        out.Byte(Error, 0,
                 "the signature is \"" + Printable(signature) +
                     "\"; the reader shows only GIF87a and stops with \"Datei hat kein "
                     "g\xC3\xBCltiges Gif-Format\"");
        return false;
    }

    void Screen(const GifScreen& screen) {
        // Kept for later: the reader uses this depth for the local map and the raster too, so both
        // are compared with it.
        bits = screen.bitsPerPixel;
        globalMap = screen.hasMap;
        if (!globalMap) {
            out.Byte(Error, GifScreenFlagsOffset,
                     "the picture has no global colour map; the reader loads colours only from "
                     "one, so the picture shows in whatever colours the palette held before");
            fine = false;
        }
    }

    // Nothing to check while the map goes by; CheckColours reads the colours from the file once it
    // is known which entries the pixels use.
    void ColourMapStart(bool) {}
    void ColourMapByte(std::size_t, std::uint8_t) {}
    void ColourMapEnd(bool) {}

    void Image(const GifImage& image) {
        // Counted before the tests, so the second image is reported once and a third adds nothing;
        // WalkPicture refuses any count but 1.
        ++images;
        if (images == 2) {
            out.Byte(Error, image.offset,
                     "a second image; the reader is built for one and decodes a second one "
                     "wrong (its decoder and palette carry over)");
            fine = false;
        }
        if (images == 1) {
            CheckFirstImage(image);
        }
    }

    // The places reported are counted from the image introducer: left is at 1, top at 3, width at
    // 5, height at 7 and the flags at 9.
    void CheckFirstImage(const GifImage& image) {
        const std::size_t start = image.offset;
        const int left = image.left;
        const int top = image.top;
        const int width = image.width;
        const int height = image.height;
        place = {left, top, width, height, 0};
        // The column is looked at only when the width is right, since a wrong width already makes
        // the rows run together.
        if (width != GraphicsWidth) {
            out.Byte(Error, start + 5,
                     "the image is " + std::to_string(width) +
                         " pixels wide; the reader lays every picture out in rows of 320, so its "
                         "rows run together");
            fine = false;
        } else if (left != 0) {
            out.Byte(Error, start + 1,
                     "the image starts at column " + std::to_string(left) +
                         "; the reader runs its rows on, so each one spills into the next");
            fine = false;
        }
        // Counts to the end of the pixels as laid out from the start position. A full picture
        // gives exactly 64000 and passes; row 10 with 195 rows gives 3200 + 62400 = 65600 and does
        // not.
        if (top * GraphicsWidth + left + width * height > ScreenPixels) {
            out.Byte(Error, start + 7,
                     "the image (rows " + std::to_string(top) + " to " +
                         std::to_string(top + height - 1) +
                         ") reaches past the screen's 200 rows; the reader writes the rest over "
                         "the top of the screen");
            fine = false;
        }
        if ((image.flags & GifInterlaceBit) != 0) {
            out.Byte(Error, start + 9,
                     "the image is interlaced; the reader puts its rows down in file order, so "
                     "they come out shuffled");
            fine = false;
        }
        // Needs a global map, as only that gives the size the reader goes by. With 8 bits there
        // and 4 in the image, 16 entries would be read as 256.
        if (image.hasMap && globalMap && image.bitsPerPixel != bits) {
            out.Byte(Error, start + 9,
                     "a local colour map of " + Num(std::size_t{1} << image.bitsPerPixel) +
                         " entries; the reader reads it as " + Num(std::size_t{1} << bits) +
                         " entries, the size of the global map");
            fine = false;
        }
    }

    void Raster(std::uint8_t minimumCodeSize, std::size_t offset) {
        // The raster of a second image is passed over; the image itself has been reported.
        if (images != 1) {
            return;
        }
        if (minimumCodeSize != bits) {
            std::string text = "the raster is coded from a minimum code size of " +
                               std::to_string(minimumCodeSize) + "; the reader ignores it " +
                               "and starts from the screen's " + std::to_string(bits) +
                               " bit(s) per pixel, so the picture comes out wrong";
            // GIF starts the code size of a 2-colour picture at 2, so it can never equal a depth
            // of 1; hence the advice to store four colours.
            if (bits == 1) {
                text += " (store a 2-colour picture with 4 colours)";
            }
            out.Byte(Error, offset, text);
            fine = false;
        }
        place.raster = offset;
    }

    // The reader does not parse extensions: it takes each byte for a possible introducer, so a
    // 2Ch or 3Bh inside one is taken for an image or the end.
    void Extension(std::size_t) { extensionReported = false; }
    // Reports the first such byte of an extension and then keeps quiet until Extension starts the
    // next one, as one byte is enough to lead the reader astray.
    void ExtensionByte(std::size_t offset, std::uint8_t c) {
        if (extensionReported || (c != GifImageIntroducer && c != GifTrailer)) {
            return;
        }
        out.Byte(Error, offset,
                 std::string("a byte ") + (c == GifTrailer ? "3Bh" : "2Ch") +
                     " inside an extension block; the reader takes it for " +
                     (c == GifTrailer ? "the end of the picture" : "an image start"));
        fine = false;
        extensionReported = true;
    }

    void Trailer(std::size_t offset) {
        // `fine` need not be cleared here, because WalkPicture asks for exactly one image anyway.
        if (images == 0) {
            out.Byte(Error, offset, "the file holds no image");
        }
    }

    // The file ended while `piece` was being read.
    void EndedIn(GifPiece piece) {
        // Pieces up to the raster have a text of their own. If the file ends where a next block
        // was due or inside an extension, what is wanting is the trailer, and the reports behind
        // the switch tell of it.
        switch (piece) {
        case GifPiece::Signature:
            out.Byte(Error, 0,
                     "the file has " + Num(b.size()) + " bytes, not even a signature" +
                         ReadErrorText);
            return;
        case GifPiece::ScreenDescriptor:
            out.Byte(Error, b.size(), "the file ends inside its screen descriptor" + ReadErrorText);
            return;
        case GifPiece::GlobalMap:
            out.Byte(Error, b.size(), "the file ends inside its colour map" + ReadErrorText);
            return;
        case GifPiece::ImageDescriptor:
            out.Byte(Error, b.size(), "the file ends inside an image descriptor" + ReadErrorText);
            return;
        case GifPiece::LocalMap:
        case GifPiece::MinimumCodeSize:
            out.Byte(Error, b.size(), "the file ends before the image's data" + ReadErrorText);
            return;
        case GifPiece::Raster:
            out.Byte(Error, b.size(), "the file ends inside the image's data" + ReadErrorText);
            return;
        case GifPiece::Introducer:
        case GifPiece::Extension:
        case GifPiece::Trailer:
            break;
        }
        if (images == 0) {
            out.Byte(Error, b.size(), "the file holds no image");
        }
        out.Byte(Error, b.size(),
                 "the file has no trailer (3Bh) behind the image; the reader reads past the end "
                 "of the file looking for it and stops with a read error (100)");
    }
};

// Walks the file's blocks as the format lays them out; reports every way the reader's subset
// is left. Returns the image when the reader can decode it as meant.
std::optional<ImagePlace> WalkPicture(const std::string& b, Reporter& out) {
    // Declared outside the try, so that `walk.piece` still says where the walk stood when the
    // bytes ran out.
    GifWalk walk;
    // Walks by the rules of the format and not by the reader's, so that a difference between the
    // two can be seen at all.
    walk.rules = GifRules::Format;
    PictureBytes source{b};
    PictureChecks checks{b, out};
    try {
        WalkGif(walk, source, checks);
    } catch (const EndOfPicture&) {
        checks.EndedIn(walk.piece);
        return std::nullopt;
    }
    // The walk can also stop without an exception, so it must have come to the trailer, with one
    // image and no finding against it.
    if (walk.piece != GifPiece::Trailer || !checks.fine || checks.images != 1) {
        return std::nullopt;
    }
    return checks.place;
}

// A host that records what the program writes to the terminal (its messages on the way out).
struct MessageHost : Host {
    // Keeps the messages for CheckPicture, which puts them into its report when the reader gives
    // up; without it the reason would be lost to the caller.
    std::string terminal;
    void TerminalOutput(Pc&, std::string_view utf8) override { terminal.append(utf8); }
};

std::string Trimmed(std::string text) {
    // Takes the line end, blanks and the bell off the message, so that it can stand at the end of
    // a report line.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\a')) {
        text.pop_back();
    }
    return text;
}

// The colours that do not show as the map gives them: the `pixels` pixels the reader decoded
// into `frameBuffer` from offset `first` on.
void CheckColours(const std::string& bytes, PictureRole role,
                  const decltype(Vga::frameBuffer)& frameBuffer, std::size_t first,
                  std::size_t pixels, Reporter& out) {
    // Counted over the decoded pixels and not the map, so a colour that goes wrong but is not used
    // gives no warning.
    std::array<std::size_t, 256> used{};
    std::array<std::size_t, 256> firstAt{};
    for (std::size_t k = 0; k < pixels; ++k) {
        // Keeps the offset within the 64 KB of the frame buffer.
        const std::size_t offset = (first + k) & 0xFFFF;
        const std::uint8_t index = frameBuffer[offset];
        if (used[index]++ == 0) {
            // The offset gives the place in the warning: 6405 is x 5, y 20, as 20 x 320 = 6400.
            firstAt[index] = offset;
        }
    }
    PaletteScheme scheme;
    SetSchemeValues(scheme);
    auto mapColour = [&](int index) {
        // The global map follows the screen descriptor with three bytes an entry. Shifting by 2
        // gives the 6 bits the DAC keeps, so 255 becomes 63 and two colours that differ in the low
        // bits count as equal.
        const std::size_t at = GifScreenDescriptorEnd + 3 * Narrow<std::size_t>(index);
        return std::array<int, 3>{Byte(bytes, at) >> 2, Byte(bytes, at + 1) >> 2,
                                  Byte(bytes, at + 2) >> 2};
    };
    auto colourText = [](const std::array<int, 3>& c) {
        return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
               std::to_string(c[2]) + ")";
    };
    auto warn = [&](int index, const std::string& which, const std::string& shows) {
        out.Byte(Warning, GifScreenDescriptorEnd + 3 * Narrow<std::size_t>(index),
                 Num(used[index]) + " pixel(s) (the first at x " +
                     Num(firstAt[index] % GraphicsWidth) + ", y " +
                     Num(firstAt[index] / GraphicsWidth) + ") use palette entry " +
                     std::to_string(index) + ", which " + which + "; they show " + shows +
                     ", not in the map's colour " + colourText(mapColour(index)));
    };
    const std::array<int, 3> black{0, 0, 0};
    // Entry 0 keeps black, so a black one in the map needs no warning.
    if (used[0] > 0 && mapColour(0) != black) {
        warn(0, "the reader never loads from a map", "black");
    }
    if (role == PictureRole::MenuBackground) {
        for (const SchemeColour& c : scheme.colours) {
            const std::array<int, 3> own{c.red, c.green, c.blue};
            const bool pulses = c.index == HighlightColour;
            // The use is tested first, so the map is read only for entries that occur. A pulsing
            // entry is reported even if its colour agrees with the map, because it does not stay
            // that way.
            if (used[c.index] == 0 || (!pulses && own == mapColour(c.index))) {
                continue;
            }
            warn(c.index,
                 std::string("the menu sets to a colour of its own") +
                     (pulses ? " and pulses" : ""),
                 "in " + colourText(own));
        }
    }
}

} // namespace

void CheckPicture(const fs::path& dir, PictureRole role, std::vector<IssueProblem>& problems) {
    // The role decides the name of the file and the wording; CheckColours uses it to add the
    // menu's own colours.
    const char* name = role == PictureRole::Intro ? IntroPictureFile : MenuBackgroundFile;
    Reporter out{problems, name};
    std::string why;
    const std::optional<std::string> bytes = ReadBytes(InFolder(dir, name), &why);
    if (!bytes) {
        out.File(Error,
                 Unopened(std::string("the ") +
                              (role == PictureRole::Intro ? "intro picture" : "menu background"),
                          why) +
                     " the reader stops with \"Can't find pic" + name + "\"");
        return;
    }
    // The walk has reported what it found, and decoding a picture the reader is not built for
    // would only add errors that follow from the first.
    const std::optional<ImagePlace> image = WalkPicture(*bytes, out);
    if (!image) {
        return;
    }

    // The reader's own decode, into a frame buffer of its own.
    MessageHost host;
    // A machine for this one picture, so nothing is left over from the other picture checked
    // before.
    auto pc = std::make_unique<Pc>(&host);
    auto loader = std::make_unique<GifLoader>();
    pc->runtime.dataDir = dir.string();
    try {
        LoadPicture(*pc, *loader, name);
    } catch (const ProgramEnd& end) {
        // The loader ends the program on data it refuses; the exception and the recorded message
        // together make up the report.
        out.File(Error, "the reader stops reading the picture (exit code " +
                            std::to_string(end.exitCode) + "): " + Trimmed(host.terminal));
        return;
    }
    const std::size_t first =
        Narrow<std::size_t>(image->top) * GraphicsWidth + Narrow<std::size_t>(image->left);
    // The loader's x runs on across the row ends, so x less the left edge is the number of pixels:
    // a full 320 x 200 picture at column 0 leaves 64000.
    const std::size_t pixels = Wrap16(loader->x - image->left); // x rolls over as the loader's does
    const std::size_t meant = Narrow<std::size_t>(image->width) * image->height;
    // Returns before the colours are looked at, since with a wrong count the frame buffer does not
    // hold the picture that was meant.
    if (pixels != meant) {
        out.Byte(Error, image->raster,
                 "the raster gives " + Num(pixels) + " pixels where the image has " + Num(meant) +
                     " (" + std::to_string(image->width) + " x " + std::to_string(image->height) +
                     "); the raster data is broken");
        return;
    }

    CheckColours(*bytes, role, pc->vga.frameBuffer, first, pixels, out);
}

// ---------------------------------------------------------------------------------------------
// The music module.

void CheckMusicModule(const fs::path& dir, std::vector<IssueProblem>& problems) {
    // Lists what FindModuleProblems finds and adds where in the song each one is first met.
    Reporter out{problems, MusicModuleFile};
    std::string why;
    const std::optional<std::string> bytes = ReadBytes(InFolder(dir, MusicModuleFile), &why);
    if (!bytes) {
        out.File(Error, Unopened("the music module", why) +
                            " the reader stops with its sound error unless it is started with "
                            "\"nosound\"");
        return;
    }
    // The module only points at the bytes, so `bytes` has to stay alive and unchanged through the
    // loop.
    const MusicModule module{reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()};
    for (const ModuleProblem& p : FindModuleProblems(module)) {
        std::string text = p.text;
        // A row marks a problem inside a pattern's track. Position -1 then means that the song
        // does not get to that track; with no row but a channel, the position alone is named.
        if (p.row >= 0) {
            text += p.position >= 0 ? ", played first at position " + std::to_string(p.position) +
                                          " (pattern " + std::to_string(p.pattern) + ", channel " +
                                          std::to_string(p.channel) + ")"
                                    : ", in a track no position of the song plays";
        } else if (p.channel >= 0) {
            text += ", played first at position " + std::to_string(p.position);
        }
        out.Byte(Error, p.offset, text + "; the reader refuses the module with its sound error");
        // The entry just added is completed through the shared vector. The kind comes from the
        // text without the position, so the same fault in a played track and in an unplayed one
        // folds into one report.
        problems.back().kind = ProblemKind(p.text); // played or not, the same kind
    }
}

// ---------------------------------------------------------------------------------------------
// The sources beside what the reader reads.

namespace {

bool SameContents(const std::vector<ContentsLine>& lines) {
    // Equal counts come first, which also keeps the index into the built-in table within its
    // range.
    if (Narrow<int>(lines.size()) != IssueContentsCount) {
        return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ContentsSource& built = IssueContents[i];
        // The key is compared for articles only; a section line has none that matters.
        if (lines[i].isArticle != built.isArticle || lines[i].row != built.row ||
            lines[i].title != built.title || (lines[i].isArticle && lines[i].key != built.key)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Checks up to three sources that may lie in the folder: the contents, the article texts and the
// music text. One that cannot be read is passed over without a word, because the reader needs none
// of them.
void CheckSources(const fs::path& dir, std::vector<IssueProblem>& problems) {
    if (const auto text = ReadBytes(InFolder(dir, IssueContentsFile))) {
        // The name as the folder writes it, so the report fits the file the user sees.
        Reporter out{problems, InFolder(dir, IssueContentsFile).filename().string()};
        std::vector<ContentsLine> lines;
        SourceError error;
        if (!ParseContents(*text, lines, error)) {
            out.Line(Error, error.line,
                     error.message + "; the reader and the build refuse the contents");
            // Reporter has no column to take, so it is put into the entry that was just added.
            problems.back().column = error.column;
        } else {
            for (const ContentsLine& l : lines) {
                if (l.isArticle && l.key.size() > KeyFit) {
                    // The reader looks up the cut key, so the cut may well be meant; a line marked
                    // that way gets a note instead of a warning.
                    out.Line(l.cutIntended ? Note : Warning, l.lineNumber,
                             "the key " + Quoted(l.key) + " is cut to " +
                                 Quoted(l.key.substr(0, KeyFit)) +
                                 ", the key the reader looks up in the store" +
                                 (l.cutIntended ? " (marked as intended)" : ""));
                }
            }
            // Only a note: the reader works with either table, and the text tells how to get this
            // one built in.
            if (!SameContents(lines)) {
                out.File(Note, "the contents differ from those built into the reader; the reader "
                               "shows these, read from the folder at its start (configure the "
                               "build with -DVORNIX_ISSUE_DIR=" +
                                   fs::absolute(dir).string() + " to build them in)");
            }
        }
    }

    if (fs::is_directory(dir / "articles")) {
        const SourceDirectory sources = ReadArticleSources(dir / "articles");
        Reporter out{problems, "articles"};
        if (!sources.error.empty()) {
            out.File(Error, sources.error);
        } else if (!sources.sources.empty()) {
            // Packs in memory and writes nothing; the result serves for its errors and for the
            // comparison with the store.
            const PackResult packed = PackArticles(sources.sources);
            for (const PackMessage& m : packed.errors) {
                // Turns the path into one relative to the issue folder, in the form the other
                // reports use.
                const std::string file = fs::path(m.file).lexically_relative(dir).generic_string();
                problems.push_back(
                    {Error, file, m.line, -1, m.text + "; vornix pack refuses it", {}, 0});
            }
            const std::optional<std::string> store = ReadBytes(InFolder(dir, ArticleStoreFile));
            // Compared only if the packing had no errors, as the result is no measure otherwise. A
            // store that is missing has its error from CheckArticleStore already.
            if (packed.errors.empty() && store && *store != packed.store) {
                problems.push_back({Warning,
                                    ArticleStoreFile,
                                    0,
                                    -1,
                                    "the store is not what articles/ packs to; run vornix pack "
                                    "on the folder",
                                    {},
                                    0});
            }
        }
    }

    const fs::path moduleText = dir / "music" / "vx1_mmsx.txt";
    if (const auto text = ReadBytes(moduleText)) {
        std::vector<std::uint8_t> compiled;
        std::vector<SourceError> errors;
        // The compiler collects its errors, so each one becomes a problem with its own line.
        if (!CompileModuleText(*text, compiled, errors)) {
            for (const SourceError& error : errors) {
                problems.push_back({Error,
                                    "music/vx1_mmsx.txt",
                                    error.line,
                                    -1,
                                    error.message + "; vornix module refuses it",
                                    {},
                                    0});
            }
        } else {
            const std::optional<std::string> module = ReadBytes(InFolder(dir, MusicModuleFile));
            // Byte for byte; a module that cannot be read is left to CheckMusicModule.
            if (module && *module != std::string(compiled.begin(), compiled.end())) {
                problems.push_back({Warning,
                                    MusicModuleFile,
                                    0,
                                    -1,
                                    "the module is not what music/vx1_mmsx.txt compiles to; run "
                                    "vornix module compile",
                                    {},
                                    0});
            }
        }
    }
}

// Reports each group of names that are equal but for case once, under its first name. The
// directory is read with an error code, so a folder that cannot be listed gives no exception.
void CheckNameCases(const fs::path& dir, std::vector<IssueProblem>& problems) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) {
            names.push_back(it->path().filename().string());
        }
    }
    // The order in a directory is not fixed; sorting makes the report the same each time and puts
    // the first twin in byte order at `i`.
    std::sort(names.begin(), names.end());
    std::vector<bool> told(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (told[i]) {
            continue;
        }
        std::vector<std::string> twins{names[i]};
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            if (SameNameIgnoringCase(names[i], names[j])) {
                twins.push_back(names[j]);
                // Marks the later names of a group, so that A.TXT and a.txt give one problem and
                // not a second one when the loop comes to a.txt.
                told[j] = true;
            }
        }
        if (twins.size() < 2) {
            continue;
        }
        std::string listed;
        for (const std::string& twin : twins) {
            listed += (listed.empty() ? "" : ", ") + twin;
        }
        // DOS cannot hold two of them; the reader opens the one its name is written as, else
        // the first in byte order.
        std::string lower = names[i];
        // Lowers the letters A to Z alone and leaves other bytes as they are, whatever the locale
        // says.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        // Asks the function the reader's files are looked up with, so the answer follows its rule
        // and is not worked out a second time here.
        const std::string opened = FindNameIgnoringCase(dir.string(), lower);
        problems.push_back({Warning,
                            names[i],
                            0,
                            -1,
                            "the names " + listed +
                                " differ only in case, which DOS does not tell apart; the "
                                "reader opens " +
                                opened + " for " + lower,
                            {},
                            0});
    }
}

// Without a folder the checks would report each file as missing, so that case returns at once with
// a single error.
std::vector<IssueProblem> CheckIssue(const fs::path& dir, const ContentsTable& contents) {
    std::vector<IssueProblem> problems;
    if (!fs::is_directory(dir)) {
        problems.push_back({Error, dir.string(), 0, -1, "not a folder", {}, 0});
        return problems;
    }
    CheckNameCases(dir, problems);
    CheckArticleStore(dir, contents, problems);
    CheckPicture(dir, PictureRole::Intro, problems);
    CheckPicture(dir, PictureRole::MenuBackground, problems);
    CheckMusicModule(dir, problems);
    CheckSources(dir, problems);
    // The levels are declared in the order they are listed. Errors keep the order found, which
    // follows what the reader meets; the rest go by file and place.
    std::stable_sort(
        problems.begin(), problems.end(), [](const IssueProblem& a, const IssueProblem& b) {
            if (a.level != b.level) {
                return a.level < b.level;
            }
            // Two errors compare as equal, and the stable sort then leaves them in the order the
            // checks found them.
            if (a.level == Error) {
                return false;
            }
            return std::tie(a.file, a.line, a.offset) < std::tie(b.file, b.line, b.offset);
        });
    // After the sort, because the first problem of a group is the one that stays: for warnings and
    // notes that is now the earliest place in the file.
    FoldAlikeProblems(problems);
    return problems;
}

// Groups by file, level and kind. Were FoldAbove 3, a group of 10 would keep its first entry with
// `alike` 9, name the next 3 places and add "and 6 others"; a group of 3 would stay as it is.
void FoldAlikeProblems(std::vector<IssueProblem>& problems) {
    std::map<std::tuple<std::string, ProblemLevel, std::string>, std::vector<std::size_t>> kinds;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        const IssueProblem& p = problems[i];
        // A kind set by a check goes before the one made from the text.
        kinds[{p.file, p.level, p.kind.empty() ? ProblemKind(p.text) : p.kind}].push_back(i);
    }
    std::vector<bool> dropped(problems.size(), false);
    for (const auto& [kind, members] : kinds) {
        if (Narrow<int>(members.size()) <= FoldAbove) {
            continue;
        }
        // The reference holds because nothing is added to or taken from `problems` until the loop
        // over the groups is done.
        IssueProblem& first = problems[members.front()];
        std::string places;
        for (std::size_t k = 1; k < members.size(); ++k) {
            const IssueProblem& other = problems[members[k]];
            // An entry that was folded before brings its own count along, so the total stays right
            // if the list is folded again.
            first.alike += 1 + other.alike;
            dropped[members[k]] = true;
            if (k <= Narrow<std::size_t>(FoldAbove)) {
                const std::string place = PlaceText(other);
                if (!place.empty()) {
                    places += (places.empty() ? "" : ", ") + place;
                }
            }
        }
        // Places are listed for the first FoldAbove followers; with just that many the rest is 0
        // and the words about others are left out.
        const int rest = first.alike - FoldAbove;
        first.text += " [" + std::to_string(first.alike) + " more of this kind in the file" +
                      (places.empty() ? "" : ": " + places) +
                      (rest > 0 ? " and " + std::to_string(rest) + " others" : "") + "]";
    }
    std::vector<IssueProblem> kept;
    // Copies the survivors in their old order, which keeps the sorting CheckIssue did.
    for (std::size_t i = 0; i < problems.size(); ++i) {
        if (!dropped[i]) {
            kept.push_back(std::move(problems[i]));
        }
    }
    problems = std::move(kept);
}

// Gives the most exact place there is: line and column, then the line, then the byte, then the
// file alone. With a line it has the shape file:12:5: that compilers use and editors can jump to.
std::string FormatProblem(const IssueProblem& p) {
    const std::string level = p.level == Error     ? "error: "
                              : p.level == Warning ? "warning: "
                                                   : "note: ";
    if (p.line > 0 && p.column > 0) {
        return p.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " +
               level + p.text;
    }
    if (p.line > 0) {
        return p.file + ":" + std::to_string(p.line) + ": " + level + p.text;
    }
    if (p.offset >= 0) {
        return p.file + ": byte " + std::to_string(p.offset) + ": " + level + p.text;
    }
    return p.file + ": " + level + p.text;
}

int CountProblems(const std::vector<IssueProblem>& problems, ProblemLevel level) {
    int count = 0;
    for (const IssueProblem& p : problems) {
        // Counts the folded problems with the one that stands for them, so the sum is the same
        // before and after FoldAlikeProblems.
        count += p.level == level ? 1 + p.alike : 0;
    }
    return count;
}
