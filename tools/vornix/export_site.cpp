/*
 * Turns an issue folder into a static web site: an index page, one page per article, two pictures,
 * the music, a font, a style sheet and, where it matches, a copy of the browser reader. Text,
 * pictures and colours come from running the reader's own loaders and pager, so the pages show
 * what the reader shows. The issue is checked and its articles collected before the output folder
 * is made, and the index is written only once the media list and the reader link are settled.
 * Files are written to a temporary folder beside the target's name, with a check for a stop signal
 * after each step. Only a complete site is swapped into place, which leaves an earlier export as
 * it was when something fails. ExportReport carries articles, warnings, errors and counts through
 * the steps.
 */
#include "vornix/export_site.h"

#include "articles/article_store.h"
#include "articles/pager.h"
#include "contents/contents_menu.h"
#include "host/stop_signal.h"
#include "music/music_module.h"
#include "pictures/gif_loader.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/output_file.h"
#include "platform/runtime.h"
#include "platform/text_codes.h"
#include "shell/shell.h"
#include "vornix/export_audio.h"
#include "vornix/export_font.h"
#include "vornix/folder_contents.h"
#include "vornix/issue_check.h"
#include "vornix/preview_screens.h"
#include "vornix/web_app.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

// What the site calls the hidden page in its contents; the reader gives it no title.
constexpr const char* HiddenPageTitle = "die versteckte Seite (Tab im Menü)";
// The files the browser reader's site cannot do without (it is copied whole, with whatever else
// it holds), and the folder its page reads the bundled issue from (the packer's paths in the
// loader script).
constexpr const char* ReaderSiteFiles[] = {"index.html", "vornixsys.js", "vornixsys.wasm",
                                           "vornixsys.data"};
// Named apart from the list above because CopyReaderSite edits this one file after copying.
constexpr const char* ReaderPageFile = "index.html";
// The line of the reader's page that names the text edition beside it, empty in the build.
constexpr std::string_view TextEditionLine = "const vornixTextEdition = \"\";";
// Relative to the copied reader's page, which lies one folder below the site's index.
constexpr const char* TextEditionFromReader = "../index.html";
// PackedRange reads the script's text for the byte ranges that say where each packed file lies in
// the data file.
constexpr const char* ReaderLoaderScript = "vornixsys.js";
constexpr const char* ReaderDataFile = "vornixsys.data";
constexpr const char* ReaderIssueFolder = "/issue/";
// ReaderHoldsIssue compares these files; a difference in one of them is enough to leave the reader
// out.
constexpr const char* IssueFiles[] = {IntroPictureFile, MenuBackgroundFile, ArticleStoreFile,
                                      MusicModuleFile};
// The rule characters of the title and footer rows: drawing, not text, for a screen reader.
constexpr std::uint8_t RuleSingleCode = 196;
constexpr std::uint8_t RuleDoubleCode = 205;

// The result is not escaped, so whoever puts it into markup passes it through Escape; HtmlText
// does both steps at once.
std::string Utf8(std::string_view cp437) {
    return Cp437ToUtf8(cp437);
}

