// The bundled issue read from the first menu to the last entry, headless.
#include "articles/article_store.h"
#include "contents/contents_table.h"
#include "host/headless_host.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string IssueDir = std::string(VORNIX_SOURCE_DIR) + "/issue";

// What the reader will show of an article: its title and how many page turns reach its end.
struct ArticleShape {
    std::string titleUtf8;
    int pageTurns = 0;
};

// Each call loads into a Pc and a buffer of its own, so nothing carries over from one article to
// the next.
ArticleShape ShapeOf(const std::string& key) {
    auto pc = std::make_unique<Pc>();
    pc->runtime.dataDir = IssueDir;
    auto article = std::make_unique<ArticleBuffer>();
    LoadArticle(*pc, *article, key);
    ArticleShape shape;
    shape.titleUtf8 = Cp437ToUtf8(article->title.View());
    const int positions = article->windowPositions;
    // A page turn moves 16 window positions, so the positions after the first are divided by 16
    // and rounded up: 17 positions need (16 + 15) / 16 = 1 turn, 18 need (17 + 15) / 16 = 2.
    shape.pageTurns = positions <= 1 ? 0 : (positions - 1 + 15) / 16;
    return shape;
}

// A file that can't be opened reads as empty text and gives no lines, which the test's check for
// an empty trace then reports.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The lengths are compared first: with a shorter s the unsigned subtraction would wrap and
    // compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The parameter is the random seed of the run.
class IssueRun : public ::testing::TestWithParam<int> {};

TEST_P(IssueRun, ReadsEveryArticleOpensTheHiddenPageAndLeavesThroughTheLastEntry) {
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    const int count = contents->articleCount;

    // Menu: Enter on entry n, every page with Space, Escape, Down to the next entry.
    std::string keys;
    // Entries count from 1, as in the contents table, so slot 0 stays unused.
    std::vector<ArticleShape> shapes(count + 1);
    for (int n = 1; n <= count; ++n) {
        shapes[n] = ShapeOf(contents->articles[n].key.Str());
    }
    const ArticleShape hidden = ShapeOf("vx1e_xxx");
    // The last entry is left out because leaving it ends the program. An article with two page
    // turns adds "Enter Space Space Esc Down ".
    for (int n = 1; n < count; ++n) {
        keys += "Enter ";
        for (int t = 0; t < shapes[n].pageTurns; ++t) {
            keys += "Space ";
        }
        keys += "Esc Down ";
    }
    // Then the hidden page from entry 15, and the menu is back on entry 1.
    keys += "Tab ";
    for (int t = 0; t < hidden.pageTurns; ++t) {
        keys += "PgDn ";
    }
    keys += "Esc End Enter ";
    for (int t = 0; t < shapes[count].pageTurns; ++t) {
        keys += "Space ";
    }
    keys += "Esc";

    const std::string dir = FreshTestDir("issue-run-" + std::to_string(GetParam()));
    HostOptions options;
    options.host = HostKind::Headless;
    options.dataDir = IssueDir;
    options.keys = keys;
    options.seedGiven = true;
    options.seed = static_cast<std::uint64_t>(GetParam());
    options.tracePath = dir + "/trace.txt";
    options.maxFrames = 400000;
    options.commandTail = "nosound";
    ASSERT_EQ(RunHost(options), 0);

    const std::vector<std::string> trace = ReadLines(options.tracePath);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "exit 0");
    EXPECT_EQ(trace[trace.size() - 2], "mode 3");

    // Walk the trace: each menu visit's first highlight, then the title and footers of the
    // article it opened.
    std::vector<int> highlightedOnOpen;
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> footers;
    bool menuOpened = false;
    for (const std::string& line : trace) {
        if (line == "open vx1_bgfx.dat") {
            // Set when the menu's background file is opened and cleared by the first finished
            // highlight after it, so highlights drawn later, as Down or End moves the bar, aren't
            // taken for the start of a visit.
            menuOpened = true;
        } else if (menuOpened && line.rfind("write 13 ", 0) == 0 &&
                   line.find(" 5 \"(") != std::string::npos && EndsWith(line, ") \"")) {
            // "write 13 " is 9 characters long, so stoi starts at the row and stops at the blank
            // after it: write 13 3 5 "(EDITORIAL) " gives 3.
            const int row = std::stoi(line.substr(9));
            for (int n = 1; n <= count; ++n) {
                if (contents->articles[n].row == row) {
                    highlightedOnOpen.push_back(n);
                }
            }
            menuOpened = false;
        } else if (line.rfind("write 1 4 7 ", 0) == 0) {
            titles.push_back(line);
            // A title opens its own list of footers, which keeps footers[i] belonging to
            // titles[i].
            footers.emplace_back();
        } else if (line.rfind("write 1 23 7 ", 0) == 0 && !footers.empty()) {
            footers.back().push_back(line);
        }
    }
    std::vector<int> expectedHighlights;
    for (int n = 1; n < count; ++n) {
        expectedHighlights.push_back(n); // the menu comes back on the article just read
    }
    expectedHighlights.push_back(1); // after the hidden page: entry 1
    EXPECT_EQ(highlightedOnOpen.front(), 1);
    // The first visit comes before any article is read, so it has no counterpart in the expected
    // list.
    highlightedOnOpen.erase(highlightedOnOpen.begin());
    EXPECT_EQ(highlightedOnOpen, expectedHighlights);

    ASSERT_EQ(titles.size(), Narrow<std::size_t>(count + 1));
    for (int n = 1; n <= count + 1; ++n) {
        // Reading order differs from entry order at the end: with 15 entries, title 15 is the
        // hidden page and title 16 is entry 15.
        const ArticleShape& shape = n < count ? shapes[n] : n == count ? hidden : shapes[count];
        EXPECT_TRUE(EndsWith(titles[n - 1], " " + shape.titleUtf8 + "\"")) << titles[n - 1];
        const std::vector<std::string>& pages = footers[n - 1];
        // One footer for the page shown on opening and one for each turn, so 2 turns make 3
        // footers.
        EXPECT_EQ(pages.size(), Narrow<std::size_t>(shape.pageTurns + 1)) << shape.titleUtf8;
        EXPECT_TRUE(EndsWith(pages.back(), "100%\"")) << pages.back();
        if (shape.pageTurns > 0) {
            EXPECT_FALSE(EndsWith(pages.front(), "100%\"")) << pages.front();
        }
    }
}

// Nothing expected above depends on the seed, so both runs must read the issue alike.
INSTANTIATE_TEST_SUITE_P(TwoSeeds, IssueRun, ::testing::Values(1, 19990401));

} // namespace
