// vornix export: the web edition of the bundled issue read back. Its pages' text is compared
// with what the reader's pager writes when the headless reader pages through every article,
// its colours with the palette scheme, its links with the files written, its HTML with tidy.
#include "vornix/export_audio.h"
#include "vornix/export_site.h"
#include "vornix/web_app.h"

#include "articles/article_store.h"
#include "contents/contents_menu.h"
#include "platform/pc.h"
#include "platform/text_codes.h"
#include "screen/palette.h"
#include "shell/shell.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

const std::string IssueDir = std::string(VORNIX_SOURCE_DIR) + "/issue";

struct ExportedIssue {
    std::string out;
    ExportReport report;
    bool done = false;
    std::string error;
};

// The bundled issue exported once for all the tests that read the site.
const ExportedIssue& Exported() {
    static const ExportedIssue exported = [] {
        ExportedIssue e;
        e.out = FreshTestDir("export-site");
        e.done = ExportIssue(IssueDir, e.out, ExportOptions{}, e.report, e.error);
        return e;
    }();
    return exported;
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Unescape(std::string text) {
    const std::pair<std::string, std::string> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [entity, c] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + c.size())) {
            text.replace(at, entity.size(), c);
        }
    }
    return text;
}

std::string StripTags(const std::string& html) {
    return Unescape(std::regex_replace(html, std::regex("<[^>]*>"), ""));
}

// One page as text: the footer, then each window line with its colour digit.
struct PageText {
    std::string footer;
    std::vector<std::pair<int, std::string>> lines;
};

// The pages of an exported article page: each section's lines and its footer.
std::vector<PageText> PagesOfHtml(const std::string& html) {
    std::vector<PageText> pages;
    const std::regex section("<section[^>]*>\\n<pre>([^]*?)</pre>\\n<p class=\"frame\">(.*?)</p>");
    const std::regex span("<span class=\"c(\\d)[^\"]*\">(.*)</span>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), section);
         it != std::sregex_iterator(); ++it) {
        PageText page;
        page.footer = StripTags((*it)[2]);
        for (const std::string& line : Lines((*it)[1])) {
            std::smatch m;
            if (std::regex_match(line, m, span)) {
                page.lines.emplace_back(std::stoi(m[1]), Unescape(m[2]));
            } else {
                page.lines.emplace_back(-1, StripTags(line)); // an empty line: no colour shown
            }
        }
        pages.push_back(page);
    }
    return pages;
}