// Makes UTF-8 text fit for element content and for attributes in double quotes; the single quote
// stays as it is. Bytes of multi-byte characters are 0x80 or above and match no case, so they pass
// through whole. Apply it once only: a second pass turns "&lt;" into "&amp;lt;".
std::string Escape(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// Code page 437 text with the runs of rule characters hidden from screen readers.
std::string HtmlTextWithRules(std::string_view cp437) {
    // Splits the text into runs that are wholly rule characters or wholly not. For the bytes 205,
    // 205, 'A', 'B' the first run is the two rules, wrapped in a span, and the second is plain
    // "AB".
    std::string out;
    std::size_t i = 0;
    while (i < cp437.size()) {
        std::size_t j = i;
        auto isRule = [&](std::size_t k) {
            const std::uint8_t c = Wrap8(cp437[k]);
            return c == RuleSingleCode || c == RuleDoubleCode;
        };
        // The kind of the run's first character decides the whole run. As j starts at i, the inner
        // loop moves at least one step, so the outer loop cannot stall.
        const bool rule = isRule(i);
        while (j < cp437.size() && isRule(j) == rule) {
            ++j;
        }
        const std::string text = HtmlText(cp437.substr(i, j - i));
        out += rule ? "<span aria-hidden=\"true\">" + text + "</span>" : text;
        i = j;
    }
    return out;
}

// The issue's file the reader opens for `name` (any case), or `name` itself when none.
fs::path InIssue(const fs::path& dir, const char* name) {
    const std::string found = FindNameIgnoringCase(dir.string(), name);
    // Falling back to the plain name still gives a path, so a missing file shows up as a failed
    // read at the caller.
    return dir / (found.empty() ? std::string(name) : found);
}

bool ReadBytes(const fs::path& path, std::vector<std::uint8_t>& bytes) {
    return ReadWholeFile(path.string(), bytes);
}

// On failure `error` already starts with "cannot write", so callers pass it on without a prefix of
// their own.
bool WriteText(const fs::path& path, const std::string& text, std::string& error) {
    if (!WriteOutputFile(path.string(), text, error)) {
        error = "cannot write " + error;
        return false;
    }
    return true;
}

// After each file: the test's hook, then whether a stop signal came.
struct SiteProgress {
    // References to the caller's objects: this struct must not outlive the call that made it.
    const ExportOptions& options;
    ExportReport& report;
    // Counts successful steps, not files on disk: the whole copied reader adds one. The number of
    // files in the site comes from TreeBytes instead.
    int files = 0;
    // A file written (`written`) or not: false when it was not, or the export stops here.
    bool Wrote(bool written, std::string& error) {
        // The write runs while the argument is evaluated, so it is over by now and `error` holds
        // the writer's message, which stays untouched here.
        if (!written) {
            report.outputFailed = true;
            return false;
        }
        ++files;
        if (options.afterFile) {
            options.afterFile(files);
        }
        // The signal is looked at only between steps, after the hook, so a hook that raises one is
        // noticed at once. The message holds because the site is still in its temporary folder at
        // this point.
        if (StopSignalCaught() != 0) {
            report.stopped = true;
            error = "stopped by a signal; nothing was changed";
            return false;
        }
        return true;
    }
};

// Below 10,000 the exact count is shown, above that units of 1024 bytes rounded to whole numbers:
// 9,999 gives "9999 Bytes" and 10,000 (9.77) gives "10 KB".
std::string SizeText(std::uintmax_t bytes) {
    char text[32];
    if (bytes < 10'000) {
        std::snprintf(text, sizeof text, "%ju Bytes", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
    }
    return text;
}

std::string DurationText(double seconds) {
    // Rounding to whole seconds before splitting keeps the seconds below 60: 59.6 becomes 60 and
    // prints "1:00", and 125.4 prints "2:05".
    const long total = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// `title` is plain UTF-8 and is escaped here; `extraStyle` is markup and goes in as it is. It
// follows the shared sheet, so at equal specificity its rules win.
std::string PageHead(const std::string& title, const std::string& extraStyle) {
    return "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           Escape(title) + "</title>\n<link rel=\"stylesheet\" href=\"" + SiteStyleFile + "\">\n" +
           extraStyle + "</head>\n";
}

// The shared style: black screen, the console font, text colours per page.
std::string StyleSheet() {
    // Line height equals font size, so box-drawing characters in neighbouring rows can meet
    // without a gap. The class names here must match those that IndexHtml and ArticleHtml write;
    // the per-article colour classes come from ColourStyle.
    return std::string("@font-face {\n  font-family: \"VornixVga\";\n  src: url(\"") +
           SiteFontFile +
           "\") format(\"truetype\");\n}\n"
           "html { background: #000; color: #aaa; }\n"
           "body { margin: 1em auto; max-width: 42em; padding: 0 1em;\n"
           "  font-family: \"VornixVga\", monospace; font-size: 16px; line-height: 16px; }\n"
           "a { color: #fc5; }\n"
           "nav { margin: 1em 0; line-height: 24px; }\n"
           "nav a { margin-right: 2ch; }\n"
           "h1, h2, p, ul { font-size: 16px; font-weight: normal; margin: 0; }\n"
           "h2 { margin-top: 16px; }\n"
           "ul { list-style: none; padding-left: 2ch; }\n"
           // The menu's empty row before entries it sets apart.
           "ul.apart { margin-top: 16px; }\n"
           "pre { font: inherit; margin: 0; white-space: pre; }\n"
           ".screen { width: 40ch; }\n"
           ".page { margin: 16px 0 32px 0; }\n"
           // The 320x200 screen as a VGA monitor shows it: 4:3, each pixel 1.2 times as tall.
           ".pixels { image-rendering: pixelated; width: 640px; max-width: 100%; height: auto; "
           "aspect-ratio: 4 / 3; }\n"
           ".blink5 { animation: pulse 0.6s ease-in-out infinite alternate; }\n"
           "@keyframes pulse { to { opacity: 0.7; } }\n"
           "@media (prefers-reduced-motion: reduce) { .blink5 { animation: none; } }\n";
}

// Writes one class per colour digit, c0 upwards, which ArticleHtml puts on the text lines, and a
// frame class for the title, caption and footer. FrameColour indexes the same array as the digits.
std::string ColourStyle(const ExportArticle& article) {
    std::string css = "<style>\n";
    for (int d = 0; d < ColourDigits; ++d) {
        css += ".c" + std::to_string(d) +
               " { color: " + CssColour(article.digitColours[Narrow<std::size_t>(d)]) + "; }\n";
    }
    return css + ".frame { color: " + CssColour(article.digitColours[FrameColour]) +
           "; }\n</style>\n";
}

// A null pointer means there is no neighbour on that side, and its link is left out. File names
// need no escaping, since FileNameFor yields only a-z, 0-9, '_', '-' and the ".html" ending;
// titles do.
std::string NavLinks(const ExportArticle* previous, const ExportArticle* next) {
    std::string nav = "<nav>\n";
    if (previous != nullptr) {
        nav += "<a href=\"" + previous->fileName + "\" rel=\"prev\">« " +
               Escape(previous->menuTitle) + "</a>\n";
    }
    nav += std::string("<a href=\"") + SiteIndexFile + "\">Inhalt</a>\n";
    if (next != nullptr) {
        nav += "<a href=\"" + next->fileName + "\" rel=\"next\">" + Escape(next->menuTitle) +
               " »</a>\n";
    }
    return nav + "</nav>\n";
}

// A file name the key gives, safe on every file system and in a link.
std::string FileNameFor(std::string_view key, std::set<std::string>& taken) {
    // Capitals are folded to small letters and other characters become '_', one for each byte:
    // "Foo 1" gives "foo_1". Folding matters where file systems ignore case, as "Foo" and "foo"
    // would otherwise overwrite each other.
    std::string name;
    for (char c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        name += plain ? c : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : '_';
    }
    if (name.empty()) {
        name = "artikel";
    }
    std::string unique = name;
    // insert reports whether the name was new, so the loop both tests and reserves. With "foo"
    // taken, the next "foo" becomes "foo-2", then "foo-3". A key that itself reads "foo-2" is
    // caught the same way and becomes "foo-2-2".
    for (int n = 2; !taken.insert(unique).second; ++n) {
        unique = name + "-" + std::to_string(n);
    }
    return unique + ".html";
}

// A picture file decoded by the reader's loader: the frame buffer and the palette it fades to.
bool DecodePicture(const fs::path& dir, const char* name, IndexedImage& image, std::string& error) {
    // Declared before the machine that keeps a pointer to it, so it is destroyed after it.
    Host host;
    auto pc = std::make_unique<Pc>(&host);
    auto loader = std::make_unique<GifLoader>();
    pc->runtime.dataDir = dir.string();
    // The mode comes before the load because the loader draws into the machine's screen, which is
    // read back as an image afterwards.
    BiosSetVideoMode(*pc, GraphicsMode13h);
    ConsoleGraphicsOutput(*pc);
    try {
        LoadPicture(*pc, *loader, name);
    } catch (const ProgramEnd& end) {
        error = std::string("the reader ends with exit code ") + std::to_string(end.exitCode) +
                " on " + name;
        return false;
    }
    image = GraphicsScreenImage(*pc);
    // The image's own palette is overwritten with the loader's target palette, since the picture
    // is meant to be seen fully faded in. The target is in the DAC's 6-bit steps, while PNG
    // colours need 8 bits.
    for (std::size_t i = 0; i < image.palette.size(); ++i) {
        image.palette[i] = Dac6To8(loader->targetPalette[i]);
    }
    return true;
}

// The loader script's entry for one packed file: its start and end in the data file.
bool PackedRange(const std::string& script, const std::string& path, std::size_t& start,
                 std::size_t& end) {
    // The closing quote is part of the search, so a path that merely begins with this one does not
    // match. The script may be written with or without a space after the colon, hence the two
    // searches.
    const std::size_t at = script.find("\"filename\":\"" + path + "\"");
    const std::size_t at2 =
        at == std::string::npos ? script.find("\"filename\": \"" + path + "\"") : at;
    if (at2 == std::string::npos) {
        return false;
    }
    // Finds `field` after the entry's name and reads the decimal number behind it, skipping blanks
    // and colons. A field without digits gives false, so a missing number is not mistaken for 0.
    auto number = [&](const char* field, std::size_t& value) {
        const std::size_t f = script.find(field, at2);
        if (f == std::string::npos) {
            return false;
        }
        std::size_t p = f + std::string_view(field).size();
        while (p < script.size() && (script[p] == ' ' || script[p] == ':')) {
            ++p;
        }
        value = 0;
        bool any = false;
        for (; p < script.size() && script[p] >= '0' && script[p] <= '9'; ++p) {
            value = value * 10 + Narrow<std::size_t>(script[p] - '0');
            any = true;
        }
        return any;
    };
    // For `"start":120,"end":500` the file is bytes 120 to 499, as `end` is one past the last
    // byte. The start <= end test is what lets the caller form an iterator range from the two.
    return number("\"start\"", start) && number("\"end\"", end) && start <= end;
}

// Whether the browser reader's site holds this very issue: its four files packed byte for byte.
bool ReaderHoldsIssue(const fs::path& site, const fs::path& dir, std::string& why) {
    // Checked first so that `why` can name the missing file, which the common message for
    // unreadable files below does not.
    for (const char* name : ReaderSiteFiles) {
        if (!fs::is_regular_file(site / name)) {
            why = (site / name).string() + " is missing";
            return false;
        }
    }
    std::vector<std::uint8_t> scriptBytes, data;
    if (!ReadBytes(site / ReaderLoaderScript, scriptBytes) ||
        !ReadBytes(site / ReaderDataFile, data)) {
        why = "cannot read the reader's site";
        return false;
    }
    const std::string script(scriptBytes.begin(), scriptBytes.end());
    for (const char* name : IssueFiles) {
        std::size_t start = 0, end = 0;
        std::vector<std::uint8_t> file;
        // The order of these tests matters: the range must be known and lie within the data before
        // iterators are made from it. std::equal with both ends given also compares lengths, so a
        // packed file that is only a prefix of the issue's does not pass.
        if (!PackedRange(script, std::string(ReaderIssueFolder) + name, start, end) ||
            end > data.size() || !ReadBytes(InIssue(dir, name), file) ||
            !std::equal(file.begin(), file.end(), data.begin() + Narrow<std::ptrdiff_t>(start),
                        data.begin() + Narrow<std::ptrdiff_t>(end))) {
            why = std::string("its ") + name + " is not this issue's";
            return false;
        }
    }
    return true;
}

// The browser reader's site, every file of it, into `to`; its page then links to the text
// edition beside it, and its service worker lists the files again (the page has changed).
bool CopyReaderSite(const fs::path& site, const fs::path& to, ExportReport& report,
                    std::string& error) {
    // The copy replaces what the folder held; neither folder may hold the other.
    std::error_code ec;
    // weakly_canonical resolves links and ".." in the part that exists and accepts a path whose
    // end does not exist yet, as is usual for the target.
    const fs::path from = fs::weakly_canonical(site, ec);
    const fs::path into = fs::weakly_canonical(to, ec);
    // True when `inner` is `outer` or lies below it. For "/a/b" in "/a" the relative path is "b",
    // so true; for "/a" in "/a/b" it is "..", so false. Equal paths give ".", which counts as
    // within, so copying a folder onto itself is refused. An empty result means the two are
    // unrelated.
    const auto within = [](const fs::path& inner, const fs::path& outer) {
        const std::string rest = inner.lexically_relative(outer).generic_string();
        return !rest.empty() && rest.rfind("..", 0) != 0;
    };
    if (ec || within(from, into) || within(into, from)) {
        error = "cannot copy the reader's site " + site.string() + " to " + to.string() +
                ": one folder holds the other";
        return false;
    }
    fs::remove_all(to, ec);
    fs::create_directories(to, ec);
    fs::copy(site, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy " + site.string() + " to " + to.string() + ": " + ec.message();
        return false;
    }
    std::vector<std::uint8_t> bytes;
    // The copied page is read and edited, so the reader's site given by the user stays unchanged.
    if (!ReadBytes(to / ReaderPageFile, bytes)) {
        error = "cannot read " + (to / ReaderPageFile).string();
        return false;
    }
    std::string page(bytes.begin(), bytes.end());
    const std::size_t at = page.find(TextEditionLine);
    // Only a warning: the reader still works without the link back to the text edition.
    if (at == std::string::npos) {
        report.warnings.push_back((site / ReaderPageFile).string() +
                                  ": warning: the reader's page has no place for the link to "
                                  "the text edition; it shows none");
    } else {
        page.replace(at, TextEditionLine.size(),
                     std::string("const vornixTextEdition = \"") + TextEditionFromReader + "\";");
        if (!WriteText(to / ReaderPageFile, page, error)) {
            return false;
        }
    }
    // Runs after the page edit because the worker's list has to describe the files in their final
    // form. A site without a service worker is accepted as it is.
    if (fs::is_regular_file(to / ServiceWorkerFile)) {
        ServiceWorkerList list;
        if (!WriteServiceWorker(to / ServiceWorkerFile, to, list, error)) {
            return false;
        }
    }
    return true;
}

// Adds up regular files at any depth; folders count neither as bytes nor as files. `files` is set
// afresh rather than added to, so a second call replaces the first result.
std::uintmax_t TreeBytes(const fs::path& root, int& files) {
    std::uintmax_t bytes = 0;
    files = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            bytes += e.file_size();
            ++files;
        }
    }
    return bytes;
}

// Needs `articles` in the order WriteSite builds them: menu entry n at index n - 1, then the
// hidden page. `mediaList` is finished markup and must close its own list.
std::string IndexHtml(const ContentsTable& contents, const std::vector<ExportArticle>& articles,
                      const std::string& mediaList, bool readerLinked) {
    std::string html = PageHead(std::string(MagazineName), "");
    html += "<body>\n<main>\n<h1>" + Escape(std::string(MagazineName)) + "</h1>\n";
    html += std::string("<p><img class=\"pixels\" src=\"") + SiteIntroPng +
            "\" width=\"320\" height=\"200\" alt=\"Das Titelbild der Ausgabe\"></p>\n";
    if (readerLinked) {
        html += std::string("<p><a href=\"") + SiteReaderFolder + "/index.html\">" +
                ReadAsItWasText + "</a></p>\n";
    }
    // Sections and entries in the menu's screen order: each heading opens a list of the entries
    // below it up to the next heading; entries the menu sets apart from the one above by an
    // empty row start a list of their own, without a heading, set apart as well.
    struct Line {
        int row;
        bool section;
        int number;
    };
    std::vector<Line> lines;
    // The contents tables are used from index 1, so both loops start there and include the count
    // itself.
    for (int s = 1; s <= contents.sectionCount; ++s) {
        lines.push_back({contents.sections[Narrow<std::size_t>(s)].row, true, s});
    }
    for (int a = 1; a <= contents.articleCount; ++a) {
        lines.push_back({contents.articles[Narrow<std::size_t>(a)].row, false, a});
    }
    // Sections were added first, and a stable sort keeps that order for equal rows, so a heading
    // precedes an entry on the same row.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& x, const Line& y) { return x.row < y.row; });
    html += "<h2>Inhalt</h2>\n";
    bool open = false;
    const Line* previous = nullptr;
    for (const Line& line : lines) {
        // `open` tells whether a list awaits its closing tag. A heading closes the one before it
        // and opens its own at once, so a section without entries still gives a complete, empty
        // list.
        if (line.section) {
            if (open) {
                html += "</ul>\n";
            }
            html += "<h2>" +
                    Escape(Utf8(contents.sections[Narrow<std::size_t>(line.number)].title.View())) +
                    "</h2>\n<ul>\n";
            open = true;
        } else {
            // Entries at rows 5, 6 and 8 give a list of the first two and a new one for the third,
            // as 8 > 6 + 1. An entry right after a heading is never apart, however large the gap,
            // because it belongs to that heading.
            const bool apart =
                previous != nullptr && !previous->section && line.row > previous->row + 1;
            if (open && apart) {
                html += "</ul>\n";
                open = false;
            }
            if (!open) {
                html += apart ? "<ul class=\"apart\">\n" : "<ul>\n";
                open = true;
            }
            const ExportArticle& a = articles[Narrow<std::size_t>(line.number - 1)];
            html += "<li><a href=\"" + a.fileName + "\">" + Escape(a.menuTitle) + "</a></li>\n";
        }
        // Points into `lines`, which must therefore not grow or be reordered during this loop.
        previous = &line;
    }
    if (open) {
        html += "</ul>\n";
    }
    // The hidden page has no row in the menu, so it is absent from `lines` and gets a list of its
    // own after them.
    for (const ExportArticle& a : articles) {
        if (a.hidden) {
            html += "<ul>\n<li><a href=\"" + a.fileName + "\">" + Escape(a.menuTitle) +
                    "</a></li>\n</ul>\n";
        }
    }
    html += mediaList;
    return html + "</main>\n</body>\n</html>\n";
}

} // namespace

