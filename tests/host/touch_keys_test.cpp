// Gestures as keys: what a tap or a swipe presses, read against the view of the bundled menu.
#include "contents/contents_table.h"
#include "host/touch_keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The view of the menu of the compiled-in contents with entry `cursor` highlighted.
ReaderView MenuView(int cursor) {
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    ReaderView view;
    view.place = ReaderPlace::Menu;
    view.entryCount = contents->articleCount;
    // Articles are counted from 1 and entryRows from 0, so entry 4's row lands in entryRows[3],
    // and articles[0] is not read.
    for (int n = 1; n <= contents->articleCount; ++n) {
        view.entryRows[static_cast<std::size_t>(n - 1)] = contents->articles[n].row;
    }
    // A cursor of 0 matches no entry, as the entries start at 1; the table below uses it for a
    // menu whose highlight is not known.
    view.menuCursor = cursor;
    return view;
}

// The middle of the cell of a column and row (1-based) of the 8x8 console cells.
Gesture TapAt(int column, int row) {
    // TapAt(20, 5) gives x = 19 * 8 + 4 = 156 and y = 4 * 8 + 4 = 36, inside row 5's pixels 32 to
    // 39.
    return {GestureKind::Tap, (column - 1) * 8 + 4, (row - 1) * 8 + 4};
}

// Joins the codes in press order with single blanks, so one comparison checks both the keys and
// their order; an empty list gives "", which the table uses for a gesture that presses nothing.
std::string Codes(const std::vector<PageKey>& keys) {
    std::string text;
    for (const PageKey& k : keys) {
        text += (text.empty() ? "" : " ") + std::string(k.code);
    }
    return text;
}

TEST(TouchKeys, GesturesGiveTheKeysAKeyboardReaderWouldPress) {
    struct Case {
        const char* what;
        ReaderPlace place;
        int cursor;
        Gesture gesture;
        const char* keys;
    };
    // Expected routes in the menu are the short ones: from entry 2 to entry 14, End and one
    // ArrowUp replace twelve ArrowDown presses. With cursor 0 there is nothing to count from, so
    // the route starts at Home. In an article the halves meet between y 99 and y 100.
    const Case cases[] = {
        // The menu: rows 3-5 are entries 1-3, 8 is entry 4, 23 and 24 are 14 and 15.
        {"tap on the highlighted entry", ReaderPlace::Menu, 3, TapAt(20, 5), "Enter"},
        {"tap two entries down", ReaderPlace::Menu, 1, TapAt(16, 5), "ArrowDown ArrowDown Enter"},
        {"tap one entry up", ReaderPlace::Menu, 4, TapAt(30, 5), "ArrowUp Enter"},
        {"tap on the last entry", ReaderPlace::Menu, 1, TapAt(14, 24), "End Enter"},
        {"tap near the bottom", ReaderPlace::Menu, 2, TapAt(14, 23), "End ArrowUp Enter"},
        {"tap on the first entry from far down", ReaderPlace::Menu, 14, TapAt(13, 3), "Home Enter"},
        {"tap near the top from far down", ReaderPlace::Menu, 13, TapAt(13, 5),
         "Home ArrowDown ArrowDown Enter"},
        {"tap with no highlight known", ReaderPlace::Menu, 0, TapAt(13, 8),
         "Home ArrowDown ArrowDown ArrowDown Enter"},
        {"tap on a section heading", ReaderPlace::Menu, 1, TapAt(15, 7), ""},
        {"tap on an empty row", ReaderPlace::Menu, 1, TapAt(15, 25), ""},
        {"tap on the hidden page's place", ReaderPlace::Menu, 5, TapAt(3, 21), "Tab"},
        {"tap on the logo above it", ReaderPlace::Menu, 5, TapAt(3, 10), ""},
        {"swipe in the menu", ReaderPlace::Menu, 5, {GestureKind::SwipeUp, 150, 100}, ""},
        {"tap while the menu draws", ReaderPlace::MenuOpen, 0, TapAt(16, 5), ""},
        // An article.
        {"swipe up", ReaderPlace::Article, 0, {GestureKind::SwipeUp, 150, 20}, "PageDown"},
        {"swipe down", ReaderPlace::Article, 0, {GestureKind::SwipeDown, 150, 180}, "PageUp"},
        {"tap on the lower half", ReaderPlace::Article, 0, {GestureKind::Tap, 10, 100}, "PageDown"},
        {"tap on the upper half", ReaderPlace::Article, 0, {GestureKind::Tap, 300, 99}, "PageUp"},
        // The banner and the intro, and Back anywhere.
        {"tap at the start", ReaderPlace::Start, 0, {GestureKind::Tap, 160, 100}, "Space"},
        {"swipe at the start", ReaderPlace::Start, 0, {GestureKind::SwipeUp, 160, 100}, ""},
        {"back in an article", ReaderPlace::Article, 0, {GestureKind::Back, 0, 0}, "Escape"},
        {"back in the menu", ReaderPlace::Menu, 2, {GestureKind::Back, 0, 0}, "Escape"},
    };
    for (const Case& c : cases) {
        // MenuView sets the place to Menu, so the case's own place must be written after it to
        // agree with the one passed to GestureKeys.
        ReaderView view = MenuView(c.cursor);
        view.place = c.place;
        EXPECT_EQ(Codes(GestureKeys(c.place, view, c.gesture)), c.keys) << c.what;
    }
}

TEST(TouchKeys, SpaceTypesABlank) {
    const std::vector<PageKey> keys =
        GestureKeys(ReaderPlace::Start, ReaderView{}, {GestureKind::Tap, 0, 0});
    // Stops the test here when the count is wrong, since keys[0] on an empty vector is undefined.
    ASSERT_EQ(keys.size(), 1u);
    // The table above compares codes only; this checks the character that goes with the code
    // "Space".
    EXPECT_EQ(keys[0].key, " ");
}

} // namespace
