// vornix check: the bundled issue passes; each way of breaking a clean issue folder is found
// once, at its place.
#include "vornix/issue_check.h"

#include "contents/contents_table.h"
#include "music/music_module.h"
#include "platform/narrow.h"
#include "support/gif_fixture.h"
#include "support/test_host.h"
#include "vornix/module_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int ArticleLines = 12; // one page: no warning about a repeated last page
// The added 4 counts the key, title and caption lines before the content and the "!" line after
// it, so an article of default length takes 16 lines. KeyLine and ContentLine hold only while the
// articles before the one asked for have that length.
constexpr int BlockLines = ArticleLines + 4;

// The store line numbers of article `k` (0-based, in store order) of the clean issue.
int KeyLine(int k) {
    // Store lines are counted from 1, so article 1 starts at 1 + 16 * 1 = 17. The cases expect the
    // hidden page at KeyLine(15) = 241, behind 15 contents entries, and whatever they append to
    // the clean store at KeyLine(16) = 257.
    return 1 + BlockLines * k;
}
// Content lines are counted by `j` from 1, after the key, title and caption. ContentLine(0, 3) is
// 1 + 2 + 3 = 6.
int ContentLine(int k, int j) {
    return KeyLine(k) + 2 + j;
}

// Builds one article block with CR LF line ends, since the checker reports a lone line feed as an
// error. The same arguments give the same bytes, which the broken cases rely on: they call this
// again to find, remove or repeat a whole article.
std::string Article(const std::string& key, const std::string& title, int lines = ArticleLines,
                    const std::string& caption = "vornix") {
    std::string text = key + "\r\n" + title + "\r\n" + caption + "\r\n";
    const char colours[] = {'1', '3', '4', '5', '6', '7'};
    for (int i = 1; i <= lines; ++i) {
        text += std::string(1, colours[i % 6]) + "Zeile " + std::to_string(i) + "\r\n";
    }
    return text + "!\r\n";
}

// A picture using none of the entries the reader sets itself, with a black entry 0.
GifFixture CleanFixture(std::uint32_t seed) {
    GifFixture f = PatternPicture(seed);
    for (std::uint8_t& p : f.pixels) {
        if (p == 0 || p == 1 || (p >= 3 && p <= 7) || (p >= 11 && p <= 13)) {
            // Entry 200 lies outside the ranges tested above, so no pixel is left in a listed
            // entry. OnePixel depends on this: the pixel it sets is then the first and only one
            // using such an entry.
            p = 200;
        }
    }
    f.palette[0] = f.palette[1] = f.palette[2] = 0;
    return f;
}

std::string CleanPicture(std::uint32_t seed) {
    return EncodeGif87a(CleanFixture(seed));
}

// Two patterns over three positions, so position, pattern and channel differ.
const char* const ModuleText = R"(
instrument 1 tone "Tone"
  mod 01 10 F0 77 00
  car 01 00 F0 77 00
  conn 00
order 0 1 1
pattern 0 melody - - - - - - - -
pattern 1 melody bass - - - - - - -
track melody
  00 C-4 tone
  16 E-4 tone
track bass
  00 C-2 tone
  32 G-2 tone
)";

// The four files of an issue as raw bytes in memory. A test changes its own copy and Check writes
// it out, so the clean set can be reused.
struct IssueFiles {
    std::string store;
    std::string intro;
    std::string menu;
    std::vector<std::uint8_t> module;
};

// Builds a set that must pass without an error, warning or note, because the broken cases expect
// exactly one problem after one change. The articles follow the order of the contents table, with
// the hidden page last, which ties article index `k` of KeyLine to contents entry `k` + 1.
IssueFiles CleanIssue() {
    IssueFiles files;
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    // The contents entries are numbered from 1, so the loop runs up to and including articleCount.
    for (int n = 1; n <= contents->articleCount; ++n) {
        const std::string key = contents->articles[n].key.Str();
        files.store += Article(key, "Artikel " + key);
    }
    files.store += Article("vx1e_xxx", "Geheim");
    files.intro = CleanPicture(1);
    files.menu = CleanPicture(2);
    std::string error;
    // This has to be an EXPECT, since the fatal ASSERT macros work only in functions returning
    // void. If the compile fails, the set is still returned and the tests using it go on.
    EXPECT_TRUE(CompileModuleText(ModuleText, files.module, error)) << error;
    return files;
}

// Writes the set into `dir` under the file names of an issue and checks the folder against the
// contents built into the program. Other files in `dir` are left alone, so a test can add sources
// beside the four files and call CheckIssue again.
std::vector<IssueProblem> Check(const std::string& dir, const IssueFiles& files) {
    WriteFileBytes(dir + "/vx1_data.dat", files.store);
    WriteFileBytes(dir + "/vx1_mgfx.dat", files.intro);
    WriteFileBytes(dir + "/vx1_bgfx.dat", files.menu);
    WriteFileBytes(dir + "/vx1_mmsx.dat", std::string(files.module.begin(), files.module.end()));
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    return CheckIssue(dir, *contents);
}

std::string Listing(const std::vector<IssueProblem>& problems) {
    std::string out;
    for (const IssueProblem& p : problems) {
        out += FormatProblem(p) + "\n";
    }
    return out;
}