// Expects 8-bit components, so DAC values have to be widened first: {255, 0, 170} gives "#ff00aa".
// The buffer holds exactly those seven characters and the terminating zero.
std::string CssColour(const std::array<std::uint8_t, 3>& rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

std::string HtmlText(std::string_view cp437) {
    std::string out;
    for (char ch : cp437) {
        const std::uint8_t c = Wrap8(ch);
        std::string utf8;
        // A zero byte becomes a space, which keeps its column on the page and keeps U+0000, not
        // allowed in HTML, out of the output.
        AppendUtf8(utf8, c == 0 ? char32_t{AsciiSpace} : Cp437ToUnicode(c));
        out += Escape(utf8);
    }
    return out;
}

// `article.key` must be set on entry; the title, caption, pages and colours are filled in here,
// while the menu title, file name and hidden flag are left alone. On false the article may be
// partly filled.
bool CollectArticle(const fs::path& dir, const ContentsTable& contents, ExportArticle& article,
                    std::string& error) {
    Host host;
    auto pc = std::make_unique<Pc>(&host);
    auto buffer = std::make_unique<ArticleBuffer>();
    pc->runtime.dataDir = dir.string();
    try {
        LoadArticle(*pc, *buffer, article.key);
    } catch (const ProgramEnd& end) {
        error = "the reader ends with exit code " + std::to_string(end.exitCode) +
                " loading the article " + article.key;
        return false;
    }
    article.title = buffer->title.Str();
    article.caption = buffer->caption.Str();
    article.titleRule = TitleRule(buffer->title);
    article.pages.clear();
    // The pages Space leads through from the first, as the pager moves its window.
    for (std::int16_t top = 0;;) {
        ExportPage page;
        for (int i = 0; i < WindowLines; ++i) {
            const auto line = Narrow<std::size_t>(top + 1 + i);
            page.lines[Narrow<std::size_t>(i)] = buffer->lines[line].Str();
            page.colours[Narrow<std::size_t>(i)] = buffer->lineColours[line];
        }
        page.footer = Footer(buffer->caption, top, buffer->windowPositions);
        article.pages.push_back(page);
        // Asks the pager's own rule where Space leads, so the site's page breaks and footers agree
        // with the reader's. When the window no longer moves, the last page has just been stored.
        const std::int16_t next = TopAfterKey(CharSpace, top, buffer->windowPositions);
        if (next == top) {
            break;
        }
        top = next;
    }
    // The colours from the DAC as the reader shows the first page.
    std::vector<IndexedImage> images;
    int pageCount = 0;
    // Renders page 1 only for its palette; the text was already taken from the buffer. A call that
    // succeeds but yields no image also counts as failure, and gets a message below if none was
    // set.
    if (!PreviewPages(dir.string(), contents, article.key, {1}, PreviewOptions{}, images, pageCount,
                      error) ||
        images.empty()) {
        if (error.empty()) {
            error = "the reader shows no page of " + article.key;
        }
        return false;
    }
    for (std::size_t d = 0; d < ColourDigits; ++d) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The palette is a flat run of red, green and blue bytes: the green of digit 2 is at 2
            // * 3 + 1 = 7.
            article.digitColours[d][c] = images[0].palette[d * 3 + c];
        }
    }
    return true;
}