// The trace's text in UTF-8 as the screen shows it: \xNN is a code page 437 code.
std::string TraceTextAsShown(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() + 0 && text[i + 1] == 'x') {
            const auto code =
                static_cast<std::uint8_t>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            AppendUtf8(out, code == 0 ? char32_t{AsciiSpace} : Cp437ToUnicode(code));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// What the pager wrote, article by article: each title row starts an article, each footer row
// a page, the window rows fill it.
struct TracedArticle {
    std::string titleRule;
    std::vector<PageText> pages;
};

std::vector<TracedArticle> PagerWrites(const std::string& trace) {
    std::vector<TracedArticle> articles;
    const std::regex write("write (\\d+) (\\d+) (\\d+) \"(.*)\"");
    bool inPager = false;
    for (const std::string& line : Lines(trace)) {
        std::smatch m;
        if (!std::regex_match(line, m, write)) {
            continue;
        }
        const int row = std::stoi(m[2]);
        const int colour = std::stoi(m[3]) & 0x0F;
        const std::string text = TraceTextAsShown(m[4]);
        if (row == 4 && std::stoi(m[1]) == 1) {
            articles.push_back({text, {}});
            inPager = true;
        } else if (inPager && row == 23) {
            articles.back().pages.push_back({text, {}});
        } else if (inPager && row >= 6 && row <= 21 && !articles.back().pages.empty()) {
            articles.back().pages.back().lines.emplace_back(colour, text);
        } else {
            inPager = false; // the menu again
        }
    }
    return articles;
}

TEST(Export, WritesTheBundledIssue) {
    const ExportedIssue& e = Exported();
    ASSERT_TRUE(e.done) << e.error;
    EXPECT_TRUE(e.report.errors.empty());
    for (const char* file :
         {SiteIndexFile, SiteStyleFile, SiteFontFile, SiteIntroPng, SiteMenuPng, SiteMusicFile}) {
        EXPECT_TRUE(fs::is_regular_file(fs::path(e.out) / file)) << file;
    }
    ASSERT_FALSE(e.report.articles.empty());
    EXPECT_TRUE(e.report.articles.back().hidden);
    EXPECT_EQ(e.report.articles.back().key, HiddenPageKey);
    // No browser reader given: no link to it.
    EXPECT_EQ(ReadFileBytes(e.out + "/" + SiteIndexFile).find(ReadAsItWasText), std::string::npos);
    std::printf("site: %ju bytes in %d files\n", e.report.siteBytes, e.report.fileCount);
}

// The headless reader pages through every article with Space (more than any article has
// pages); the pages it writes are the pages of the site, line for line, in the same colours.
// The contents page groups as the menu does: a heading's list ends where the menu leaves an
// empty row before the next entries, which stand apart without a heading.
TEST(Export, TheContentsGroupAsTheMenuSetsThemApart) {
    ASSERT_TRUE(Exported().done) << Exported().error;
    const std::string index = ReadFileBytes(Exported().out + "/index.html");
    const struct {
        const char* what;
        std::regex pattern;
    } cases[] = {
        {"the last heading ends before the entries set apart",
         std::regex("<h2>poesie für armeisen</h2>\n<ul>\n(<li>[^\n]*</li>\n){2}</ul>\n"
                    "<ul class=\"apart\">\n<li><a [^>]*>credits</a></li>\n"
                    "<li><a [^>]*>exit</a></li>\n</ul>\n")},
        {"entries on rows one after another stay together",
         std::regex("<h2>abteilung humor</h2>\n<ul>\n(<li>[^\n]*</li>\n){3}</ul>\n<h2>")},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(std::regex_search(index, c.pattern)) << c.what << "\n" << index;
    }
    // Only the entries after the empty row 22 stand apart.
    const std::string apart = "class=\"apart\"";
    EXPECT_EQ(index.find(apart), index.rfind(apart)) << index;
    EXPECT_NE(ReadFileBytes(Exported().out + "/" + SiteStyleFile).find("ul.apart"), std::string::npos);
}

TEST(Export, PagesEqualWhatThePagerWrites) {
    const ExportedIssue& e = Exported();
    ASSERT_TRUE(e.done) << e.error;
    const std::vector<ExportArticle>& articles = e.report.articles;
    const std::size_t entries = articles.size() - 1; // the last one is the hidden page
    std::string spaces;
    for (int i = 0; i < 40; ++i) {
        spaces += " Space";
    }
    std::string keys;
    for (std::size_t i = 0; i + 1 < entries; ++i) {
        keys += "Enter" + spaces + " Esc Down ";
    }
    keys += "Tab" + spaces + " Esc End Enter" + spaces + " Esc";
    const std::string dir = FreshTestDir("export-reading");
    const std::string trace = dir + "/trace.txt";
    ASSERT_EQ(RunCommand(std::string(VORNIX_READER_PATH) + " --headless --data-dir=" + IssueDir +
                         " --trace=" + trace + " --keys='" + keys + "' nosound >" + dir +
                         "/out.txt 2>&1"),
              0);
    const std::vector<TracedArticle> read = PagerWrites(ReadFileBytes(trace));
    ASSERT_EQ(read.size(), articles.size());
    // The reading's order: the entries but the last, the hidden page, the last entry.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i + 1 < entries; ++i) {
        order.push_back(i);
    }
    order.push_back(entries);
    order.push_back(entries - 1);
    for (std::size_t k = 0; k < read.size(); ++k) {
        const ExportArticle& article = articles[order[k]];
        SCOPED_TRACE(article.key);
        const std::string html = ReadFileBytes(e.out + "/" + article.fileName);
        const std::regex h1("<h1 class=\"frame\">(.*)</h1>");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(html, m, h1));
        EXPECT_EQ(StripTags(m[1]), read[k].titleRule);
        const std::vector<PageText> pages = PagesOfHtml(html);
        ASSERT_FALSE(pages.empty());
        ASSERT_EQ(pages.size(), read[k].pages.size());
        for (std::size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            EXPECT_EQ(pages[p].footer, read[k].pages[p].footer);
            ASSERT_EQ(pages[p].lines.size(), read[k].pages[p].lines.size());
            for (std::size_t i = 0; i < pages[p].lines.size(); ++i) {
                const auto& [colour, text] = read[k].pages[p].lines[i];
                EXPECT_EQ(pages[p].lines[i].second, text) << "line " << i + 1;
                // A line with no text shows no colour; any other has the reader's.
                if (text.find_first_not_of(' ') != std::string::npos) {
                    EXPECT_EQ(pages[p].lines[i].first, colour) << "line " << i + 1;
                }
            }
        }
    }
}