// Replaces the first `from` in `text` (which must hold it).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // A text that is not found fails the test here, so a case whose search text no longer fits the
    // clean store does not pass unnoticed as an unbroken issue.
    EXPECT_NE(at, std::string::npos) << from;
    // The test for npos is needed because std::string::replace throws std::out_of_range for a
    // position past the end. The expectation above does not stop the function.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Places inside the clean module.
struct ModulePlaces {
    std::size_t trackCount = 0;  // offset of T
    std::size_t bassRows = 0;    // first packed item of the track pattern 1 plays on channel 1
    std::uint16_t bassTrack = 0; // its number
    std::uint16_t tracks = 0;
};

// Finds the places by reading the compiled module, so the cases keep working if the compiler lays
// out its tracks differently. The module view is built from the vector's pointer and size, so the
// offsets hold for this vector and its unchanged copies.
ModulePlaces PlacesOf(const std::vector<std::uint8_t>& module) {
    const MusicModule m{module.data(), module.size()};
    ModulePlaces places;
    places.trackCount = TrackCountOffset(m);
    places.tracks = ModuleWord(m, places.trackCount);
    places.bassTrack = PatternTrack(m, 1, 1);
    // The walk visits the track records and keeps the start of the one whose number matches the
    // bass track. If none matched, bassRows would stay 0 and the note and instrument cases would
    // write into the start of the module.
    WalkTrackList(m, [&](const TrackRecord& r) {
        if (r.number == places.bassTrack) {
            places.bassRows = r.start;
        }
    });
    return places;
}

// Stores the word low byte first, without a bounds check: `at` + 1 must lie inside the module.
void PutWord(std::vector<std::uint8_t>& m, std::size_t at, std::uint16_t word) {
    m[at] = LowByte(word);
    m[at + 1] = HighByte(word);
}

// A second copy of the picture's image block, right before its trailer.
std::string WithSecondImage(const std::string& gif) {
    // The screen header takes 13 bytes and a global map of 256 entries 256 * 3 = 768, so the image
    // descriptor starts at byte 781. The two expectations stop a picture of another layout from
    // being cut at the wrong place unnoticed.
    const std::size_t image = 13 + 768;
    EXPECT_EQ(gif[image], ',');
    EXPECT_EQ(gif.back(), ';');
    // Subtracting 1 leaves out the trailer, so the block runs from the image's comma to the end of
    // its data. The trailer is put back after the copy.
    const std::string block = gif.substr(image, gif.size() - 1 - image);
    return gif.substr(0, gif.size() - 1) + block + ";";
}

std::string WithoutGlobalMap(std::string gif) {
    // Bit 7 of byte 10 says that a global map follows. It is cleared together with removing the
    // 768 map bytes; with just one of the two, map bytes would be read as blocks or blocks as a
    // map.
    gif[10] = ByteChar(Narrow<std::uint8_t>(Wrap8(gif[10]) & 0x7F));
    return gif.erase(13, 768);
}

// A comment extension holding `text` right before the image of a picture with a global map.
std::string WithCommentBeforeImage(std::string gif, const std::string& text) {
    // A comment extension is "!", FEh, a length byte, the text and a zero byte that ends the
    // sub-blocks. With a single sub-block, `text` may hold at most 255 bytes. Placed at `image`,
    // its text starts at `image` + 3, so the semicolon of "a;b" and the first comma of "x,y,z"
    // both lie at `image` + 4.
    std::string block = "!\xFE";
    block.push_back(ByteChar(Narrow<std::uint8_t>(text.size())));
    // The zero byte is added as a counted string, because a literal "\0" appended as a C string
    // would add nothing.
    block += text + std::string(1, '\0');
    return gif.insert(13 + 768, block);
}

// The image given a local map of 2 entries (1 bit), where the global map has 256.
std::string WithTwoEntryLocalMap(std::string gif) {
    // The flags are the last byte of the 10-byte image descriptor: one for the comma, eight for
    // position and size, then this one.
    const std::size_t flags = 13 + 768 + 9;
    // 80h sets the local map bit and leaves the size bits 0, which means 2^(0+1) = 2 entries. The
    // six bytes inserted behind the flags are those two entries, so the raster still follows its
    // map directly.
    gif[flags] = ByteChar(0x80);
    return gif.insert(flags + 1, std::string(6, '\x10'));
}

// For cases that alter the picture before it is encoded. Width, interlacing and bits per pixel
// reach the raster and the headers together this way, which patching finished bytes could not do.
GifFixture Fixture(std::uint32_t seed, const std::function<void(GifFixture&)>& change) {
    GifFixture f = PatternPicture(seed);
    change(f);
    return f;
}

// A clean picture with one pixel (x 4, y 10) in entry `index`, whose red is `red`.
std::string OnePixel(std::uint32_t seed, std::uint8_t index, std::uint8_t red) {
    GifFixture f = CleanFixture(seed);
    // Rows are 320 pixels wide, so this is index 3204. The intro case expects the same place in
    // its message: "the first at x 4, y 10".
    f.pixels[320 * 10 + 4] = index;
    // A map entry takes three bytes, red first. Entry 5 starts at palette byte 15, which is file
    // offset 13 + 15, the place expected in the menu case.
    f.palette[index * 3u] = red;
    return EncodeGif87a(f);
}