// Builds the whole page in memory from what CollectArticle stored. Stored texts are still code
// page 437 and are converted here, whereas the neighbours' menu titles are already UTF-8.
std::string ArticleHtml(const ExportArticle& article, const ExportArticle* previous,
                        const ExportArticle* next) {
    std::string html =
        PageHead(Utf8(article.title) + " – " + std::string(MagazineName), ColourStyle(article));
    html += "<body>\n" + NavLinks(previous, next);
    html += "<main class=\"screen\">\n<h1 class=\"frame\">" + HtmlTextWithRules(article.titleRule) +
            "</h1>\n";
    html += "<p class=\"frame\">" + HtmlText(article.caption) + "</p>\n";
    const std::size_t count = article.pages.size();
    for (std::size_t p = 0; p < count; ++p) {
        const ExportPage& page = article.pages[p];
        html += "<section class=\"page\" id=\"seite-" + std::to_string(p + 1) +
                "\" aria-label=\"Seite " + std::to_string(p + 1) + " von " + std::to_string(count) +
                "\">\n<pre>";
        for (std::size_t i = 0; i < page.lines.size(); ++i) {
            const std::uint8_t colour = page.colours[i];
            const std::string text = HtmlText(page.lines[i]);
            // An empty line gets no span but still its line break below, so the rows after it keep
            // their place on the screen.
            if (!text.empty()) {
                // Digits above 9 do not occur in a checked store; they show as the frame does.
                const std::string cls =
                    colour < ColourDigits ? "c" + std::to_string(colour) : "frame";
                html += "<span class=\"" + cls + (colour == 5 ? " blink5" : "") + "\">" + text +
                        "</span>";
            }
            html += "\n";
        }
        html +=
            "</pre>\n<p class=\"frame\">" + HtmlTextWithRules(page.footer) + "</p>\n</section>\n";
    }
    html += "</main>\n" + NavLinks(previous, next);
    return html + "</body>\n</html>\n";
}

