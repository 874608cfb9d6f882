/*
 * Runs LoadArticle against small store files written for each case and checks either the filled
 * article buffer or the message the program ends with. Load does the shared work: it makes a data
 * folder, starts a PC in graphics mode and returns what the call left behind. The tests then cover
 * the endings with exit code 1, the layout of a loaded article, the search for the key and the
 * different ways an article can stop.
 */
#include "articles/article_store.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Holds copies of the terminal text and the video mode, because the host and the PC they come from
// are gone once Load returns.
struct Loaded {
    int exitCode = -1; // -1: loaded
    std::string terminal;
    std::uint8_t mode = 0;
    std::unique_ptr<ArticleBuffer> article = std::make_unique<ArticleBuffer>();
};

// A null `store` writes no file, which is a different case from an empty store. The counter gives
// each call its own folder name, so one case cannot read the store of another.
Loaded Load(const std::string* store, const std::string& key) {
    static int counter = 0;
    const std::string dir = FreshTestDir("store-" + std::to_string(++counter));
    if (store != nullptr) {
        WriteFileBytes(dir + "/vx1_data.dat", *store);
    }
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);
    pc->runtime.dataDir = dir;
    // The PC starts in graphics mode so that finding TextMode3 afterwards proves the error path
    // switched back.
    pc->vga.videoMode = GraphicsMode13h;
    pc->console.graphicsOutput = true;
    Loaded result;
    result.exitCode = RunUntilEnd([&] { LoadArticle(*pc, *result.article, key); });
    result.terminal = host.terminal;
    result.mode = pc->vga.videoMode;
    return result;
}

// `text` may have at most 39 characters; a longer one would make the unsigned subtraction wrap
// round to a huge count.
std::string Padded(const std::string& text) {
    return text + std::string(39 - text.size(), ' ');
}

const std::string NotFound =
    "text <vx1d_abc> not found.. not included yet in this beta version..\n";

struct ErrorCase {
    const char* what;
    bool storePresent;
    std::string store;
    std::string key;
    std::string message;
};

TEST(LoadArticle, EndsWithItsMessageInTextModeAndExitCode1) {
    const std::vector<ErrorCase> cases = {
        {"no store", false, "", "vx1d_abc", "ERR0R: file >vx1_data.dat < not found\n"},
        {"no such key", true, "vx1d_xyz\r\nT\r\nC\r\n1a\r\n!\r\n", "vx1d_abc", NotFound},
        {"the hidden page missing", true, "vx1d_xyz\r\n", "vx1e_xxx",
         "text <vx1e_xxx> not found.. not included yet in this beta version..\n"},
        {"key on the last line", true, "x\r\nvx1d_abc", "vx1d_abc", NotFound},
        {"key on the last line with its line end", true, "x\r\nvx1d_abc\r\n", "vx1d_abc", NotFound},
        {"trailing space does not match", true, "vx1d_abc \r\nT\r\nC\r\n!\r\n", "vx1d_abc",
         NotFound},
        {"capitals count", true, "VX1D_ABC\r\nT\r\nC\r\n!\r\n", "vx1d_abc", NotFound},
        {"LF-only store is one long line", true, "vx1d_abc\nT\nC\n1x\n!\n", "vx1d_abc", NotFound},
        {"byte 26 ends the store", true, "\x1Avx1d_abc\r\nT\r\nC\r\n!\r\n", "vx1d_abc", NotFound},
        {"letter as colour after two good lines", true,
         "vx1d_abc\r\nT\r\nC\r\n1one\r\n2two\r\nXthree\r\n!\r\n", "vx1d_abc",
         "Textcolor-Error in Line:3\n"},
        {"terminator with a space is a colour error", true, "vx1d_abc\r\nT\r\nC\r\n1a\r\n! \r\n",
         "vx1d_abc", "Textcolor-Error in Line:2\n"},
        {"terminator after a space too", true, "vx1d_abc\r\nT\r\nC\r\n !\r\n", "vx1d_abc",
         "Textcolor-Error in Line:1\n"},
        {"an empty content line has no digit", true, "vx1d_abc\r\nT\r\nC\r\n1a\r\n\r\n1b\r\n!\r\n",
         "vx1d_abc", "Textcolor-Error in Line:2\n"},
        {"sign is no digit", true, "vx1d_abc\r\nT\r\nC\r\n-1\r\n!\r\n", "vx1d_abc",
         "Textcolor-Error in Line:1\n"},
    };
    for (const ErrorCase& c : cases) {
        const Loaded r = Load(c.storePresent ? &c.store : nullptr, c.key);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.terminal, c.message) << c.what;
        EXPECT_EQ(r.mode, TextMode3) << c.what;
    }
}