TEST(IssueCheck, TheBundledIssueHasNoErrors) {
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    const std::vector<IssueProblem> problems =
        CheckIssue(std::string(VORNIX_SOURCE_DIR) + "/issue", *contents);
    EXPECT_EQ(CountProblems(problems, ProblemLevel::Error), 0) << Listing(problems);
}

TEST(IssueCheck, TheBundledIssueHasNoWarningsAndNotesItsIntendedCut) {
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    const std::vector<IssueProblem> problems =
        CheckIssue(std::string(VORNIX_SOURCE_DIR) + "/issue", *contents);
    EXPECT_EQ(CountProblems(problems, ProblemLevel::Warning), 0) << Listing(problems);
    // This must be an ASSERT: it ends the test when there is no note, so problems.back() below is
    // not called on an empty list. With no errors or warnings and one note, the last problem is
    // that note.
    ASSERT_EQ(CountProblems(problems, ProblemLevel::Note), 1) << Listing(problems);
    EXPECT_NE(FormatProblem(problems.back()).find(": note: the key \"vx1d_brennox\" is cut to"),
              std::string::npos)
        << Listing(problems);
}

TEST(IssueCheck, ACleanIssueHasNoProblems) {
    const std::vector<IssueProblem> problems = Check(FreshTestDir("clean"), CleanIssue());
    EXPECT_TRUE(problems.empty()) << Listing(problems);
}

// One way of changing the clean issue and the single problem it must lead to. A null `text` marks
// a change that must cause no problem at all; level, file and places are then ignored. An `offset`
// of -2 accepts any place above 0, for cases where the place depends on the length of the
// compressed data.
struct Broken {
    const char* what;
    std::function<void(IssueFiles&)> breakIt;
    ProblemLevel level;
    const char* file;
    int line;            // 0: none
    std::int64_t offset; // -1: none
    const char* text;    // a part of the sentence
};

