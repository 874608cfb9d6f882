/*
 * Checks how article texts become the reader's store, both in memory through PackArticles and by
 * running the built tool. Sources are UTF-8 files with a key, title and caption header followed by
 * lines that start with a colour digit; the store holds the same in code page 437, with each line
 * ended by "\r\n" and each article closed by "!". The first tests build small sources with Header
 * and Repeat and compare errors, warnings or exact bytes. The BundledArticles tests pack the
 * issue's own sources, and most take the result apart with SplitStore to hold it against the
 * contents table, the page layout and the reader's loader.
 */
#include "vornix/pack_articles.h"

#include "articles/article_store.h"
#include "contents/contents_table.h"
#include "platform/narrow.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Repeats whole strings, not single bytes, so a character of several UTF-8 bytes such as "ä" can
// be counted out in characters. Zero or negative times give an empty string.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

std::string Header(const std::string& key, const std::string& title = "titel",
                   const std::string& caption = "fußzeile") {
    return "key: " + key + "\ntitle: " + title + "\ncaption: " + caption + "\n\n";
}

struct BrokenCase {
    const char* what;
    // The order matters: where two sources clash, the error is expected at the later one.
    std::vector<ArticleSource> sources;
    const char* file; // where the error is reported
    // Counted from 1 within the named file, header and empty lines included.
    int line;
    const char* message; // a part of the message
};

// One broken source is enough to refuse the whole pack: the store must come back empty even where
// another source in the same call is good.
TEST(PackArticles, RefusesWhatTheReaderWouldChokeOn) {
    const std::string good = Header("vx1d_aaa") + "1gut\n";
    const std::vector<BrokenCase> cases = {
        {"character outside code page 437",
         {{"a.txt", Header("vx1d_aaa") + "1gut\n1er sagte „nein“\n"}},
         "a.txt",
         6,
         "U+201E) is not in code page 437"},
        {"arrow that is code 26",
         {{"a.txt", Header("vx1d_aaa") + "1weiter → hier\n"}},
         "a.txt",
         5,
         "ends the store"},
        {"note that is code 13",
         {{"a.txt", Header("vx1d_aaa") + "1♪\n"}},
         "a.txt",
         5,
         "ends a line"},
        {"tab in the text",
         {{"a.txt", Header("vx1d_aaa") + "1a\tb\n"}},
         "a.txt",
         5,
         "control character U+0009"},
        {"content line without colour digit",
         {{"a.txt", Header("vx1d_aaa") + "1gut\n\nHallo Welt\n"}},
         "a.txt",
         7,
         "colour digit"},
        {"40 characters of text",
         {{"a.txt", Header("vx1d_aaa") + "1" + Repeat("ä", 40) + "\n"}},
         "a.txt",
         5,
         "40 characters of text, at most 39"},
        {"title of 38 characters",
         {{"a.txt", Header("vx1d_aaa", Repeat("ö", 38)) + "1x\n"}},
         "a.txt",
         2,
         "38 characters, at most 37"},
        {"caption of 32 characters",
         {{"a.txt", Header("vx1d_aaa", "t", Repeat("ü", 32)) + "1x\n"}},
         "a.txt",
         3,
         "32 characters, at most 31"},
        {"key longer than the contents table keeps",
         {{"a.txt", Header("vx1d_brennox") + "1x\n"}},
         "a.txt",
         1,
         "at most 8"},
        {"duplicate key",
         {{"a.txt", good}, {"b.txt", "\n" + Header("vx1d_aaa") + "1x\n"}},
         "b.txt",
         2,
         "duplicate key (also the key of a.txt:1)"},
        {"key equal to an earlier title",
         {{"a.txt", Header("vx1d_aaa", "vx1d_bbb")}, {"b.txt", Header("vx1d_bbb") + "1x\n"}},
         "b.txt",
         1,
         "equals the title at a.txt:2"},
        {"key equal to an earlier caption",
         {{"a.txt", Header("vx1d_aaa", "t", "vx1d_bbb")}, {"b.txt", Header("vx1d_bbb")}},
         "b.txt",
         1,
         "equals the caption at a.txt:3"},
        {"key equal to an earlier terminator",
         {{"a.txt", good}, {"b.txt", Header("!")}},
         "b.txt",
         1,
         "equals the terminator line"},
        {"missing key", {{"a.txt", "title: t\ncaption: c\n\n1x\n"}}, "a.txt", 3, "no 'key:' line"},
        {"missing title",
         {{"a.txt", "key: vx1d_aaa\ncaption: c\n\n1x\n"}},
         "a.txt",
         3,
         "no 'title:' line"},
        {"missing caption and no content",
         {{"a.txt", "key: vx1d_aaa\ntitle: t\n"}},
         "a.txt",
         2,
         "no 'caption:' line"},
        {"empty title", {{"a.txt", Header("vx1d_aaa", " ") + "1x\n"}}, "a.txt", 2, "is empty"},
        {"header field twice",
         {{"a.txt", "key: vx1d_aaa\ntitle: t\ntitle: u\ncaption: c\n\n"}},
         "a.txt",
         3,
         "second 'title:' line (the first is line 2)"},
        {"content without the empty line after the header",
         {{"a.txt", "key: vx1d_aaa\ntitle: t\ncaption: c\n1x\n"}},
         "a.txt",
         4,
         "an empty line ends the header"},
        {"a bare terminator as content",
         {{"a.txt", Header("vx1d_aaa") + "1vorher\n!\n1nachher\n"}},
         "a.txt",
         6,
         "would end the article"},
        {"500 content lines",
         {{"a.txt", Header("vx1d_aaa") + Repeat("1x\n", 500)}},
         "a.txt",
         504,
         "at most 499"},
        {"malformed UTF-8",
         {{"a.txt", Header("vx1d_aaa") + "1gr\xFC\xDF\n"}},
         "a.txt",
         5,
         "column 4: not valid UTF-8"},
    };
    for (const BrokenCase& c : cases) {
        // All cases share the same checks, so the trace is what tells in a failure which case it
        // was.
        SCOPED_TRACE(c.what);
        const PackResult result = PackArticles(c.sources);
        EXPECT_TRUE(result.store.empty());
        // front() needs at least one error. A failure here leaves the whole test, so the cases
        // after it are not run.
        ASSERT_FALSE(result.errors.empty());
        // Only the first error is compared; a case may cause further ones without failing.
        const PackMessage& error = result.errors.front();
        EXPECT_EQ(error.file, c.file);
        EXPECT_EQ(error.line, c.line);
        EXPECT_NE(error.text.find(c.message), std::string::npos) << error.text;
    }
}