// The first character of a content line is its colour and the next 39 are its text, padded with
// spaces when shorter. The 60-character line therefore keeps characters 2 to 40, which are the 39
// a's, and loses the z's.
TEST(LoadArticle, KeepsThe39CharactersAfterTheDigit) {
    const std::string long60 = "1" + std::string(39, 'a') + std::string(20, 'z');
    const std::string store = "junk\r\nvx1d_abc\r\nDer Titel\r\nDie Zeile\r\n7Hello\r\n" + long60 +
                              "\r\n0\r\n3a\nb\r\n!\r\nvx1d_abc\r\n";
    const Loaded r = Load(&store, "vx1d_abc");
    ASSERT_EQ(r.exitCode, -1) << r.terminal;
    const ArticleBuffer& a = *r.article;
    EXPECT_EQ(a.title, "Der Titel");
    EXPECT_EQ(a.caption, "Die Zeile");
    EXPECT_EQ(a.lines[1], Padded("Hello"));
    EXPECT_EQ(a.lineColours[1], 7);
    EXPECT_EQ(a.lines[2], std::string(39, 'a')) << "characters 41 on are lost";
    EXPECT_EQ(a.lines[3], Padded(""));
    EXPECT_EQ(a.lineColours[3], 0);
    EXPECT_EQ(a.lines[4], Padded("a\nb")) << "a lone LF is a character";
    EXPECT_EQ(a.lines[5], Padded("")) << "the entry after the last line holds 39 spaces";
    EXPECT_EQ(a.lineColours[5], 0);
    // Entries beyond the blank one stay empty, so a blank line and an unused one can be told apart
    // by size.
    EXPECT_EQ(a.lines[6].Size(), 0u);
    // The value is the line count less 15 and is not raised to 0: four lines give -11.
    EXPECT_EQ(a.windowPositions, 4 - 15);
}

// The search compares every line with the key and does not know where articles begin. Here
// "vx1d_two" is the first article's title, so loading starts there: "Caption" becomes the title,
// "1x" the caption, and "!" ends the article with no lines.
TEST(LoadArticle, TheFirstMatchingLineWinsEvenATitle) {
    const std::string store = "vx1d_one\r\nvx1d_two\r\nCaption\r\n1x\r\n!\r\n"
                              "vx1d_two\r\nT2\r\nC2\r\n2y\r\n!\r\n";
    const Loaded r = Load(&store, "vx1d_two");
    ASSERT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.article->title, "Caption");
    EXPECT_EQ(r.article->caption, "1x");
}

struct ShapeCase {
    const char* what;
    std::string body; // after key, title and caption
    int lines;        // content lines stored
};

// Without a terminator, the end of the store or byte 26 ends the article and what was read so far
// is kept. In the byte 26 case "2b" comes after the mark, so one line remains.
TEST(LoadArticle, ArticleShapesAndTheMendedEnds) {
    std::string many;
    for (int i = 0; i < 520; ++i) {
        many += "1line " + std::to_string(i + 1) + "\r\n";
    }
    const std::vector<ShapeCase> cases = {
        {"terminator right after the caption", "!\r\n", 0},
        {"CR-only line ends", "1a\r2b\r!\r", 2},
        {"store ends after a line, no terminator", "1a\r\n2b\r\n", 2},
        {"store ends right after the caption", "", 0},
        {"byte 26 before the terminator",
         "1a\r\n\x1A"
         "2b\r\n!\r\n",
         1},
        {"more than 499 lines: the rest is skipped", many + "!\r\n", 499},
        {"more than 499 lines and no terminator", many, 499},
    };
    for (const ShapeCase& c : cases) {
        const std::string store = "vx1d_abc\r\nT\r\nC\r\n" + c.body;
        const Loaded r = Load(&store, "vx1d_abc");
        ASSERT_EQ(r.exitCode, -1) << c.what << ": " << r.terminal;
        const ArticleBuffer& a = *r.article;
        EXPECT_EQ(a.windowPositions, c.lines - 15) << c.what;
        EXPECT_EQ(a.lines[c.lines + 1], Padded("")) << c.what;
        // With 499 lines the blank entry is number 500, so the entry after it is looked at only
        // for shorter articles.
        if (c.lines < ArticleBufferLines - 1) {
            EXPECT_EQ(a.lines[c.lines + 2].Size(), 0u) << c.what;
        }
        if (c.lines == 499) {
            EXPECT_EQ(a.lines[499], Padded("line 499")) << c.what;
        }
    }
}

} // namespace