// Each colour digit of the scheme is its DAC value in 8 bits, as the screenshots give it.
TEST(Export, ColoursAreTheSchemes) {
    const ExportedIssue& e = Exported();
    ASSERT_TRUE(e.done) << e.error;
    PaletteScheme scheme;
    SetSchemeValues(scheme);
    for (const ExportArticle& article : e.report.articles) {
        SCOPED_TRACE(article.key);
        const std::string html = ReadFileBytes(e.out + "/" + article.fileName);
        for (const SchemeColour& c : scheme.colours) {
            if (c.index >= ColourDigits) {
                continue;
            }
            const std::string css = CssColour({Dac6To8(c.red), Dac6To8(c.green), Dac6To8(c.blue)});
            EXPECT_NE(html.find(".c" + std::to_string(c.index) + " { color: " + css + "; }"),
                      std::string::npos)
                << "digit " << int{c.index} << " " << css;
        }
    }
}

TEST(Export, EveryLinkResolves) {
    const ExportedIssue& e = Exported();
    ASSERT_TRUE(e.done) << e.error;
    const std::regex link("(?:href|src)=\"([^\"#]*)(#[^\"]*)?\"|url\\(\"([^\"]*)\"\\)");
    int links = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(e.out)) {
        const std::string ext = file.path().extension().string();
        if (ext != ".html" && ext != ".css") {
            continue;
        }
        const std::string text = ReadFileBytes(file.path().string());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
             it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[3].str();
            EXPECT_TRUE(fs::is_regular_file(fs::path(e.out) / target))
                << file.path().filename() << " links to " << target;
            ++links;
        }
    }
    EXPECT_GT(links, 0);
}

TEST(Export, HtmlIsValid) {
    if (RunCommand("command -v tidy >/dev/null") != 0) {
        GTEST_SKIP() << "tidy is not installed (scripts/install-deps.sh installs it)";
    }
    const ExportedIssue& e = Exported();
    ASSERT_TRUE(e.done) << e.error;
    for (const fs::directory_entry& file : fs::directory_iterator(e.out)) {
        if (file.path().extension() == ".html") {
            const std::string log = e.out + "/../tidy.txt";
            // 0: no warnings and no errors.
            EXPECT_EQ(RunCommand("tidy -q -e " + file.path().string() + " >" + log + " 2>&1"), 0)
                << file.path().filename() << ":\n"
                << ReadFileBytes(log);
        }
    }
}

TEST(Export, HtmlTextIsUnicodeAndEscaped) {
    const struct {
        std::string cp437;
        std::string html;
    } cases[] = {
        {"\x84\x94\x81\xE1", "äöüß"},
        {"<a & b>", "&lt;a &amp; b&gt;"},
        {std::string("\x01\x00x", 3), "☺ x"},
        {"\xC9\xCD\xBB", "╔═╗"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlText(c.cp437), c.html);
    }
}