TEST(PackArticles, ReportsEveryErrorOfAFile) {
    const PackResult result =
        PackArticles({{"a.txt", Header("vx1d_aaa") + "Hallo\n1ok\n1" + Repeat("x", 45) + "\n"}});
    ASSERT_EQ(result.errors.size(), 2u);
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the file and line.
    EXPECT_EQ(FormatPackMessage(result.errors[0]).rfind("a.txt:5: ", 0), 0u);
    EXPECT_EQ(FormatPackMessage(result.errors[1]).rfind("a.txt:7: ", 0), 0u);
}

TEST(PackArticles, PacksToTheStoreBytes) {
    // Windows line ends and a byte order mark in the source, a trailing space, an empty line in
    // the middle and two at the end (dropped), "0" keeping an empty last line.
    const std::vector<ArticleSource> sources = {
        {"01.txt", "\xEF\xBB\xBFkey: vx1d_edi\r\ntitle:  Grüße\r\ncaption: hä?\r\n\r\n"
                   "7Überschrift \r\n\r\n1schön groß\r\n0\r\n\r\n\r\n"},
        {"02.txt", Header("vx1d_end", "exit", "bye") + "5═╗\n"},
    };
    const PackResult result = PackArticles(sources);
    ASSERT_TRUE(result.errors.empty()) << FormatPackMessage(result.errors.front());
    // Letters after a byte above 127 are written as \x62 and \x65 where they are "b" and "e":
    // these are hex digits, and a plain letter would be read as part of the escape before it. An
    // empty line inside the text turns into "0", a colour digit without text.
    const std::string expected = "vx1d_edi\r\n"
                                 "Gr\x81\xE1\x65\r\n"
                                 "h\x84?\r\n"
                                 "7\x9A\x62\x65rschrift\r\n"
                                 "0\r\n"
                                 "1sch\x94n gro\xE1\r\n"
                                 "0\r\n"
                                 "!\r\n"
                                 "vx1d_end\r\n"
                                 "exit\r\n"
                                 "bye\r\n"
                                 "5\xCD\xBB\r\n"
                                 "!\r\n";
    EXPECT_EQ(result.store, expected);
}

// The other side of the limits refused above: a title of 37, a caption of 31, a line with 39
// characters after its digit, and 1 + 498 = 499 content lines. The characters take two or three
// bytes in UTF-8, so a limit counted in source bytes would fail here.
TEST(PackArticles, TakesWhatFitsExactly) {
    const PackResult result =
        PackArticles({{"a.txt", Header("vx1d_aaa", Repeat("ä", 37), Repeat("ß", 31)) + "3" +
                                    Repeat("─", 39) + "\n" + Repeat("1x\n", 498)}});
    ASSERT_TRUE(result.errors.empty()) << FormatPackMessage(result.errors.front());
    // Each "─" becomes the single byte C4, so 39 characters are also 39 bytes in the store.
    EXPECT_NE(result.store.find(std::string("3") + Repeat("\xC4", 39) + "\r\n"), std::string::npos);
}

