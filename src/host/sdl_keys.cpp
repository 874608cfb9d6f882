/*
 * Turns a physical key press from SDL into a word for the emulated keyboard, or into a scan code
 * that still waits for its character. TranslateKey tries the fixed keys first, then the function,
 * cursor and keypad keys, and last the character keys in their table. A Text result carries just
 * the scan code; the text that SDL delivers for the press goes through DecodeUtf8, and
 * TypedKeyWord joins each character with that scan code. The tables are constant and no state is
 * kept between calls.
 */
#include "host/sdl_keys.h"

#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <string_view>

namespace {

// Lookups go from sdl to pc, so an sdl code may stand in the table once while two keys share a pc
// code: BACKSLASH and NONUSHASH both give the scan code of '\\'.
struct ScanPair {
    SDL_Scancode sdl;
    std::uint8_t pc;
};

// Keys that type a character: the character comes from the text input event that follows.
constexpr ScanPair CharacterKeys[] = {
    {SDL_SCANCODE_1, TypingKeyScan('1')},           {SDL_SCANCODE_2, TypingKeyScan('2')},
    {SDL_SCANCODE_3, TypingKeyScan('3')},           {SDL_SCANCODE_4, TypingKeyScan('4')},
    {SDL_SCANCODE_5, TypingKeyScan('5')},           {SDL_SCANCODE_6, TypingKeyScan('6')},
    {SDL_SCANCODE_7, TypingKeyScan('7')},           {SDL_SCANCODE_8, TypingKeyScan('8')},
    {SDL_SCANCODE_9, TypingKeyScan('9')},           {SDL_SCANCODE_0, TypingKeyScan('0')},
    {SDL_SCANCODE_MINUS, TypingKeyScan('-')},       {SDL_SCANCODE_EQUALS, TypingKeyScan('=')},
    {SDL_SCANCODE_Q, TypingKeyScan('q')},           {SDL_SCANCODE_W, TypingKeyScan('w')},
    {SDL_SCANCODE_E, TypingKeyScan('e')},           {SDL_SCANCODE_R, TypingKeyScan('r')},
    {SDL_SCANCODE_T, TypingKeyScan('t')},           {SDL_SCANCODE_Y, TypingKeyScan('y')},
    {SDL_SCANCODE_U, TypingKeyScan('u')},           {SDL_SCANCODE_I, TypingKeyScan('i')},
    {SDL_SCANCODE_O, TypingKeyScan('o')},           {SDL_SCANCODE_P, TypingKeyScan('p')},
    {SDL_SCANCODE_LEFTBRACKET, TypingKeyScan('[')}, {SDL_SCANCODE_RIGHTBRACKET, TypingKeyScan(']')},
    {SDL_SCANCODE_A, TypingKeyScan('a')},           {SDL_SCANCODE_S, TypingKeyScan('s')},
    {SDL_SCANCODE_D, TypingKeyScan('d')},           {SDL_SCANCODE_F, TypingKeyScan('f')},
    {SDL_SCANCODE_G, TypingKeyScan('g')},           {SDL_SCANCODE_H, TypingKeyScan('h')},
    {SDL_SCANCODE_J, TypingKeyScan('j')},           {SDL_SCANCODE_K, TypingKeyScan('k')},
    {SDL_SCANCODE_L, TypingKeyScan('l')},           {SDL_SCANCODE_SEMICOLON, TypingKeyScan(';')},
    {SDL_SCANCODE_APOSTROPHE, TypingKeyScan('\'')}, {SDL_SCANCODE_GRAVE, TypingKeyScan('`')},
    {SDL_SCANCODE_BACKSLASH, TypingKeyScan('\\')},  {SDL_SCANCODE_NONUSHASH, TypingKeyScan('\\')},
    {SDL_SCANCODE_Z, TypingKeyScan('z')},           {SDL_SCANCODE_X, TypingKeyScan('x')},
    {SDL_SCANCODE_C, TypingKeyScan('c')},           {SDL_SCANCODE_V, TypingKeyScan('v')},
    {SDL_SCANCODE_B, TypingKeyScan('b')},           {SDL_SCANCODE_N, TypingKeyScan('n')},
    {SDL_SCANCODE_M, TypingKeyScan('m')},           {SDL_SCANCODE_COMMA, TypingKeyScan(',')},
    {SDL_SCANCODE_PERIOD, TypingKeyScan('.')},      {SDL_SCANCODE_SLASH, TypingKeyScan('/')},
    {SDL_SCANCODE_KP_MULTIPLY, ScanKeypadMultiply}, {SDL_SCANCODE_SPACE, ScanSpace},
    {SDL_SCANCODE_KP_MINUS, ScanKeypadMinus},       {SDL_SCANCODE_KP_PLUS, ScanKeypadPlus},
    {SDL_SCANCODE_KP_DIVIDE, ScanKeypadDivide},     {SDL_SCANCODE_NONUSBACKSLASH, Scan102ndKey},
};

// The keypad's digit keys: characters with Num Lock on, the cursor keys without.
struct KeypadKey {
    SDL_Scancode sdl;
    std::uint8_t pc;
    bool movesCursor; // without Num Lock it is the cursor key of the same scan code
};
constexpr KeypadKey KeypadKeys[] = {
    {SDL_SCANCODE_KP_7, ScanHome, true},        {SDL_SCANCODE_KP_8, ScanUp, true},
    {SDL_SCANCODE_KP_9, ScanPageUp, true},      {SDL_SCANCODE_KP_4, ScanLeft, true},
    {SDL_SCANCODE_KP_5, ScanKeypad5, false},    {SDL_SCANCODE_KP_6, ScanRight, true},
    {SDL_SCANCODE_KP_1, ScanEnd, true},         {SDL_SCANCODE_KP_2, ScanDown, true},
    {SDL_SCANCODE_KP_3, ScanPageDown, true},    {SDL_SCANCODE_KP_0, ScanInsert, true},
    {SDL_SCANCODE_KP_PERIOD, ScanDelete, true},
};

// Keys without a character: character 0 and the scan code; with Ctrl some have their own
// scan code (0: the same as without).
struct ExtendedKeyRow {
    SDL_Scancode sdl;
    std::uint8_t plain;
    std::uint8_t withCtrl;
};
constexpr ExtendedKeyRow ExtendedKeys[] = {
    {SDL_SCANCODE_UP, ScanUp, 0},
    {SDL_SCANCODE_DOWN, ScanDown, 0},
    {SDL_SCANCODE_LEFT, ScanLeft, ScanCtrlLeft},
    {SDL_SCANCODE_RIGHT, ScanRight, ScanCtrlRight},
    {SDL_SCANCODE_HOME, ScanHome, ScanCtrlHome},
    {SDL_SCANCODE_END, ScanEnd, ScanCtrlEnd},
    {SDL_SCANCODE_PAGEUP, ScanPageUp, ScanCtrlPageUp},
    {SDL_SCANCODE_PAGEDOWN, ScanPageDown, ScanCtrlPageDown},
    {SDL_SCANCODE_INSERT, ScanInsert, 0},
    {SDL_SCANCODE_DELETE, ScanDelete, 0},
};

// Returns 0 for a key that is not in the table; TranslateKey takes that as a key without meaning,
// so no row may have a pc code of 0.
std::uint8_t CharacterKeyScan(SDL_Scancode sdl) {
    for (const ScanPair& key : CharacterKeys) {
        if (key.sdl == sdl) {
            return key.pc;
        }
    }
    return 0;
}

} // namespace

