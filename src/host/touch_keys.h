// Touch gestures as the keys a keyboard reader would press, named as the page's keyboard events
// name them (KeyboardEvent.code), so that they reach the program through the page's one key
// translation. What a tap means depends on what the reader shows (ReaderView):
//   - the menu: a tap on an entry moves the highlight there with the fewest arrow, Home or End
//     presses and opens it with Enter; a tap on the hidden page's place (below the magazine's
//     logo, left of the entries) is Tab;
//   - an article: a swipe up or a tap on the lower half turns the page forward (Page Down), a
//     swipe down or a tap on the upper half back (Page Up);
//   - the banner and the intro: a tap is a key press (Space), as any key would be;
//   - anywhere, the back gesture is Escape.
#pragma once

#include "shell/reader_view.h"

#include <string_view>
#include <vector>

enum class GestureKind : int { Tap = 0, SwipeUp = 1, SwipeDown = 2, Back = 3 };

struct Gesture {
    GestureKind kind = GestureKind::Tap;
    // Where the gesture began, in pixels of the 320x200 screen (the text screen scaled to it).
    int x = 0;
    int y = 0;
};

// The hidden page's place on the menu: columns 1-12 (left of the entries), rows 18-25 (the
// lower part, where the magazine's number stands under its logo), in 8x8 cells.
constexpr int HiddenPlaceLastColumn = 12;
constexpr int HiddenPlaceFirstRow = 18;

// A key as the page's keyboard events give it: the physical key and what it types.
struct PageKey {
    std::string_view code;
    std::string_view key;
    bool operator==(const PageKey&) const = default;
};

std::vector<PageKey> GestureKeys(ReaderPlace place, const ReaderView& view, const Gesture& gesture);
