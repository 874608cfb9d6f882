/*
 * Turns one touch gesture into the list of key presses that has the same effect in the program.
 * GestureKeys takes the back gesture first, then decides by the place shown; a menu tap goes on to
 * MenuTap, which finds the cell hit, and to OpenEntryKeys, which picks the shortest route. Nothing
 * is kept between calls, and an empty list means the gesture does nothing there.
 */
#include "host/touch_keys.h"

#include "platform/pc.h"

namespace {

constexpr PageKey Down{"ArrowDown", "ArrowDown"};
constexpr PageKey Up{"ArrowUp", "ArrowUp"};
constexpr PageKey Home{"Home", "Home"};
constexpr PageKey End{"End", "End"};
constexpr PageKey Enter{"Enter", "Enter"};
constexpr PageKey Tab{"Tab", "Tab"};
constexpr PageKey Escape{"Escape", "Escape"};
constexpr PageKey Space{"Space", " "};
constexpr PageKey PageDown{"PageDown", "PageDown"};
constexpr PageKey PageUp{"PageUp", "PageUp"};

constexpr int CellPixels = 8; // the console's character cell on the graphics screen

// The keys that move the highlight from entry `from` to `to` of `count` and open it: straight
// there with the arrows, or from the top (Home) or the bottom (End), whichever is shortest.
std::vector<PageKey> OpenEntryKeys(int from, int to, int count) {
    const int straight = to > from ? to - from : from - to;
    // Both counts include the Home or End press itself. From 2 to 9 of 10, straight is 7, fromTop
    // 9 and fromBottom 2, so End, Up, Enter.
    const int fromTop = 1 + (to - 1);
    const int fromBottom = 1 + (count - to);
    std::vector<PageKey> keys;
    // A `from` below 1 gives no start to count from, so Home or End is used; `from` equal to `to`
    // leaves just Enter.
    if (from >= 1 && straight <= fromTop && straight <= fromBottom) {
        keys.assign(static_cast<std::size_t>(straight), to > from ? Down : Up);
    } else if (fromTop <= fromBottom) {
        keys.push_back(Home);
        keys.insert(keys.end(), static_cast<std::size_t>(to - 1), Down);
    } else {
        keys.push_back(End);
        keys.insert(keys.end(), static_cast<std::size_t>(count - to), Up);
    }
    keys.push_back(Enter);
    return keys;
}

std::vector<PageKey> MenuTap(const ReaderView& view, const Gesture& gesture) {
    // Cells count from 1: x 95 is column 12, x 96 column 13.
    const int column = gesture.x / CellPixels + 1;
    const int row = gesture.y / CellPixels + 1;
    if (column <= HiddenPlaceLastColumn) {
        if (row >= HiddenPlaceFirstRow) {
            return {Tab};
        }
        return {};
    }
    const int entry = EntryOnRow(view, row);
    // OpenEntryKeys needs an entry of at least 1, as `to - 1` becomes an unsigned count.
    if (entry == 0) {
        return {};
    }
    return OpenEntryKeys(view.menuCursor, entry, view.entryCount);
}

} // namespace

std::vector<PageKey> GestureKeys(ReaderPlace place, const ReaderView& view,
                                 const Gesture& gesture) {
    if (gesture.kind == GestureKind::Back) {
        return {Escape};
    }
    switch (place) {
    case ReaderPlace::Start:
        if (gesture.kind == GestureKind::Tap) {
            return {Space};
        }
        return {};
    case ReaderPlace::MenuOpen:
        return {};
    case ReaderPlace::Menu:
        if (gesture.kind == GestureKind::Tap) {
            return MenuTap(view, gesture);
        }
        return {};
    case ReaderPlace::Article:
        if (gesture.kind == GestureKind::SwipeUp ||
            (gesture.kind == GestureKind::Tap && gesture.y >= GraphicsHeight / 2)) {
            return {PageDown};
        }
        return {PageUp};
    }
    return {};
}