TEST(PackArticles, WarnsWhereThePageWillNotLookAsMeant) {
    const PackResult result =
        PackArticles({{"a.txt", Header("vx1d_aaa") + "8dim\n0unsichtbar\n" + Repeat("1x\n", 18)}});
    EXPECT_TRUE(result.errors.empty());
    EXPECT_FALSE(result.store.empty());
    ASSERT_EQ(result.warnings.size(), 3u);
    EXPECT_EQ(result.warnings[0].line, 5);
    EXPECT_NE(result.warnings[0].text.find("colour 8"), std::string::npos);
    EXPECT_EQ(result.warnings[1].line, 6);
    EXPECT_NE(result.warnings[2].text.find("repeats 12 lines"), std::string::npos);
}

// Runs the tool through the shell and returns its exit code, or -1 if the shell did not exit
// normally, which matches no expected code. Standard output and error both go to outputPath, and
// each run overwrites it, so a log check sees the latest run only. The arguments are not quoted,
// so paths must hold no spaces.
int RunTool(const std::string& args, const std::string& outputPath) {
    const std::string command =
        std::string(VORNIX_TOOL_PATH) + " " + args + " >" + outputPath + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PackTool, WritesTheStoreOrNothing) {
    const std::string dir = FreshTestDir("pack-tool");
    std::filesystem::create_directories(dir + "/src");
    // Written in reverse order, so the order checked below cannot come from the order of creation.
    WriteFileBytes(dir + "/src/02-b.txt", Header("vx1d_bbb") + "1zwei\n");
    WriteFileBytes(dir + "/src/01-a.txt", Header("vx1d_aaa") + "1eins\n");
    WriteFileBytes(dir + "/src/README.md", "not an article\n");
    const std::string out = dir + "/vx1_data.dat";

    ASSERT_EQ(RunTool("pack " + dir + "/src " + out, dir + "/log.txt"), 0)
        << ReadFileBytes(dir + "/log.txt");
    const SourceDirectory sources = ReadArticleSources(dir + "/src");
    // README.md lies in the same folder and must not be taken as a source; it would make three.
    ASSERT_EQ(sources.sources.size(), 2u);
    EXPECT_EQ(sources.sources[0].name, dir + "/src/01-a.txt"); // file-name order
    EXPECT_EQ(ReadFileBytes(out), PackArticles(sources.sources).store);

    // A broken source: exit 1, the message names file and line, the old store stays.
    const std::string before = ReadFileBytes(out);
    WriteFileBytes(dir + "/src/03-c.txt", Header("vx1d_ccc") + "1gut\nschlecht\n");
    EXPECT_EQ(RunTool("pack " + dir + "/src " + out, dir + "/log.txt"), 1);
    EXPECT_NE(ReadFileBytes(dir + "/log.txt").find(dir + "/src/03-c.txt:6: "), std::string::npos)
        << ReadFileBytes(dir + "/log.txt");
    EXPECT_EQ(ReadFileBytes(out), before);
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));

    // The source is still broken, now with an output path that does not exist yet: no file may
    // appear there.
    EXPECT_EQ(RunTool("pack " + dir + "/src " + dir + "/new.dat", dir + "/log.txt"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/new.dat"));
    EXPECT_EQ(RunTool("pack " + dir + "/nowhere " + dir + "/new.dat", dir + "/log.txt"), 1);
    // Without an output path the call itself is wrong, which gives 2 rather than the 1 of a failed
    // pack.
    EXPECT_EQ(RunTool("pack " + dir + "/src", dir + "/log.txt"), 2);
}

// The bundled issue: the committed store is what its sources pack to.
class BundledArticles : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests below can count on a
    // store packed without errors.
    void SetUp() override {
        sources = ReadArticleSources(std::string(VORNIX_SOURCE_DIR) + "/issue/articles");
        ASSERT_TRUE(sources.error.empty()) << sources.error;
        packed = PackArticles(sources.sources);
        ASSERT_TRUE(packed.errors.empty()) << FormatPackMessage(packed.errors.front());
    }
    SourceDirectory sources;
    PackResult packed;
};

TEST_F(BundledArticles, CommittedStoreEqualsTheSources) {
    // Compared inside EXPECT_TRUE, so a mismatch prints the command to run and not both stores in
    // full.
    EXPECT_TRUE(packed.store ==
                ReadFileBytes(std::string(VORNIX_SOURCE_DIR) + "/issue/vx1_data.dat"))
        << "issue/vx1_data.dat is out of date: run vornix pack issue/articles issue/vx1_data.dat";
    // PackArticles lets warnings pass, but for the bundled issue each one fails the test.
    for (const PackMessage& warning : packed.warnings) {
        ADD_FAILURE() << FormatPackMessage(warning);
    }
}

