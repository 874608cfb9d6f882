// vornix preview: its screens against the reader's own, run whole (banner, intro, menu, pager)
// on the bundled issue with scripted keys.
//
// The reader's screen is taken when, after the last scripted key, it asks for the next one.
// On a page that is one key-loop cycle after the page was drawn: the pager has pulsed entry 5
// once and drawn its stars once. The page preview leaves the stars out by taking the frame
// before that cycle, so the two may differ only where the reader shows a star: a pixel of a
// star colour (11-13) where the preview shows background (0), on the star rows 29-178, one
// star a row. Everywhere else they agree index for index; the palettes agree except entry 5,
// which pulses. With --stars the preview is taken at the same moment as the reader's screen,
// so with the same seed the two agree index for index, stars included.
#include "vornix/preview_screens.h"

#include "contents/contents_table.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "screen/starfield.h"
#include "shell/shell.h"
#include "support/issue_fixture.h"
#include "support/test_host.h"
#include "vornix/folder_contents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const std::string IssueDir = std::string(VORNIX_SOURCE_DIR) + "/issue";

constexpr KeyWord Down = ExtendedKey(ScanDown);
constexpr KeyWord Enter = KeyEnter;
constexpr KeyWord Tab = KeyTab;
constexpr KeyWord Space = KeySpace;
constexpr KeyWord Escape = KeyEsc;
constexpr std::uint8_t PulsingEntry = 5;

// Runs the whole reader with the keys; returns its screen when it asks for a key after them.
struct ReaderScreen : RecordingHost {
    IndexedImage screen;
    bool taken = false;

    void KeyWanted(Pc& pc) override {
        if (keys.empty()) {
            screen = GraphicsScreenImage(pc);
            taken = true;
            EndProgram(pc, 0);
        }
        RecordingHost::KeyWanted(pc);
    }
};

IndexedImage ReaderScreenAfter(const std::vector<KeyWord>& keys, std::uint32_t seed) {
    ReaderScreen host;
    host.keys.assign(keys.begin(), keys.end());
    host.maxFrames = 100'000;
    auto pc = std::make_unique<Pc>(&host);
    pc->runtime.dataDir = IssueDir;
    pc->runtime.commandTail = "nosound";
    pc->runtime.timeOfDaySeed = seed;
    EXPECT_EQ(RunUntilEnd([&] { RunVornixSys(*pc); }), 0);
    EXPECT_TRUE(host.taken);
    return host.screen;
}

std::vector<KeyWord> KeysToPage(int entry, int page) {
    std::vector<KeyWord> keys;
    if (entry == 0) {
        keys.push_back(Tab);
    } else {
        keys.insert(keys.end(), Narrow<std::size_t>(entry - 1), Down);
        keys.push_back(Enter);
    }
    keys.insert(keys.end(), Narrow<std::size_t>(page - 1), Space);
    return keys;
}

void ExpectPalettesAgreeButThePulse(const IndexedImage& a, const IndexedImage& b) {
    for (int i = 0; i < 256; ++i) {
        if (i == PulsingEntry) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(a.palette[i * 3 + c], b.palette[i * 3 + c]) << "entry " << i;
        }
    }
}

std::unique_ptr<ContentsTable> Contents() {
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    return contents;
}

struct PageCase {
    int entry; // 0: the hidden page
    int page;  // 0: the last
    std::uint32_t seed;
};

TEST(Preview, APageIsTheReadersScreenForThatPageWithoutItsStars) {
    const auto contents = Contents();
    const std::vector<PageCase> cases = {
        {1, 1, 7},                       // the first page, drawn without a dissolve
        {1, 3, 8},                       // after two page turns
        {11, 0, 9},                      // the last page of a long article
        {0, 2, 10},                      // the hidden page, opened with Tab
        {contents->articleCount, 2, 11}, // the last entry
    };
    for (const PageCase& c : cases) {
        const std::string key =
            c.entry == 0 ? HiddenPageKey : contents->articles[c.entry].key.Str();
        PreviewOptions options;
        options.seed = c.seed;
        std::vector<IndexedImage> pages;
        int count = 0;
        std::string error;
        ASSERT_TRUE(PreviewPages(IssueDir, *contents, key, {1}, options, pages, count, error))
            << error;
        const int page = c.page == 0 ? count : c.page;
        SCOPED_TRACE(key + " page " + std::to_string(page) + " of " + std::to_string(count));
        ASSERT_TRUE(PreviewPages(IssueDir, *contents, key, {page}, options, pages, count, error))
            << error;
        const IndexedImage reader = ReaderScreenAfter(KeysToPage(c.entry, page), c.seed);
        ASSERT_EQ(pages.size(), 1u);
        const IndexedImage& preview = pages.front();
        ASSERT_EQ(preview.pixels.size(), reader.pixels.size());

        std::vector<int> starsOnRow(200, 0);
        int stars = 0;
        for (std::size_t i = 0; i < preview.pixels.size(); ++i) {
            if (preview.pixels[i] == reader.pixels[i]) {
                continue;
            }
            const int row = Narrow<int>(i / 320);
            ASSERT_TRUE(preview.pixels[i] == 0 && reader.pixels[i] >= 11 &&
                        reader.pixels[i] <= 13 && row >= StarFirstRow &&
                        row < StarFirstRow + StarCount &&
                        ++starsOnRow[Narrow<std::size_t>(row)] == 1)
                << "x " << i % 320 << " y " << row << ": preview " << int(preview.pixels[i])
                << ", reader " << int(reader.pixels[i]);
            ++stars;
        }
        EXPECT_GT(stars, 50) << "the reader's screen shows its stars";
        ExpectPalettesAgreeButThePulse(preview, reader);
    }
}

