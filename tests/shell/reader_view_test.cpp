// The reader view followed through a whole reading of the program: where the program asks for
// a key, the view says what the reader sees.
#include "contents/contents_table.h"
#include "platform/keys.h"
#include "shell/reader_view.h"
#include "shell/shell.h"
#include "support/issue_fixture.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Offers its keys as the recording host does and notes the view at each offer.
struct ViewHost : RecordingHost {
    ReaderView view;
    std::vector<std::pair<ReaderPlace, int>> seen; // place and highlighted entry at each offer

    void ConsoleWritten(Pc& pc, std::string_view bytes) override {
        NoteConsoleWrite(view, pc, bytes);
    }
    void KeyWanted(Pc& pc) override {
        if (!keys.empty()) {
            seen.emplace_back(CurrentPlace(view, pc), view.menuCursor);
        }
        RecordingHost::KeyWanted(pc);
    }
};

TEST(ReaderView, FollowsTheMenuHighlightAndTheArticlesOfAReading) {
    const std::string dir = FreshTestDir("issue");
    WriteTestIssue(dir);
    ViewHost host;
    auto pc = std::make_unique<Pc>(&host);
    pc->runtime.dataDir = dir;
    pc->runtime.commandTail = "nosound";
    const KeyWord down = ExtendedKey(ScanDown);
    const KeyWord pageDown = ExtendedKey(ScanPageDown);
    const KeyWord end = ExtendedKey(ScanEnd);
    host.keys = {down, down, KeyEnter, pageDown, KeyEsc, KeyTab, KeyEsc, end, KeyEnter, KeyEsc};
    ASSERT_EQ(RunUntilEnd([&] { RunVornixSys(*pc); }), 0);

    const std::vector<std::pair<ReaderPlace, int>> expected = {
        {ReaderPlace::Menu, 1},    {ReaderPlace::Menu, 2},    {ReaderPlace::Menu, 3},
        {ReaderPlace::Article, 0}, {ReaderPlace::Article, 0}, // editorial, page 2
        {ReaderPlace::Menu, 3},                               // back on the entry read
        {ReaderPlace::Article, 0},                            // the hidden page
        {ReaderPlace::Menu, 1},    {ReaderPlace::Menu, 15},   {ReaderPlace::Article, 0},
    };
    EXPECT_EQ(host.seen, expected);
    EXPECT_EQ(CurrentPlace(host.view, *pc), ReaderPlace::Start); // the text screen at the end

    // The entries' rows are those the menu drew from its contents table.
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    ASSERT_EQ(host.view.entryCount, contents->articleCount);
    for (int n = 1; n <= contents->articleCount; ++n) {
        EXPECT_EQ(EntryOnRow(host.view, contents->articles[n].row), n);
    }
    EXPECT_EQ(EntryOnRow(host.view, contents->sections[1].row), 0);
}

} // namespace