// An issue vornix check finds errors in is refused with its messages, and nothing is written.
TEST(Export, RefusesAnIssueWithErrors) {
    const std::string dir = FreshTestDir("export-broken");
    for (const char* name : {IntroPictureFile, MusicModuleFile, "vx1_bgfx.dat"}) {
        fs::copy_file(IssueDir + "/" + name, dir + "/" + name);
    }
    WriteFileBytes(dir + "/vx1_data.dat", "nothing here\r\n");
    ExportReport report;
    std::string error;
    const std::string out = dir + "/site";
    EXPECT_FALSE(ExportIssue(dir, out, ExportOptions{}, report, error));
    EXPECT_FALSE(report.errors.empty());
    EXPECT_NE(error.find("vornix check"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(out));
}

// The music: one pass to the point where the order list starts again, then the fade to
// silence.
TEST(Export, MusicIsOnePassAndFades) {
    const std::string module = ReadFileBytes(IssueDir + "/" + MusicModuleFile);
    SongPass pass;
    std::string error;
    ASSERT_TRUE(RenderSongPass({module.begin(), module.end()}, pass, error)) << error;
    EXPECT_FALSE(pass.cut);
    EXPECT_GE(pass.loopPosition, 0);
    EXPECT_GT(pass.samples.size(), pass.passSamples);
    EXPECT_LE(std::abs(pass.samples.back()), 1);
    const ExportedIssue& e = Exported();
    ASSERT_TRUE(e.done) << e.error;
    EXPECT_EQ(ReadFileBytes(e.out + "/" + SiteMusicFile).substr(0, 4), "OggS");
}

} // namespace

namespace {

// A reader site as the browser build packs it (the loader names each file's bytes), with
// `changedFile`'s packed bytes spoiled and `missingFile` left out (nullptr: none), and the
// files the build adds besides.
void WriteReaderSite(const fs::path& site, const char* changedFile, const char* missingFile) {
    const char* const files[] = {IntroPictureFile, MenuBackgroundFile, ArticleStoreFile,
                                 MusicModuleFile};
    std::string data;
    std::string entries;
    for (const char* name : files) {
        std::string bytes = ReadFileBytes(IssueDir + "/" + name);
        if (changedFile != nullptr && std::string(name) == changedFile) {
            bytes[bytes.size() / 2] ^= 0x55;
        }
        entries += std::string(entries.empty() ? "" : ",") + "{\"filename\":\"/issue/" + name +
                   "\",\"start\":" + std::to_string(data.size()) +
                   ",\"end\":" + std::to_string(data.size() + bytes.size()) + "}";
        data += bytes;
    }
    const std::pair<const char*, std::string> siteFiles[] = {
        {"index.html", "<!DOCTYPE html>\n<script>\nconst vornixTextEdition = \"\";\n</script>\n"},
        {"vornixsys.js", "loadPackage({\"files\":[" + entries + "]});"},
        {"vornixsys.wasm", "\0asm"},
        {"vornixsys.data", data},
        {"sw.js", ReadFileBytes(std::string(VORNIX_SOURCE_DIR) + "/src/host/web/sw.js")},
        {"manifest.webmanifest", "{}"},
        {"audio-worklet.js", "// another file of the site"}};
    for (const auto& [name, bytes] : siteFiles) {
        if (missingFile == nullptr || std::string(name) != missingFile) {
            std::ofstream(site / name, std::ios::binary) << bytes;
        }
    }
}

} // namespace