TEST(Preview, WithStarsThePageIsTheReadersScreenIndexForIndex) {
    const auto contents = Contents();
    PreviewOptions options;
    options.stars = true;
    options.seed = 1234;
    std::vector<IndexedImage> pages;
    int count = 0;
    std::string error;
    ASSERT_TRUE(PreviewPages(IssueDir, *contents, contents->articles[2].key.View(), {3}, options,
                             pages, count, error))
        << error;
    const IndexedImage reader = ReaderScreenAfter(KeysToPage(2, 3), options.seed);
    EXPECT_EQ(pages.front().pixels, reader.pixels);
}

// The reader opens the menu on entry 1 at the start and on entry n after reading entry n; it
// draws the entry the menu opens on in its own way (the opening entry's row is written shorter),
// so the preview of entry n is the menu as it opens there, not as it looks after moving there.
TEST(Preview, TheMenuIsTheReadersMenuAsItOpensOnThatEntry) {
    const auto contents = Contents();
    for (const int entry : {1, 7, contents->articleCount - 1}) {
        SCOPED_TRACE(entry);
        IndexedImage preview;
        std::string error;
        ASSERT_TRUE(PreviewMenu(IssueDir, *contents, entry, preview, error)) << error;
        std::vector<KeyWord> keys;
        if (entry > 1) {
            keys = KeysToPage(entry, 1);
            keys.push_back(Escape);
        }
        const IndexedImage reader = ReaderScreenAfter(keys, 1);
        EXPECT_EQ(preview.pixels, reader.pixels);
        ExpectPalettesAgreeButThePulse(preview, reader);
    }
    IndexedImage image;
    std::string error;
    EXPECT_FALSE(PreviewMenu(IssueDir, *contents, 0, image, error));
    EXPECT_FALSE(PreviewMenu(IssueDir, *contents, contents->articleCount + 1, image, error));
}

TEST(Preview, TheSheetHoldsEveryPageOfEveryArticleInContentsOrder) {
    const std::string dir = FreshTestDir("sheet");
    WriteTestIssue(dir, 40); // three pages an article: tops 0, 16, 24
    const auto contents = Contents();
    auto sheet = std::make_unique<ContactSheet>();
    std::string error;
    ASSERT_TRUE(PreviewSheet(dir, *contents, *sheet, error)) << error;
    ASSERT_TRUE(sheet->indexed) << "every page shares the palette";
    const int rows = contents->articleCount + 1;
    int x = 0;
    int y = 0;
    SheetTilePlace(rows - 1, 2, x, y);
    EXPECT_EQ(sheet->width, x + 320 + SheetMargin);
    EXPECT_EQ(sheet->height, y + SheetLabelHeight + 200 + SheetMargin);

    // Each tile is the page preview.
    const std::vector<std::pair<int, int>> tiles = {{0, 0}, {4, 1}, {rows - 1, 2}};
    for (const auto& [row, page] : tiles) {
        SCOPED_TRACE(std::to_string(row) + "/" + std::to_string(page));
        const std::string key =
            row == rows - 1 ? HiddenPageKey : contents->articles[row + 1].key.Str();
        std::vector<IndexedImage> pages;
        int count = 0;
        ASSERT_TRUE(
            PreviewPages(dir, *contents, key, {page + 1}, PreviewOptions{}, pages, count, error));
        EXPECT_EQ(count, 3);
        SheetTilePlace(row, page, x, y);
        y += SheetLabelHeight;
        for (int py = 0; py < 200; ++py) {
            const auto* tile = &sheet->index[Narrow<std::size_t>(y + py) * sheet->width + x];
            ASSERT_TRUE(std::equal(tile, tile + 320, &pages.front().pixels[py * 320u])) << py;
        }
    }
}

