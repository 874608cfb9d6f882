// The page's key translation: a key event of the browser (its physical key, KeyboardEvent.code,
// what it types, KeyboardEvent.key, and the modifiers) as the BIOS word the emulated keyboard
// gets, the words the window host gives for the same keys. A key that types a character takes
// it from `key` (so Shift and the layout apply: capitals, umlauts) paired with the scan code of
// the physical key. Plain data in and out, so it is tested natively.
#pragma once

#include "platform/pc.h"

#include <string_view>

struct PageKeyEvent {
    std::string_view code;
    std::string_view key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

// What a key press means for the emulated keyboard: a word, a break, or nothing.
struct WebKey {
    enum class Kind { None, Word, Break };
    Kind kind = Kind::None;
    KeyWord word = 0;
};

WebKey TranslateWebKey(const PageKeyEvent& event);