// The browser reader is linked only when its packed issue is this issue, file for file.
TEST(Export, LinksTheBrowserReaderOnlyWhenItHoldsThisIssue) {
    struct Case {
        const char* what;
        const char* changedFile; // its packed bytes differ from the issue's; nullptr: none
        const char* missingFile; // left out of the reader's site; nullptr: none
        bool linked;
    };
    const Case cases[] = {
        {"the same issue", nullptr, nullptr, true},
        {"another store", ArticleStoreFile, nullptr, false},
        {"another module", MusicModuleFile, nullptr, false},
        {"no packed data", nullptr, "vornixsys.data", false},
    };
    for (const Case& c : cases) {
        const fs::path site = FreshTestDir("export-reader-site");
        WriteReaderSite(site, c.changedFile, c.missingFile);

        const std::string out = FreshTestDir("export-reader-out");
        ExportReport report;
        std::string error;
        ASSERT_TRUE(ExportIssue(IssueDir, out, ExportOptions{site}, report, error)) << error;
        const bool linkShown =
            ReadFileBytes(out + "/" + SiteIndexFile).find(ReadAsItWasText) != std::string::npos;
        EXPECT_EQ(report.readerLinked, c.linked) << c.what;
        EXPECT_EQ(linkShown, c.linked) << c.what;
        EXPECT_EQ(fs::is_regular_file(fs::path(out) / SiteReaderFolder / "vornixsys.data"),
                  c.linked)
            << c.what;
        if (!c.linked) {
            EXPECT_FALSE(report.warnings.empty()) << c.what;
        }
    }
}

// The reader goes into reader/ whole: every file of its site, whatever the build put there,
// and nothing an earlier export left; its page links back to the text edition, and its
// service worker lists every file it now has, under a version of its own (the page differs).
TEST(Export, CopiesTheWholeReaderSiteLinkingBackToTheText) {
    const fs::path site = FreshTestDir("export-whole-reader-site");
    WriteReaderSite(site, nullptr, nullptr);
    ServiceWorkerList built;
    std::string error;
    ASSERT_TRUE(WriteServiceWorker(site / ServiceWorkerFile, site, built, error)) << error;

    const fs::path out = FreshTestDir("export-whole-reader-out");
    const fs::path reader = out / SiteReaderFolder;
    fs::create_directories(reader);
    WriteFileBytes((reader / "stale.js").string(), "// from an earlier export");
    ExportReport report;
    ASSERT_TRUE(ExportIssue(IssueDir, out, ExportOptions{site}, report, error)) << error;
    ASSERT_TRUE(report.readerLinked);
    for (const fs::directory_entry& e : fs::directory_iterator(site)) {
        EXPECT_TRUE(fs::is_regular_file(reader / e.path().filename())) << e.path();
    }
    EXPECT_FALSE(fs::exists(reader / "stale.js"));
    EXPECT_EQ(ReadFileBytes((reader / "audio-worklet.js").string()),
              ReadFileBytes((site / "audio-worklet.js").string()));
    EXPECT_NE(ReadFileBytes((reader / "index.html").string())
                  .find("const vornixTextEdition = \"../index.html\";"),
              std::string::npos);

    ServiceWorkerList copied;
    ASSERT_TRUE(WriteServiceWorker(reader / ServiceWorkerFile, reader, copied, error)) << error;
    EXPECT_FALSE(copied.written) << "the export left the worker's list out of date";
    EXPECT_EQ(copied.files, built.files);
    EXPECT_NE(copied.version, built.version);

    // A reader's page without the line to set still goes in, with a warning and no link.
    WriteFileBytes((site / "index.html").string(), "<!DOCTYPE html>");
    ExportReport older;
    ASSERT_TRUE(ExportIssue(IssueDir, out, ExportOptions{site}, older, error)) << error;
    EXPECT_TRUE(older.readerLinked);
    EXPECT_TRUE(std::any_of(older.warnings.begin(), older.warnings.end(), [](const auto& w) {
        return w.find("no place for the link to the text edition") != std::string::npos;
    }));

    // Neither folder may hold the other: the export never copies the site into itself.
    ExportReport inside;
    EXPECT_FALSE(ExportIssue(IssueDir, site / "edition", ExportOptions{site}, inside, error));
    EXPECT_NE(error.find("one folder holds the other"), std::string::npos) << error;
}