namespace {

// Fills `out`, which must not exist yet but whose parent must. On false, `error` holds the message
// and files may be left behind for the caller to remove. report.outputFailed marks trouble with
// writing, as opposed to trouble with the issue itself.
bool WriteSite(const fs::path& dir, const fs::path& out, const ExportOptions& options,
               ExportReport& report, std::string& error) {
    SiteProgress progress{options, report};
    auto contents = std::make_unique<ContentsTable>();
    std::string contentsError;
    if (LoadFolderContents(dir, *contents, contentsError) == ContentsOrigin::Broken) {
        report.errors.push_back(contentsError);
    }
    // Errors are gathered rather than ending at the first, so one run reports them together.
    // Warnings go into the report and do not stop the export.
    for (const IssueProblem& problem : CheckIssue(dir, *contents)) {
        if (problem.level == ProblemLevel::Error) {
            report.errors.push_back(FormatProblem(problem));
        } else if (problem.level == ProblemLevel::Warning) {
            report.warnings.push_back(FormatProblem(problem));
        }
    }
    if (!report.errors.empty()) {
        error = "vornix check finds " + std::to_string(report.errors.size()) + " error(s) in " +
                dir.string();
        return false;
    }

    // The articles in menu order, then the hidden page.
    std::set<std::string> names{"index"};
    // The name set already holds "index", so an article whose key is "INDEX" becomes index-2.html
    // and does not overwrite the front page.
    for (int a = 1; a <= contents->articleCount; ++a) {
        const ArticleEntry& entry = contents->articles[Narrow<std::size_t>(a)];
        ExportArticle article;
        article.key = entry.key.Str();
        article.menuTitle = Utf8(entry.title.View());
        article.fileName = FileNameFor(article.key, names);
        report.articles.push_back(article);
    }
    ExportArticle hidden;
    hidden.key = HiddenPageKey;
    hidden.menuTitle = HiddenPageTitle;
    hidden.hidden = true;
    hidden.fileName = FileNameFor(hidden.key, names);
    report.articles.push_back(hidden);
    // Collected before anything is written, so an article that does not load ends the export
    // without an output folder.
    for (ExportArticle& article : report.articles) {
        if (!CollectArticle(dir, *contents, article, error)) {
            return false;
        }
    }

    std::error_code ec;
    // create_directory returns false without an error code when the folder exists, which is why
    // that case has its own text. An existing folder is refused, so the site never mixes with
    // older files.
    if (!fs::create_directory(out, ec)) {
        error = "cannot make " + out.string() + ": " +
                (ec ? ec.message() : std::string("it is there already"));
        report.outputFailed = true;
        return false;
    }

    // The pictures, with the palette they fade in to.
    std::string media = "<h2>Bilder und Musik</h2>\n<ul>\n";
    const struct {
        const char* source;
        const char* png;
        const char* label;
    } pictures[] = {{IntroPictureFile, SiteIntroPng, "Titelbild"},
                    {MenuBackgroundFile, SiteMenuPng, "Hintergrund des Menüs"}};
    for (const auto& picture : pictures) {
        IndexedImage image;
        if (!DecodePicture(dir, picture.source, image, error)) {
            return false;
        }
        // The picture writer's message lacks the "cannot write" that WriteText adds, so it is
        // added here, except when the step ended through a stop signal, whose message is complete.
        if (!progress.Wrote(WriteIndexedPng((out / picture.png).string(), image, error), error)) {
            error = report.stopped ? error : "cannot write " + error;
            return false;
        }
        media += std::string("<li><a href=\"") + picture.png + "\">" + picture.label + "</a> (" +
                 std::to_string(image.width) + "×" + std::to_string(image.height) +
                 " Pixel, PNG, " + SizeText(fs::file_size(out / picture.png, ec)) + ")</li>\n";
    }

    // The music: one pass to its loop point, then a short fade.
    std::vector<std::uint8_t> module;
    if (!ReadBytes(InIssue(dir, MusicModuleFile), module)) {
        error = std::string("cannot read ") + MusicModuleFile;
        return false;
    }
    SongPass pass;
    if (!RenderSongPass(module, pass, error)) {
        error = std::string(MusicModuleFile) + ": " + error;
        return false;
    }
    // A cut song is still exported; the warning gives the limit in minutes and seconds.
    if (pass.cut) {
        report.warnings.push_back(std::string(MusicModuleFile) +
                                  ": warning: the song does not come back to a position within " +
                                  DurationText(SongPassLimitSeconds) + "; the music is cut there");
    }
    const std::string title = ModuleTitle(MusicModule{module.data(), module.size()});
    // A module without a title is tagged with the magazine's name, while the index then shows just
    // "Musik".
    if (!progress.Wrote(WriteOggVorbis((out / SiteMusicFile).string(), pass.samples, Opl2WavRateHz,
                                       title.empty() ? std::string(MagazineName) : title, error),
                        error)) {
        return false;
    }
    report.musicSeconds = static_cast<double>(pass.samples.size()) / Opl2SampleRateHz;
    media += std::string("<li><a href=\"") + SiteMusicFile + "\">Musik" +
             (title.empty() ? "" : ": " + Escape(title)) + "</a> (" +
             DurationText(report.musicSeconds) + " min, Ogg Vorbis, " +
             SizeText(fs::file_size(out / SiteMusicFile, ec)) +
             ")<br>\n<audio controls preload=\"none\" src=\"" + SiteMusicFile +
             "\"></audio></li>\n</ul>\n";

    // The browser reader, when it holds this issue.
    if (!options.readerSite.empty()) {
        // No reader site given means none is wanted, and no warning is made. A given site that
        // does not hold this issue costs only the link and a warning.
        std::string why;
        if (ReaderHoldsIssue(options.readerSite, dir, why)) {
            if (!progress.Wrote(
                    CopyReaderSite(options.readerSite, out / SiteReaderFolder, report, error),
                    error)) {
                return false;
            }
            // Set only after the copy succeeded, and read by IndexHtml below, so this block must
            // stay ahead of the index page.
            report.readerLinked = true;
        } else {
            report.warnings.push_back(options.readerSite.string() +
                                      ": warning: no link to the browser reader: " + why);
        }
    }

    const std::vector<std::uint8_t> font = VgaFontTrueType();
    // The || chain runs left to right and ends at the first failure, so `error` belongs to the
    // file that failed.
    if (!progress.Wrote(WriteText(out / SiteFontFile, std::string(font.begin(), font.end()), error),
                        error) ||
        !progress.Wrote(WriteText(out / SiteStyleFile, StyleSheet(), error), error) ||
        !progress.Wrote(WriteText(out / SiteIndexFile,
                                  IndexHtml(*contents, report.articles, media, report.readerLinked),
                                  error),
                        error)) {
        return false;
    }
    // The pages link to their neighbours through pointers into report.articles, so nothing may be
    // added to it from here on. The hidden page is last and becomes the "next" of the last menu
    // article.
    const std::size_t n = report.articles.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ExportArticle* previous = i > 0 ? &report.articles[i - 1] : nullptr;
        const ExportArticle* next = i + 1 < n ? &report.articles[i + 1] : nullptr;
        if (!progress.Wrote(WriteText(out / report.articles[i].fileName,
                                      ArticleHtml(report.articles[i], previous, next), error),
                            error)) {
            return false;
        }
    }
    report.siteBytes = TreeBytes(out, report.fileCount);
    return true;
}

