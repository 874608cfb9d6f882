#include "host/web_keys.h"

#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <optional>

namespace {

// The DOM's physical key names (KeyboardEvent.code) of the keys that type a character, and
// their scan codes (set 1).
struct CodeScan {
    std::string_view code;
    std::uint8_t scan;
};
constexpr CodeScan CharacterKeys[] = {
    {"Digit1", TypingKeyScan('1')},
    {"Digit2", TypingKeyScan('2')},
    {"Digit3", TypingKeyScan('3')},
    {"Digit4", TypingKeyScan('4')},
    {"Digit5", TypingKeyScan('5')},
    {"Digit6", TypingKeyScan('6')},
    {"Digit7", TypingKeyScan('7')},
    {"Digit8", TypingKeyScan('8')},
    {"Digit9", TypingKeyScan('9')},
    {"Digit0", TypingKeyScan('0')},
    {"Minus", TypingKeyScan('-')},
    {"Equal", TypingKeyScan('=')},
    {"KeyQ", TypingKeyScan('q')},
    {"KeyW", TypingKeyScan('w')},
    {"KeyE", TypingKeyScan('e')},
    {"KeyR", TypingKeyScan('r')},
    {"KeyT", TypingKeyScan('t')},
    {"KeyY", TypingKeyScan('y')},
    {"KeyU", TypingKeyScan('u')},
    {"KeyI", TypingKeyScan('i')},
    {"KeyO", TypingKeyScan('o')},
    {"KeyP", TypingKeyScan('p')},
    {"BracketLeft", TypingKeyScan('[')},
    {"BracketRight", TypingKeyScan(']')},
    {"KeyA", TypingKeyScan('a')},
    {"KeyS", TypingKeyScan('s')},
    {"KeyD", TypingKeyScan('d')},
    {"KeyF", TypingKeyScan('f')},
    {"KeyG", TypingKeyScan('g')},
    {"KeyH", TypingKeyScan('h')},
    {"KeyJ", TypingKeyScan('j')},
    {"KeyK", TypingKeyScan('k')},
    {"KeyL", TypingKeyScan('l')},
    {"Semicolon", TypingKeyScan(';')},
    {"Quote", TypingKeyScan('\'')},
    {"Backquote", TypingKeyScan('`')},
    {"Backslash", TypingKeyScan('\\')},
    {"KeyZ", TypingKeyScan('z')},
    {"KeyX", TypingKeyScan('x')},
    {"KeyC", TypingKeyScan('c')},
    {"KeyV", TypingKeyScan('v')},
    {"KeyB", TypingKeyScan('b')},
    {"KeyN", TypingKeyScan('n')},
    {"KeyM", TypingKeyScan('m')},
    {"Comma", TypingKeyScan(',')},
    {"Period", TypingKeyScan('.')},
    {"Slash", TypingKeyScan('/')},
    {"NumpadMultiply", ScanKeypadMultiply},
    {"Space", ScanSpace},
    {"NumpadSubtract", ScanKeypadMinus},
    {"NumpadAdd", ScanKeypadPlus},
    {"NumpadDivide", ScanKeypadDivide},
    {"IntlBackslash", Scan102ndKey},
};

// The keypad's digit keys: characters with Num Lock on (the event's key is the digit), the
// cursor keys without.
struct KeypadKey {
    std::string_view code;
    std::uint8_t scan;
    bool movesCursor; // without Num Lock it is the cursor key of the same scan code
};
constexpr KeypadKey KeypadKeys[] = {
    {"Numpad7", ScanHome, true},         {"Numpad8", ScanUp, true},
    {"Numpad9", ScanPageUp, true},       {"Numpad4", ScanLeft, true},
    {"Numpad5", ScanKeypad5, false},     {"Numpad6", ScanRight, true},
    {"Numpad1", ScanEnd, true},          {"Numpad2", ScanDown, true},
    {"Numpad3", ScanPageDown, true},     {"Numpad0", ScanInsert, true},
    {"NumpadDecimal", ScanDelete, true},
};

// Keys without a character: character 0 and the scan code; with Ctrl some have their own
// scan code (0: the same as without).
struct ExtendedKeyRow {
    std::string_view code;
    std::uint8_t plain;
    std::uint8_t withCtrl;
};
constexpr ExtendedKeyRow ExtendedKeys[] = {
    {"ArrowUp", ScanUp, 0},
    {"ArrowDown", ScanDown, 0},
    {"ArrowLeft", ScanLeft, ScanCtrlLeft},
    {"ArrowRight", ScanRight, ScanCtrlRight},
    {"Home", ScanHome, ScanCtrlHome},
    {"End", ScanEnd, ScanCtrlEnd},
    {"PageUp", ScanPageUp, ScanCtrlPageUp},
    {"PageDown", ScanPageDown, ScanCtrlPageDown},
    {"Insert", ScanInsert, 0},
    {"Delete", ScanDelete, 0},
};

constexpr std::string_view FunctionKeys[] = {"F1", "F2", "F3", "F4", "F5",
                                             "F6", "F7", "F8", "F9", "F10"};

// The single character the event's key types, if it types exactly one.
std::optional<char32_t> TypedCharacter(std::string_view key) {
    std::size_t pos = 0;
    char32_t c = 0;
    if (DecodeUtf8Character(key, pos, c) && pos == key.size()) {
        return c;
    }
    return std::nullopt;
}

} // namespace