// The order of the tests matters: Ctrl and Alt are handled for character keys at the end, after
// the keys with their own rules for modifiers have returned. A key that no step accepts gives
// Kind::None.
KeyMeaning TranslateKey(const SDL_Keysym& key) {
    const Uint16 mod = key.mod;
    const bool shift = (mod & KMOD_SHIFT) != 0;
    // AltGr (right Alt on most layouts) types characters; it is no Alt or Ctrl combination.
    const bool altGr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
    // Windows reports AltGr as left Ctrl with right Alt. Without the altGr test, a character typed
    // with AltGr would end in the Ctrl branch and be lost instead of coming back as Text.
    const bool ctrl = (mod & KMOD_CTRL) != 0 && !altGr;
    // Ctrl wins when both are held, so at most one of ctrl and alt is true below.
    const bool alt = (mod & KMOD_LALT) != 0 && !ctrl;
    const auto word = [](KeyWord w) { return KeyMeaning{KeyMeaning::Kind::Word, w, 0}; };
    const auto extended = [](std::uint8_t scan) {
        return KeyMeaning{KeyMeaning::Kind::Word, ExtendedKey(scan), 0};
    };

    switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return word(ctrl ? KeyCtrlEnter : KeyEnter);
    case SDL_SCANCODE_ESCAPE:
        return word(KeyEsc);
    case SDL_SCANCODE_TAB:
        return word(shift ? KeyShiftTab : KeyTab);
    case SDL_SCANCODE_BACKSPACE:
        return word(ctrl ? KeyCtrlBackspace : KeyBackspace);
    default:
        break;
    }
    // SDL numbers F1 to F10 consecutively, so the difference is 0 for F1 and 9 for F10. F11 and
    // F12 are in none of the tables and end as Kind::None.
    if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F10) {
        return word(FunctionKeyWord(key.scancode - SDL_SCANCODE_F1, shift, ctrl, alt));
    }
    for (const ExtendedKeyRow& ext : ExtendedKeys) {
        if (ext.sdl == key.scancode) {
            // Ctrl+Left gives ScanCtrlLeft, but Ctrl+Up has 0 in its row and falls back to ScanUp.
            return extended(ctrl && ext.withCtrl != 0 ? ext.withCtrl : ext.plain);
        }
    }
    for (const KeypadKey& pad : KeypadKeys) {
        if (pad.sdl == key.scancode) {
            // Num Lock alone decides here; Shift, Ctrl and Alt are not looked at.
            if ((mod & KMOD_NUM) != 0) {
                return KeyMeaning{KeyMeaning::Kind::Text, 0, pad.pc};
            }
            // Keypad 5 has no cursor meaning, so without Num Lock it gives Kind::None.
            return pad.movesCursor ? extended(pad.pc) : KeyMeaning{};
        }
    }
    const std::uint8_t scan = CharacterKeyScan(key.scancode);
    if (scan == 0) {
        return KeyMeaning{}; // modifiers and keys the PC keyboard does not have
    }
    if (ctrl) {
        // Ctrl with a letter of the layout: the control codes 1-26.
        if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
            // The letter comes from key.sym, which follows the layout, while the scan code stays
            // that of the physical key. Ctrl+C gives 'c' - 'a' + 1 = 3; on a German layout the key
            // in the US Y position gives 26, for z, with the scan code of 'y'.
            return word(MakeKeyWord(Narrow<std::uint8_t>(key.sym - SDLK_a + 1), scan));
        }
        return KeyMeaning{};
    }
    if (alt) {
        if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
            return extended(scan);
        }
        // SDL orders the digit row 1 to 9 and then 0, so this range covers ten keys: Alt+3 gives
        // ScanAltDigit1 + 2 and Alt+0 gives ScanAltDigit1 + 9.
        if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_0) {
            return extended(Narrow<std::uint8_t>(ScanAltDigit1 + (key.scancode - SDL_SCANCODE_1)));
        }
        return KeyMeaning{};
    }
    // Shift needs no case of its own, as the text input already has the shifted character.
    return KeyMeaning{KeyMeaning::Kind::Text, 0, scan};
}

std::optional<KeyWord> TypedKeyWord(char32_t character, std::uint8_t scan) {
    const int code = UnicodeToCp437(character);
    // Zero is refused as well as a negative code, because a word with character 0 would read as an
    // extended key.
    if (code <= 0) {
        return std::nullopt;
    }
    return MakeKeyWord(Narrow<std::uint8_t>(code), scan);
}

// The text must be a null-terminated string and not a null pointer, since string_view measures its
// length.
std::vector<char32_t> DecodeUtf8(const char* text) {
    std::vector<char32_t> out;
    const std::string_view bytes(text);
    // The loop has no step of its own: a successful decode moves pos past the character, and a
    // failed one moves it by a single byte to try again there. The bytes 'a', 0xFF, 'b' give two
    // characters, a and b.
    for (std::size_t pos = 0; pos < bytes.size();) {
        char32_t c = 0;
        if (DecodeUtf8Character(bytes, pos, c)) {
            out.push_back(c);
        } else {
            ++pos;
        }
    }
    return out;
}