TEST(IssueCheck, EachProblemOfABrokenIssueIsFoundOnceAtItsPlace) {
    const IssueFiles clean = CleanIssue();
    // The later module cases also use fixed offsets. The song length is at 932, the order list
    // starts at 934 with one byte per position, and the pattern rows start at 1072 with 18 bytes
    // each, two per channel. Channel 2 of pattern 1 is therefore at 1072 + 18 + 4 = 1094.
    const ModulePlaces mp = PlacesOf(clean.module);
    // Relative to this offset, + 5 is the width, + 9 the flags and + 10 the minimum code size that
    // starts the image data. It is a constant expression, so sums with it may initialise the
    // signed `offset` in the braces below; module sizes are not, and need Narrow.
    const std::size_t image = 13 + 768; // the image descriptor of a picture with a global map
    const std::string edi = Article("vx1d_edi", "Artikel vx1d_edi");
    using L = ProblemLevel;
    const std::vector<Broken> cases = {
        // The article store.
        {"a contents key missing",
         [](IssueFiles& f) {
             f.store = Replaced(f.store, Article("vx1d_tun", "Artikel vx1d_tun"), "");
         },
         L::Error, "vx1_data.dat", 0, -1,
         "no article has the key \"vx1d_tun\" of contents entry 2"},
        {"the hidden page missing",
         [](IssueFiles& f) { f.store = Replaced(f.store, Article("vx1e_xxx", "Geheim"), ""); },
         L::Error, "vx1_data.dat", 0, -1, "\"vx1e_xxx\" of the hidden page"},
        {"a key with a space behind",
         [](IssueFiles& f) { f.store = Replaced(f.store, "vx1d_tun\r\n", "vx1d_tun \r\n"); },
         L::Error, "vx1_data.dat", KeyLine(1), -1, "with spaces behind"},
        {"a title that matches a later key",
         [](IssueFiles& f) { f.store = Replaced(f.store, "Artikel vx1d_edi", "vx1d_tun"); },
         L::Error, "vx1_data.dat", KeyLine(1), -1,
         "already matches line 2, the title of the article"},
        {"a second article under a key", [&edi](IssueFiles& f) { f.store += edi; }, L::Error,
         "vx1_data.dat", KeyLine(16), -1, "a second article under the key \"vx1d_edi\""},
        {"the key on the store's last line",
         [](IssueFiles& f) {
             f.store = Replaced(f.store, Article("vx1e_xxx", "Geheim"), "vx1e_xxx\r\n");
         },
         L::Error, "vx1_data.dat", KeyLine(15), -1, "stands on the store's last line"},
        {"an article in no contents entry",
         [](IssueFiles& f) { f.store += Article("vx1d_neu", "Neu"); }, L::Warning, "vx1_data.dat",
         KeyLine(16), -1, "has no contents entry"},
        {"a line ending in a lone line feed",
         [](IssueFiles& f) { f.store = Replaced(f.store, "Zeile 3\r\n", "Zeile 3\n"); }, L::Error,
         "vx1_data.dat", ContentLine(0, 3), -1, "line feed without a carriage return"},
        {"a store with LF line ends",
         [](IssueFiles& f) {
             for (std::size_t at = f.store.find("\r\n"); at != std::string::npos;
                  at = f.store.find("\r\n", at)) {
                 // Removing the carriage return moves the line feed to `at`, so the search goes on
                 // from the same index without skipping a character.
                 f.store.erase(at, 1);
             }
         },
         L::Error, "vx1_data.dat", 1, -1,
         "the reader then does not find the key(s) \"vx1d_edi\", \"vx1d_tun\""},
        {"byte 26 before the last article",
         [](IssueFiles& f) { f.store = Replaced(f.store, "vx1e_xxx\r\n", "\x1avx1e_xxx\r\n"); },
         L::Error, "vx1_data.dat", KeyLine(15), -1, "byte 26 ends the store"},
        {"byte 26 at the very end is fine", [](IssueFiles& f) { f.store += "\x1a"; }, L::Error,
         nullptr, 0, -1, nullptr},
        {"a missing terminator",
         [](IssueFiles& f) { f.store = Replaced(f.store, "Zeile 12\r\n!\r\n", "Zeile 12\r\n"); },
         L::Error, "vx1_data.dat", KeyLine(1) - 1, -1, "has no terminator line"},
        {"a content line without its colour digit",
         [](IssueFiles& f) { f.store = Replaced(f.store, "4Zeile 2\r\n", "Zeile 2\r\n"); },
         L::Error, "vx1_data.dat", ContentLine(0, 2), -1, "\"Textcolor-Error in Line:2\""},
        {"an empty content line",
         [](IssueFiles& f) { f.store = Replaced(f.store, "4Zeile 2\r\n", "\r\n"); }, L::Error,
         "vx1_data.dat", ContentLine(0, 2), -1,
         "content line 2 is empty, without its colour digit"},
        {"colour 9",
         [](IssueFiles& f) { f.store = Replaced(f.store, "4Zeile 2\r\n", "9Zeile 2\r\n"); },
         L::Warning, "vx1_data.dat", ContentLine(0, 2), -1, "colour 9 has no colour of its own"},
        {"text in colour 0",
         [](IssueFiles& f) { f.store = Replaced(f.store, "4Zeile 2\r\n", "0Zeile 2\r\n"); },
         L::Warning, "vx1_data.dat", ContentLine(0, 2), -1, "cannot be seen"},
        {"a title of 38 characters",
         [](IssueFiles& f) {
             f.store = Replaced(f.store, "Artikel vx1d_edi", std::string(38, 't'));
         },
         L::Error, "vx1_data.dat", 2, -1, "the title has 38 characters"},
        {"a caption of 32 characters",
         [](IssueFiles& f) {
             f.store = Replaced(f.store, "vornix\r\n", std::string(32, 'c') + "\r\n");
         },
         L::Error, "vx1_data.dat", 3, -1, "the caption has 32 characters"},
        {"text past the page line",
         [](IssueFiles& f) {
             // Behind the colour digit, 39 characters fit the page line. The 40th to 43rd are
             // "lost", and the message must quote exactly those.
             f.store = Replaced(f.store, "4Zeile 2\r\n", "3" + std::string(39, 'x') + "lost\r\n");
         },
         L::Error, "vx1_data.dat", ContentLine(0, 2), -1, "\"lost\" is lost"},
        {"spaces past the page line are fine",
         [](IssueFiles& f) {
             // The line is longer than the one in the case before, but what is cut off is blank,
             // so nothing must be reported.
             f.store =
                 Replaced(f.store, "4Zeile 2\r\n", "4Zeile 2" + std::string(50, ' ') + "\r\n");
         },
         L::Error, nullptr, 0, -1, nullptr},
        {"more than 499 content lines",
         [&edi](IssueFiles& f) {
             f.store = Replaced(f.store, edi, Article("vx1d_edi", "Artikel vx1d_edi", 512));
         },
         L::Error, "vx1_data.dat", ContentLine(0, 500), -1, "the reader keeps 499"},
        // The pictures.
        {"a GIF89a picture", [](IssueFiles& f) { f.intro[4] = '9'; }, L::Error, "vx1_mgfx.dat", 0,
         0, "the signature is \"GIF89a\""},
        {"no global colour map", [](IssueFiles& f) { f.menu = WithoutGlobalMap(f.menu); }, L::Error,
         "vx1_bgfx.dat", 0, 10, "no global colour map"},
        {"160 pixels wide",
         [](IssueFiles& f) {
             f.intro = EncodeGif87a(Fixture(3, [](GifFixture& g) {
                 g.width = 160;
                 // Width and pixel count change together: 160 * 200 is the number of pixels a
                 // picture of 200 rows needs at the new width.
                 g.pixels.resize(160 * 200);
             }));
         },
         L::Error, "vx1_mgfx.dat", 0, image + 5, "160 pixels wide"},
        {"interlaced",
         [](IssueFiles& f) {
             f.intro = EncodeGif87a(Fixture(3, [](GifFixture& g) { g.interlaced = true; }));
         },
         L::Error, "vx1_mgfx.dat", 0, image + 9, "interlaced"},
        {"a minimum code size other than the bits per pixel",
         [](IssueFiles& f) {
             f.intro = EncodeGif87a(Fixture(3, [](GifFixture& g) {
                 // GIF asks for a minimum code size of 2 even for pictures of 1 bit per pixel, so
                 // an ordinary two-colour picture is enough here. Its map has 2 * 3 = 6 bytes,
                 // which puts the code size byte at 13 + 6 + 10 = 29 and not behind a 768-byte
                 // map.
                 g.bitsPerPixel = 1;
                 g.palette = {0, 0, 0, 255, 255, 255};
                 for (std::uint8_t& p : g.pixels) {
                     // A map of two entries allows only the indices 0 and 1, so the pattern's
                     // other bits are dropped.
                     p &= 1;
                 }
             }));
         },
         L::Error, "vx1_mgfx.dat", 0, 13 + 6 + 10, "minimum code size of 2"},
        {"a second image", [&](IssueFiles& f) { f.menu = WithSecondImage(f.menu); }, L::Error,
         "vx1_bgfx.dat", 0, -2, "a second image"},
        {"no trailer", [](IssueFiles& f) { f.intro.pop_back(); }, L::Error, "vx1_mgfx.dat", 0, -2,
         "no trailer"},
        {"a trailer byte inside an extension",
         [](IssueFiles& f) { f.intro = WithCommentBeforeImage(f.intro, "a;b"); }, L::Error,
         "vx1_mgfx.dat", 0, image + 4, "a byte 3Bh inside an extension block"},
        {"an image introducer inside an extension",
         [](IssueFiles& f) { f.menu = WithCommentBeforeImage(f.menu, "x,y,z"); }, L::Error,
         "vx1_bgfx.dat", 0, image + 4, "a byte 2Ch inside an extension block"},
        {"a local map of another size than the global one",
         [](IssueFiles& f) { f.intro = WithTwoEntryLocalMap(f.intro); }, L::Error, "vx1_mgfx.dat",
         0, image + 9, "a local colour map of 2 entries; the reader reads it as 256"},
        {"a file shorter than its signature", [](IssueFiles& f) { f.intro = "GIF"; }, L::Error,
         "vx1_mgfx.dat", 0, 0, "the file has 3 bytes, not even a signature"},
        {"cut in the screen descriptor", [](IssueFiles& f) { f.intro.resize(11); }, L::Error,
         "vx1_mgfx.dat", 0, 11, "ends inside its screen descriptor"},
        {"cut in the colour map", [](IssueFiles& f) { f.intro.resize(400); }, L::Error,
         "vx1_mgfx.dat", 0, 400, "ends inside its colour map"},
        {"cut in the image descriptor", [&](IssueFiles& f) { f.intro.resize(image + 5); }, L::Error,
         "vx1_mgfx.dat", 0, image + 5, "ends inside an image descriptor"},
        {"cut before the raster", [&](IssueFiles& f) { f.intro.resize(image + 10); }, L::Error,
         "vx1_mgfx.dat", 0, image + 10, "ends before the image's data"},
        {"cut in the raster", [&](IssueFiles& f) { f.intro.resize(image + 200); }, L::Error,
         "vx1_mgfx.dat", 0, image + 200, "ends inside the image's data"},
        {"the menu uses an entry of the scheme", [](IssueFiles& f) { f.menu = OnePixel(2, 5, 0); },
         L::Warning, "vx1_bgfx.dat", 0, 13 + 15,
         "use palette entry 5, which the menu sets to a colour of its own and pulses; they show "
         "in (60,50,40)"},
        {"the intro uses entry 0 with a colour",
         [](IssueFiles& f) { f.intro = OnePixel(1, 0, 200); }, L::Warning, "vx1_mgfx.dat", 0, 13,
         "(the first at x 4, y 10) use palette entry 0"},
        {"the intro may use the scheme's entries",
         [](IssueFiles& f) { f.intro = OnePixel(1, 5, 0); }, L::Error, nullptr, 0, -1, nullptr},
        // The music module.
        {"a module of 64 KiB", [](IssueFiles& f) { f.module.resize(65536); }, L::Error,
         "vx1_mmsx.dat", 0, 65535, "64 KiB or larger"},
        {"a track number above 575",
         [&](IssueFiles& f) {
             // The count is raised along with the added record, so that the walk reaches it.
             // Without this the bytes would lie behind the end of the list.
             PutWord(f.module, mp.trackCount, Narrow<std::uint16_t>(mp.tracks + 1));
             // The new record starts with its number, low byte first: 600 is 58h, 02h. It begins
             // where the clean module ended, which is the expected place.
             f.module.insert(f.module.end(), {600 & 0xFF, 600 >> 8, 0xC0});
         },
         L::Error, "vx1_mmsx.dat", 0, Narrow<std::int64_t>(clean.module.size()),
         "track number 600 is 576 or above"},
        {"a pattern naming a track the module does not hold",
         [](IssueFiles& f) { PutWord(f.module, 1072 + 18 + 4, 7); }, L::Error, "vx1_mmsx.dat", 0,
         1072 + 18 + 4,
         "pattern 1 names track 7 for channel 2, which the module does not hold, played first "
         "at position 1"},
        {"a pattern number above the highest", [](IssueFiles& f) { f.module[934 + 2] = 2; },
         L::Error, "vx1_mmsx.dat", 0, 936,
         "position 2 plays pattern 2, above the highest pattern 1"},
        {"a song length above 128", [](IssueFiles& f) { f.module[932] = 129; }, L::Error,
         "vx1_mmsx.dat", 0, 932, "the song length 129 is above 128"},
        {"note 13",
         [&](IssueFiles& f) {
             // The note is in the high four bits of the item's third byte, so D0h makes it 13. The
             // low four bits are kept because one of them belongs to the instrument number, as the
             // next case shows.
             f.module[mp.bassRows + 2] =
                 Narrow<std::uint8_t>(0xD0 | (f.module[mp.bassRows + 2] & 0x0F));
         },
         L::Error, "vx1_mmsx.dat", 0, Narrow<std::int64_t>(mp.bassRows),
         "row 0: note 13 does not exist, played first at position 1 (pattern 1, channel 1)"},
        {"instrument 27",
         [&](IssueFiles& f) {
             // The instrument takes five bits across the item's second and third bytes. Read as a
             // word with the low byte first they are bits 4 to 8, mask 01F0h, and 27 << 4 is
             // 01B0h. The other bits are kept, so the note stays valid and just the instrument is
             // reported.
             PutWord(f.module, mp.bassRows + 1,
                     Narrow<std::uint16_t>(
                         ((f.module[mp.bassRows + 1] | f.module[mp.bassRows + 2] << 8) & ~0x01F0) |
                         (27 << 4)));
         },
         L::Error, "vx1_mmsx.dat", 0, Narrow<std::int64_t>(mp.bassRows),
         "row 0: instrument 27 does not exist"},
        {"a run byte 80h",
         [&](IssueFiles& f) {
             // Inserted before the first item, the byte stands for a run of no rows, so the old
             // item still falls on row 0. The later bytes move up by one, but the reported place
             // is that of the new byte itself.
             f.module.insert(f.module.begin() + Narrow<std::ptrdiff_t>(mp.bassRows), 0x80);
         },
         L::Error, "vx1_mmsx.dat", 0, Narrow<std::int64_t>(mp.bassRows),
         "row 0: a run of no rows (byte 80h)"},
        {"a short track list",
         [&](IssueFiles& f) {
             // The count promises one more record than the module holds. The walk runs out of
             // bytes where that record would start, at the module's size.
             PutWord(f.module, mp.trackCount, Narrow<std::uint16_t>(mp.tracks + 1));
         },
         L::Error, "vx1_mmsx.dat", 0, Narrow<std::int64_t>(clean.module.size()),
         "the track list ends after"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so the changes do not add up.
        IssueFiles files = clean;
        c.breakIt(files);
        const std::vector<IssueProblem> problems = Check(FreshTestDir("broken"), files);
        // This has to come before the comparisons below, since these cases have no file or text to
        // compare with.
        if (c.text == nullptr) {
            EXPECT_TRUE(problems.empty()) << Listing(problems);
            continue;
        }
        // An ASSERT leaves the whole test, not just this case, so the cases behind one with a
        // wrong count are not run. It also guards the front() below.
        ASSERT_EQ(problems.size(), 1u) << Listing(problems);
        const IssueProblem& p = problems.front();
        EXPECT_EQ(p.level, c.level);
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.line, c.line) << p.text;
        if (c.offset != -2) {
            EXPECT_EQ(p.offset, c.offset) << p.text;
        } else {
            EXPECT_GT(p.offset, 0) << p.text;
        }
        EXPECT_NE(p.text.find(c.text), std::string::npos) << p.text;
    }
}