WebKey TranslateWebKey(const PageKeyEvent& e) {
    const std::string_view code = e.code;
    const std::string_view key = e.key;
    // AltGr types characters: the browser reports it as Ctrl and Alt together.
    const bool altGr = e.ctrl && e.alt;
    const bool ctrl = e.ctrl && !altGr;
    const bool alt = e.alt && !altGr;
    const bool shift = e.shift;
    const auto word = [](KeyWord w) { return WebKey{WebKey::Kind::Word, w}; };
    const auto extended = [](std::uint8_t scan) {
        return WebKey{WebKey::Kind::Word, ExtendedKey(scan)};
    };
    const auto typed = [&](std::uint8_t scan) {
        const std::optional<char32_t> c = TypedCharacter(key);
        const int cp437 = c ? UnicodeToCp437(*c) : 0;
        if (cp437 <= 0) {
            return WebKey{}; // no such character in code page 437 (or a dead key)
        }
        return WebKey{WebKey::Kind::Word, MakeKeyWord(Narrow<std::uint8_t>(cp437), scan)};
    };

    if (code == "Pause" && e.ctrl) {
        return WebKey{WebKey::Kind::Break, 0};
    }
    if (code == "Enter" || code == "NumpadEnter") {
        return word(ctrl ? KeyCtrlEnter : KeyEnter);
    }
    if (code == "Escape") {
        return word(KeyEsc);
    }
    if (code == "Tab") {
        return word(shift ? KeyShiftTab : KeyTab);
    }
    if (code == "Backspace") {
        return word(ctrl ? KeyCtrlBackspace : KeyBackspace);
    }
    for (std::size_t n = 0; n < std::size(FunctionKeys); ++n) {
        if (code == FunctionKeys[n]) {
            return word(FunctionKeyWord(Narrow<int>(n), shift, ctrl, alt));
        }
    }
    for (const ExtendedKeyRow& ext : ExtendedKeys) {
        if (ext.code == code) {
            return extended(ctrl && ext.withCtrl != 0 ? ext.withCtrl : ext.plain);
        }
    }
    for (const KeypadKey& pad : KeypadKeys) {
        if (pad.code == code) {
            if (TypedCharacter(key)) {
                return typed(pad.scan);
            }
            return pad.movesCursor ? extended(pad.scan) : WebKey{};
        }
    }
    std::uint8_t scan = 0;
    for (const CodeScan& k : CharacterKeys) {
        if (k.code == code) {
            scan = k.scan;
        }
    }
    if (scan == 0) {
        return WebKey{}; // modifiers and keys the PC keyboard does not have
    }
    const bool letterKey = code.size() == 4 && code.substr(0, 3) == "Key";
    if (ctrl) {
        // Ctrl with a letter: the control codes 1-26 (the letter of the layout when it
        // types one, else the key's own).
        const std::optional<char32_t> c = TypedCharacter(key);
        char32_t letter = 0;
        if (c && *c >= U'a' && *c <= U'z') {
            letter = *c;
        } else if (c && *c >= U'A' && *c <= U'Z') {
            letter = *c - U'A' + U'a';
        } else if (letterKey) {
            letter = static_cast<char32_t>(code[3] - 'A' + 'a');
        }
        if (letter != 0) {
            return word(MakeKeyWord(Narrow<std::uint8_t>(letter - U'a' + 1), scan));
        }
        return WebKey{};
    }
    if (alt) {
        if (letterKey) {
            return extended(scan);
        }
        if (code.size() == 6 && code.substr(0, 5) == "Digit") {
            const int digit = code[5] == '0' ? 9 : code[5] - '1';
            return extended(Narrow<std::uint8_t>(ScanAltDigit1 + digit));
        }
        return WebKey{};
    }
    return typed(scan);
}