struct StoreArticle {
    std::string key;
    std::string title;
    std::string caption;
    std::vector<std::string> lines; // colour digit and text, code page 437
};

// Takes only a store as PackArticles writes it: every line ends in "\r\n", and every article has
// three header lines and a closing "!"; nothing here checks that.
std::vector<StoreArticle> SplitStore(const std::string& store) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < store.size();) {
        const std::size_t end = store.find("\r\n", start);
        lines.push_back(store.substr(start, end - start));
        start = end + 2;
    }
    std::vector<StoreArticle> articles;
    for (std::size_t i = 0; i < lines.size();) {
        StoreArticle article{lines[i], lines[i + 1], lines[i + 2], {}};
        // The search for "!" starts after the three header lines. For vx1d_end, exit, bye, one
        // text line and "!", i goes from 0 to 3, stops at 4, and the step below moves it to 5, the
        // next key.
        for (i += 3; lines[i] != "!"; ++i) {
            article.lines.push_back(lines[i]);
        }
        ++i;
        articles.push_back(article);
    }
    return articles;
}

TEST_F(BundledArticles, OneArticleForEveryEntryAndTheHiddenPage) {
    ContentsTable contents;
    BuildContentsTable(contents);
    // The hidden page is not in the contents table, so its key is added by hand.
    std::set<std::string> wanted = {"vx1e_xxx"};
    // Entries of the contents table count from 1.
    for (int i = 1; i <= contents.articleCount; ++i) {
        wanted.insert(contents.articles[i].key.Str());
    }
    std::set<std::string> present;
    for (const StoreArticle& article : SplitStore(packed.store)) {
        present.insert(article.key);
    }
    // Equal sets work both ways: an entry without an article fails, and so does an article that no
    // entry leads to.
    EXPECT_EQ(present, wanted);
}

TEST_F(BundledArticles, FillWholePagesWithoutAHeadingAtTheFoot) {
    for (const StoreArticle& article : SplitStore(packed.store)) {
        SCOPED_TRACE(article.key);
        const std::size_t count = article.lines.size();
        EXPECT_GE(count, 2u * WindowLines);
        EXPECT_EQ(count % WindowLines, 0u);
        // foot is the index of a page's last line. The condition leaves out the last page, as no
        // text follows its foot: with pages of 16 and 32 lines, index 15 is checked and 31 is not.
        for (std::size_t foot = WindowLines - 1; foot + 1 < count; foot += WindowLines) {
            EXPECT_NE(article.lines[foot][0], '7') << "line " << foot + 1 << " ends a page";
        }
        for (const std::string& line : article.lines) {
            EXPECT_NE(std::string("0134567").find(line[0]), std::string::npos) << line;
        }
    }
}

// The reader's own loader finds every article of the committed store and reads it as packed.
TEST_F(BundledArticles, TheReaderLoadsEveryArticleAsPacked) {
    for (const StoreArticle& expected : SplitStore(packed.store)) {
        SCOPED_TRACE(expected.key);
        RecordingHost host;
        // A new host and Pc for each article, so nothing left by one load can help or upset the
        // next.
        auto pc = std::make_unique<Pc>(&host);
        pc->runtime.dataDir = std::string(VORNIX_SOURCE_DIR) + "/issue";
        auto article = std::make_unique<ArticleBuffer>();
        ASSERT_EQ(RunUntilEnd([&] { LoadArticle(*pc, *article, expected.key); }), -1)
            << host.terminal;
        EXPECT_EQ(article->title.Str(), expected.title);
        EXPECT_EQ(article->caption.Str(), expected.caption);
        const int count = Narrow<int>(expected.lines.size());
        // The number of lines a 16-line window can start on: 32 lines give 17 positions.
        ASSERT_EQ(article->windowPositions, count - 15);
        for (int n = 1; n <= count; ++n) {
            // The loaded lines count from 1, the split ones from 0.
            const std::string& line = expected.lines[n - 1];
            EXPECT_EQ(article->lineColours[n], line[0] - '0') << "line " << n;
            const std::string text = line.substr(1);
            // The reader keeps each line padded with spaces to 39 columns: "1gut" is colour 1 and
            // "gut" with 36 spaces. The subtraction relies on the packer refusing longer text.
            EXPECT_EQ(article->lines[n].Str(), text + std::string(39 - text.size(), ' '))
                << "line " << n;
        }
    }
}

} // namespace