TEST(IssueCheck, MissingFilesAreErrorsAndErrorsComeFirst) {
    const std::string dir = FreshTestDir("missing");
    IssueFiles files = CleanIssue();
    files.store = Replaced(files.store, "4Zeile 2\r\n", "9Zeile 2\r\n"); // a warning first
    // Called just to write the files; its result is from before the two are removed.
    Check(dir, files);
    std::filesystem::remove(dir + "/vx1_bgfx.dat");
    std::filesystem::remove(dir + "/vx1_mmsx.dat");
    // Contents are built again because Check keeps its own table to itself. The folder is then
    // checked a second time, now without the two files.
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    const std::vector<IssueProblem> problems = CheckIssue(dir, *contents);
    // Two errors for the removed files and the store's warning. The warning must come last,
    // although nothing is wrong with the order of the files themselves.
    ASSERT_EQ(problems.size(), 3u) << Listing(problems);
    EXPECT_EQ(problems[0].file, "vx1_bgfx.dat");
    EXPECT_NE(problems[0].text.find("Can't find pic"), std::string::npos);
    EXPECT_EQ(problems[1].file, "vx1_mmsx.dat");
    EXPECT_EQ(problems[2].level, ProblemLevel::Warning);
}

// Beside what the reader reads, the sources: contents.txt as the build reads it, the article
// sources as vornix pack reads them.
// A source the build refuses is placed at the line its parser names, or at the file as a whole.
TEST(IssueCheck, RefusedSourcesAreListedAtTheirLine) {
    // One source file written into an otherwise clean issue, and the exact line that must be
    // listed first. Further problems may follow, since only the front of the list is compared. A
    // column is given where the parser knows one: "section 3" has 9 characters, so the missing
    // title is placed at column 10.
    struct Refused {
        const char* file;
        std::string text;
        const char* listed;
    };
    const Refused cases[] = {
        {"music/vx1_mmsx.txt", "; a module\norder 0\ntitle open\n",
         "music/vx1_mmsx.txt:3: error: write the title as: title \"text\"; vornix module refuses "
         "it"},
        {"music/vx1_mmsx.txt", "order 0\n",
         "music/vx1_mmsx.txt:1: error: the module has no pattern; vornix module refuses it"},
        {"contents.txt", "# nothing but a comment\n",
         "contents.txt: error: the contents have no article; the reader and the build refuse the "
         "contents"},
        {"contents.txt", "section 2 eins\n\nsection 3\n",
         "contents.txt:3:10: error: the section has no title; the reader and the build refuse the "
         "contents"},
    };
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.listed);
        const std::string dir = FreshTestDir("refused");
        Check(dir, CleanIssue());
        // WriteFileBytes gets a path in this folder for the music cases, so the folder is made
        // first; for the contents cases it stays empty.
        std::filesystem::create_directories(dir + "/music");
        WriteFileBytes(dir + "/" + c.file, c.text);
        const std::vector<IssueProblem> problems = CheckIssue(dir, *contents);
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(FormatProblem(problems.front()), c.listed) << Listing(problems);
    }
}