// Whether every entry of the folder `out` is one an export writes (its files, its pages, the
// reader's folder), so that a new export may replace it: nothing else is ever deleted.
bool HoldsOnlyAnExport(const fs::path& out) {
    // Article names depend on the issue's keys and cannot be listed here, so pages are recognised
    // by the .html ending instead. Only the top level is looked at. An empty folder passes.
    const std::set<std::string> siteNames = {SiteIndexFile,   SiteStyleFile, SiteFontFile,
                                             SiteIntroPng,    SiteMenuPng,   SiteMusicFile,
                                             SiteReaderFolder};
    std::error_code ec;
    // The forms with an error code are used so that an unreadable folder ends the loop and gives
    // false, which means it is not replaced, instead of throwing.
    for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!siteNames.contains(name) && it->path().extension() != ".html") {
            return false;
        }
    }
    return !ec;
}

// Puts the finished site at `built` in the place of `out`.
bool PlaceSite(const fs::path& built, const fs::path& out, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(out, ec);
    if (!fs::exists(status)) {
        fs::rename(built, out, ec);
    } else if (fs::is_directory(status) && fs::is_empty(out, ec)) {
        // Removed first because renaming onto an existing folder, even an empty one, does not work
        // on every platform.
        fs::remove(out, ec);
        if (!ec) {
            fs::rename(built, out, ec);
        }
    } else {
        // The previous export goes aside until the new one is in place.
        const fs::path aside = TemporaryOutputPath(out.string()) + ".old";
        fs::rename(out, aside, ec);
        if (!ec) {
            fs::rename(built, out, ec);
            if (ec) {
                // A separate code for moving the old export back, so that `ec` keeps the reason
                // why the new one could not be placed.
                std::error_code back;
                fs::rename(aside, out, back);
            } else {
                fs::remove_all(aside, ec);
                // The new site is already in place, so failing to delete the old one does not
                // count as a failed export.
                ec.clear();
            }
        }
    }
    if (ec) {
        error = "cannot put the site in place at " + out.string() + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace

bool ExportIssue(const fs::path& dir, const fs::path& out, const ExportOptions& options,
                 ExportReport& report, std::string& error) {
    // Clears results of an earlier run, so a report object can be used again.
    report = ExportReport{};
    std::error_code ec;
    // symlink_status describes a link itself, not what it points to, so a link to a folder is not
    // taken for a folder that may be replaced.
    const fs::file_status status = fs::symlink_status(out, ec);
    if (fs::exists(status) && !(fs::is_directory(status) && HoldsOnlyAnExport(out))) {
        error = out.string() + " holds more than an export; it is not replaced";
        return false;
    }
    fs::path target = out;
    if (!target.has_filename()) {
        target = target.parent_path(); // "site/" names the folder "site"
    }
    // The temporary name derives from the folder's name, hence the trimming of a trailing slash
    // above: it makes "site/" and "site" give the same one.
    const fs::path built = TemporaryOutputPath(target.string());
    // Clears what an interrupted run may have left, since WriteSite refuses a folder that already
    // exists.
    fs::remove_all(built, ec);
    bool written = WriteSite(dir, built, options, report, error);
    if (written && !PlaceSite(built, target, error)) {
        report.outputFailed = true;
        written = false;
    }
    if (!written) {
        // Covers both a failed write and a failed placement, so the temporary folder does not stay
        // behind. Its result is not reported, as `error` already holds the cause.
        fs::remove_all(built, ec);
        // The message names the file as it would have been in place.
        for (std::size_t at = error.find(built.string()); at != std::string::npos;
             at = error.find(built.string(), at + target.string().size())) {
            // The next search starts behind the inserted text, so the loop ends even if the
            // target's path were to contain the text searched for.
            error.replace(at, built.string().size(), target.string());
        }
        return false;
    }
    report.siteBytes = TreeBytes(target, report.fileCount);
    return true;
}