int RunTool(const std::string& args, const std::string& log) {
    const std::string command = std::string(VORNIX_TOOL_PATH) + " " + args + " >" + log + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PreviewTool, WritesTheScreensAsIndexedPngs) {
    const std::string dir = FreshTestDir("tool");
    WriteTestIssue(dir, 40);
    const auto contents = Contents();
    const std::string log = dir + "/log.txt";

    ASSERT_EQ(RunTool("preview page " + dir + " vx1d_tun 2 " + dir + "/page.png", log), 0)
        << ReadFileBytes(log);
    IndexedImage written;
    ASSERT_TRUE(ReadIndexedPng(dir + "/page.png", written));
    std::vector<IndexedImage> pages;
    int count = 0;
    std::string error;
    ASSERT_TRUE(
        PreviewPages(dir, *contents, "vx1d_tun", {2}, PreviewOptions{}, pages, count, error));
    EXPECT_EQ(written.pixels, pages.front().pixels);
    EXPECT_EQ(written.palette, pages.front().palette);

    ASSERT_EQ(RunTool("preview menu " + dir + " vx1d_hlp " + dir + "/menu.png", log), 0)
        << ReadFileBytes(log);
    ASSERT_TRUE(ReadIndexedPng(dir + "/menu.png", written));
    IndexedImage menu;
    ASSERT_TRUE(PreviewMenu(dir, *contents, 3, menu, error));
    EXPECT_EQ(written.pixels, menu.pixels);

    ASSERT_EQ(RunTool("preview sheet " + dir + " " + dir + "/sheet.png", log), 0)
        << ReadFileBytes(log);
    EXPECT_TRUE(ReadIndexedPng(dir + "/sheet.png", written));

    EXPECT_EQ(RunTool("preview page " + dir + " vx1d_tun 4 " + dir + "/x.png", log), 1);
    EXPECT_NE(ReadFileBytes(log).find("has 3 page(s), not 4"), std::string::npos)
        << ReadFileBytes(log);
    EXPECT_EQ(RunTool("preview page " + dir + " vx1d_zzz 1 " + dir + "/x.png", log), 1);
    EXPECT_NE(ReadFileBytes(log).find("text <vx1d_zzz> not found"), std::string::npos)
        << ReadFileBytes(log);
    EXPECT_EQ(RunTool("preview menu " + dir + " 1", log), 2);
}

// The folder's own contents.txt is the menu the tool shows, so a copy of an issue can be
// edited and seen before the reader is rebuilt with it; a broken one is refused with its line.
TEST(PreviewTool, TheMenuIsTheFoldersOwnContents) {
    const std::string dir = FreshTestDir("own-contents");
    WriteTestIssue(dir, 16);
    const std::string own =
        "section 2 neues\narticle 3 vx1d_edi erster\narticle 5 vx1d_tun zweiter\n";
    WriteFileBytes(dir + "/contents.txt", own);
    const std::string log = dir + "/log.txt";
    ASSERT_EQ(RunTool("preview menu " + dir + " 2 " + dir + "/menu.png", log), 0)
        << ReadFileBytes(log);
    IndexedImage written;
    ASSERT_TRUE(ReadIndexedPng(dir + "/menu.png", written));

    std::vector<ContentsLine> lines;
    std::string error;
    ASSERT_TRUE(ParseContents(own, lines, error)) << error;
    auto contents = std::make_unique<ContentsTable>();
    ContentsTableFromLines(lines, *contents);
    IndexedImage expected, builtIn;
    ASSERT_TRUE(PreviewMenu(dir, *contents, 2, expected, error)) << error;
    ASSERT_TRUE(PreviewMenu(dir, *Contents(), 2, builtIn, error)) << error;
    EXPECT_EQ(written.pixels, expected.pixels);
    EXPECT_NE(written.pixels, builtIn.pixels);
    EXPECT_EQ(RunTool("preview menu " + dir + " 3 " + dir + "/menu.png", log), 1)
        << "the folder's contents have two entries";

    WriteFileBytes(dir + "/contents.txt", "section 2 neues\narticle 1 vx1d_edi erster\n");
    EXPECT_EQ(RunTool("preview menu " + dir + " 1 " + dir + "/menu.png", log), 1);
    EXPECT_NE(ReadFileBytes(log).find("contents.txt: line 2, column 9: row 1 is outside 2..24"),
              std::string::npos)
        << ReadFileBytes(log);
}

// The table made from the lines is the one the reader builds from the same file.
TEST(FolderContents, TheBundledContentsGiveTheTableBuiltIn) {
    auto fromFolder = std::make_unique<ContentsTable>();
    std::string error;
    ASSERT_EQ(LoadFolderContents(std::string(VORNIX_SOURCE_DIR) + "/issue", *fromFolder, error),
              ContentsOrigin::Folder)
        << error;
    const auto builtIn = Contents();
    ASSERT_EQ(fromFolder->articleCount, builtIn->articleCount);
    ASSERT_EQ(fromFolder->sectionCount, builtIn->sectionCount);
    for (int n = 1; n <= builtIn->articleCount; ++n) {
        EXPECT_EQ(fromFolder->articles[n].key, builtIn->articles[n].key.View());
        EXPECT_EQ(fromFolder->articles[n].title, builtIn->articles[n].title.View());
        EXPECT_EQ(fromFolder->articles[n].row, builtIn->articles[n].row);
    }
    for (int n = 1; n <= builtIn->sectionCount; ++n) {
        EXPECT_EQ(fromFolder->sections[n].title, builtIn->sections[n].title.View());
        EXPECT_EQ(fromFolder->sections[n].row, builtIn->sections[n].row);
    }
    EXPECT_EQ(LoadFolderContents(FreshTestDir("none"), *fromFolder, error),
              ContentsOrigin::BuiltIn);
}

} // namespace