TEST(IssueCheck, SourcesThatTheBuildWouldRefuseOrThatDoNotMatch) {
    const std::string dir = FreshTestDir("sources");
    Check(dir, CleanIssue());
    std::filesystem::create_directories(dir + "/articles");
    WriteFileBytes(dir + "/articles/01.txt",
                   "key: vx1d_edi\ntitle: t\ncaption: c\n\n1gut\nschlecht\n");
    WriteFileBytes(dir + "/contents.txt", "section 2 eins\narticle 1 vx1d_edi zwei\n");
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    std::vector<IssueProblem> problems = CheckIssue(dir, *contents);
    ASSERT_EQ(problems.size(), 2u) << Listing(problems);
    // rfind with position 0 can match only at the start, so comparing its result with 0 tests for
    // a beginning. The wording behind it is left open.
    EXPECT_EQ(
        FormatProblem(problems[0]).rfind("contents.txt:2:9: error: row 1 is outside 2..24", 0), 0u)
        << Listing(problems);
    EXPECT_EQ(FormatProblem(problems[1]).rfind("articles/01.txt:6: error: ", 0), 0u)
        << Listing(problems);

    // Sources that pack, but to another store.
    WriteFileBytes(dir + "/articles/01.txt", "key: vx1d_edi\ntitle: t\ncaption: c\n\n1gut\n");
    // The refused contents.txt must go too, or its error would still be listed beside the warning
    // tested here.
    std::filesystem::remove(dir + "/contents.txt");
    problems = CheckIssue(dir, *contents);
    ASSERT_EQ(problems.size(), 1u) << Listing(problems);
    EXPECT_EQ(problems[0].level, ProblemLevel::Warning);
    EXPECT_NE(problems[0].text.find("not what articles/ packs to"), std::string::npos);
}

// A flood of one kind of problem in one file is listed once, with its first places and a
// count of the rest; the summary still counts every problem.
TEST(IssueCheck, RandomBytesAsTheModuleListEachKindOnce) {
    const std::string dir = FreshTestDir("flood");
    IssueFiles files = CleanIssue();
    // The fixed seed makes the bytes the same on every run, as the output of std::mt19937 is laid
    // down by the standard.
    std::mt19937 random(12);
    // 20 KiB stays below the 64 KiB at which the size itself is an error, so the contents of the
    // module get checked.
    files.module.assign(20 * 1024, 0);
    for (std::uint8_t& b : files.module) {
        b = Wrap8(random());
    }
    const std::vector<IssueProblem> problems = Check(dir, files);
    EXPECT_LT(problems.size(), 20u) << Listing(problems);
    // The two counts differ on purpose: the list has fewer than 20 entries, while CountProblems
    // also adds up the problems folded into them.
    EXPECT_GT(CountProblems(problems, ProblemLevel::Error), 1000) << Listing(problems);
    int folded = 0;
    for (const IssueProblem& p : problems) {
        EXPECT_EQ(p.file, "vx1_mmsx.dat") << Listing(problems);
        if (p.alike > 0) {
            ++folded;
            EXPECT_GT(p.alike, FoldAbove) << p.text;
            EXPECT_NE(p.text.find(" more of this kind in the file: byte "), std::string::npos)
                << p.text;
        }
    }
    EXPECT_GT(folded, 0) << Listing(problems);
}

// Texts that differ only in their numbers count as one kind, separately for each file. The six of
// a.txt become one entry at the first place, naming three further places and "2 others" for the
// remaining 5 - 3. The FoldAbove ones of b.txt are just few enough to stay apart; the expected
// list spells out three, so it has to change along with FoldAbove.
TEST(IssueCheck, FoldsOnlyMoreThanAFewOfOneKindInOneFile) {
    auto make = [](const std::string& file, int line, const std::string& text) {
        return IssueProblem{ProblemLevel::Error, file, line, -1, text, {}, 0};
    };
    std::vector<IssueProblem> problems;
    for (int line = 1; line <= 6; ++line) {
        problems.push_back(make("a.txt", line, "colour " + std::to_string(line) + " is odd"));
    }
    for (int line = 1; line <= FoldAbove; ++line) {
        problems.push_back(make("b.txt", line, "colour " + std::to_string(line) + " is odd"));
    }
    problems.push_back(make("a.txt", 9, "another \"kind\""));
    FoldAlikeProblems(problems);
    std::vector<std::string> listed;
    for (const IssueProblem& p : problems) {
        listed.push_back(FormatProblem(p));
    }
    const std::vector<std::string> expected = {
        "a.txt:1: error: colour 1 is odd [5 more of this kind in the file: line 2, line 3, "
        "line 4 and 2 others]",
        "b.txt:1: error: colour 1 is odd",
        "b.txt:2: error: colour 2 is odd",
        "b.txt:3: error: colour 3 is odd",
        "a.txt:9: error: another \"kind\"",
    };
    EXPECT_EQ(listed, expected);
    // Five entries are left, but the count must still be that of the problems put in: 6 + 3 + 1 =
    // 10.
    EXPECT_EQ(CountProblems(problems, ProblemLevel::Error), 6 + FoldAbove + 1);
}

// Warnings are listed by file and place, whatever order the checks found them in.
TEST(IssueCheck, WarningsComeByFileAndPlace) {
    const std::string dir = FreshTestDir("order");
    IssueFiles files = CleanIssue();
    files.store = Replaced(files.store, "4Zeile 2\r\n", "9Zeile 2\r\n");
    files.store = Replaced(files.store, "3Zeile 7\r\n", "9Zeile 7\r\n");
    // The menu's own colours, checked in the menu's order, lie at scattered map bytes.
    GifFixture menu = CleanFixture(2);
    // The entries' map bytes are 13 + 39 = 52, 13 + 9 = 22 and 13 + 33 = 46, so listing them in
    // this order would break the rule tested below. Sorted, they come as 22, 46, 52.
    const std::uint8_t own[] = {13, 3, 11};
    for (std::size_t k = 0; k < std::size(own); ++k) {
        menu.pixels[320 * 10 + 4 + k] = own[k];
        menu.palette[own[k] * 3u] = 63;
    }
    files.menu = EncodeGif87a(menu);
    const std::vector<IssueProblem> problems = Check(dir, files);
    ASSERT_EQ(problems.size(), 5u) << Listing(problems);
    for (std::size_t i = 1; i < problems.size(); ++i) {
        const IssueProblem& a = problems[i - 1];
        const IssueProblem& b = problems[i];
        // Comparing line and offset together works because a store problem has a line and no
        // offset, and a picture problem an offset and no line. Within one file, one of the two is
        // always equal.
        EXPECT_TRUE(a.file < b.file ||
                    (a.file == b.file && a.line <= b.line && a.offset <= b.offset))
            << Listing(problems);
    }
}

// Runs the tool through the shell and returns its exit code, or -1 if it did not end by itself.
// Both output streams go to `outputPath`, which is overwritten on each run. The shell splits
// `args` at spaces, so a folder name passed in it must have none.
int RunTool(const std::string& args, const std::string& outputPath) {
    const std::string command =
        std::string(VORNIX_TOOL_PATH) + " " + args + " >" + outputPath + " 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status and not the exit code, so the code has to be taken out
    // with the macros of sys/wait.h.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CheckTool, ExitCodeSaysWhetherThereIsAnError) {
    const std::string dir = FreshTestDir("tool");
    IssueFiles files = CleanIssue();
    files.store = Replaced(files.store, "4Zeile 2\r\n", "9Zeile 2\r\n");
    Check(dir, files);
    // A warning alone leaves the exit code at 0. An error makes it 1, and a call without a folder
    // gives 2.
    EXPECT_EQ(RunTool("check " + dir, dir + "/log.txt"), 0) << ReadFileBytes(dir + "/log.txt");
    EXPECT_NE(
        ReadFileBytes(dir + "/log.txt")
            .find("vx1_data.dat:" + std::to_string(ContentLine(0, 2)) + ": warning: colour 9"),
        std::string::npos)
        << ReadFileBytes(dir + "/log.txt");

    files.intro.pop_back();
    Check(dir, files);
    EXPECT_EQ(RunTool("check " + dir, dir + "/log.txt"), 1);
    const std::string log = ReadFileBytes(dir + "/log.txt");
    // With the trailer removed, the problem is placed just behind the last byte, at the shortened
    // file's size.
    EXPECT_NE(log.find("vx1_mgfx.dat: byte " + std::to_string(files.intro.size()) + ": error: "),
              std::string::npos)
        << log;
    EXPECT_LT(log.find("error:"), log.find("warning:")) << log;
    EXPECT_NE(log.find("1 error(s), 1 warning(s)"), std::string::npos) << log;

    EXPECT_EQ(RunTool("check", dir + "/log.txt"), 2);
}

// check reads the store under the folder's own contents.txt, as the reader does, and says so.
TEST(CheckTool, UsesTheFoldersOwnContents) {
    const std::string dir = FreshTestDir("own-contents");
    Check(dir, CleanIssue());
    // The store fits the built-in contents, so an error can come only from this file. Its single
    // article has the key vx1d_neu, which the store does not hold. The 3 is its row; in the
    // message it is entry 1, the first of the table.
    WriteFileBytes(dir + "/contents.txt", "section 2 neu\narticle 3 vx1d_neu neu\n");
    EXPECT_EQ(RunTool("check " + dir, dir + "/log.txt"), 1);
    const std::string log = ReadFileBytes(dir + "/log.txt");
    EXPECT_NE(log.find("no article has the key \"vx1d_neu\" of contents entry 1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("contents: contents.txt\n"), std::string::npos) << log;
    EXPECT_NE(log.find("contents.txt: note: the contents differ from those built into the "
                       "reader; the reader shows these, read from the folder at its start "
                       "(configure the build with -DVORNIX_ISSUE_DIR="),
              std::string::npos)
        << log;
}

} // namespace
