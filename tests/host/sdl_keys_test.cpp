// The window host's key translation without a window: SDL's key, modifiers and the text the
// press types in, the keyboard BIOS's word out. The expected words are written out as the
// PC/AT keyboard BIOS gives them (scan code in the high byte), not taken from the host's own
// tables.
#include "host/sdl_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The word a press puts in the BIOS buffer: a key's own word, or the first character the
// press types paired with the key's scan code; none when the press gives nothing.
std::optional<KeyWord> PressedWord(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod,
                                   const char* typed) {
    SDL_Keysym key{};
    key.scancode = scancode;
    key.sym = sym;
    key.mod = mod;
    const KeyMeaning meaning = TranslateKey(key);
    switch (meaning.kind) {
    case KeyMeaning::Kind::Word:
        return meaning.word;
    case KeyMeaning::Kind::Text: {
        const std::vector<char32_t> characters = DecodeUtf8(typed);
        if (characters.empty()) {
            return std::nullopt;
        }
        return TypedKeyWord(characters.front(), meaning.scan);
    }
    case KeyMeaning::Kind::None:
        break;
    }
    return std::nullopt;
}

TEST(SdlKeys, KeysAndModifiersGiveTheBiosWords) {
    constexpr Uint16 None = KMOD_NONE;
    constexpr Uint16 Shift = KMOD_LSHIFT;
    constexpr Uint16 Ctrl = KMOD_LCTRL;
    constexpr Uint16 Alt = KMOD_LALT;
    constexpr Uint16 AltGr = KMOD_RALT;
    constexpr Uint16 NumLock = KMOD_NUM;
    struct Case {
        const char* what;
        SDL_Scancode scancode;
        SDL_Keycode sym;
        Uint16 mod;
        const char* typed;
        std::optional<KeyWord> word;
    };
    const Case cases[] = {
        // Keys with a word of their own; their text (if any) is not used.
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, None, "", 0x1C0D},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, None, "", 0x1C0D},
        {"Ctrl+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, Ctrl, "", 0x1C0A},
        {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, None, "", 0x011B},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, None, "", 0x0F09},
        {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, Shift, "", 0x0F00},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, None, "", 0x0E08},
        {"Ctrl+Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, Ctrl, "", 0x0E7F},
        {"F1", SDL_SCANCODE_F1, SDLK_F1, None, "", 0x3B00},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, None, "", 0x4400},
        {"Shift+F10", SDL_SCANCODE_F10, SDLK_F10, Shift, "", 0x5D00},
        {"Ctrl+F2", SDL_SCANCODE_F2, SDLK_F2, Ctrl, "", 0x5F00},
        {"Alt+F3", SDL_SCANCODE_F3, SDLK_F3, Alt, "", 0x6A00},
        {"AltGr+F3 is F3", SDL_SCANCODE_F3, SDLK_F3, AltGr, "", 0x3D00},
        {"Up", SDL_SCANCODE_UP, SDLK_UP, None, "", 0x4800},
        {"Ctrl+Up has no code of its own", SDL_SCANCODE_UP, SDLK_UP, Ctrl, "", 0x4800},
        {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, Ctrl, "", 0x7300},
        {"Ctrl+Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, Ctrl, "", 0x7400},
        {"Home", SDL_SCANCODE_HOME, SDLK_HOME, None, "", 0x4700},
        {"Ctrl+Home", SDL_SCANCODE_HOME, SDLK_HOME, Ctrl, "", 0x7700},
        {"End", SDL_SCANCODE_END, SDLK_END, None, "", 0x4F00},
        {"Ctrl+End", SDL_SCANCODE_END, SDLK_END, Ctrl, "", 0x7500},
        {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, None, "", 0x4900},
        {"Ctrl+PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, Ctrl, "", 0x8400},
        {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, None, "", 0x5100},
        {"Ctrl+PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, Ctrl, "", 0x7600},
        {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, None, "", 0x5200},
        {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, None, "", 0x5300},
        // The keypad: digits with Num Lock, the cursor keys without.
        {"keypad 8, Num Lock", SDL_SCANCODE_KP_8, SDLK_KP_8, NumLock, "8", 0x4838},
        {"keypad 8", SDL_SCANCODE_KP_8, SDLK_KP_8, None, "", 0x4800},
        {"keypad 1", SDL_SCANCODE_KP_1, SDLK_KP_1, None, "", 0x4F00},
        {"keypad 0", SDL_SCANCODE_KP_0, SDLK_KP_0, None, "", 0x5200},
        {"keypad 5 moves nothing", SDL_SCANCODE_KP_5, SDLK_KP_5, None, "", std::nullopt},
        {"keypad *", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, None, "*", 0x372A},
        // Typed characters: the text decides the character, the key the scan code.
        {"a", SDL_SCANCODE_A, SDLK_a, None, "a", 0x1E61},
        {"Shift+A", SDL_SCANCODE_A, SDLK_a, Shift, "A", 0x1E41},
        {"1", SDL_SCANCODE_1, SDLK_1, None, "1", 0x0231},
        {"Shift+1 on a German layout", SDL_SCANCODE_1, SDLK_1, Shift, "!", 0x0221},
        {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, None, " ", 0x3920},
        {"ä (German layout)", SDL_SCANCODE_APOSTROPHE, 0xE4, None, "\xC3\xA4", 0x2884},
        {"Ä (German layout)", SDL_SCANCODE_APOSTROPHE, 0xE4, Shift, "\xC3\x84", 0x288E},
        {"ö (German layout)", SDL_SCANCODE_SEMICOLON, 0xF6, None, "\xC3\xB6", 0x2794},
        {"ü (German layout)", SDL_SCANCODE_LEFTBRACKET, 0xFC, None, "\xC3\xBC", 0x1A81},
        {"ß (German layout)", SDL_SCANCODE_MINUS, 0xDF, None, "\xC3\x9F", 0x0CE1},
        {"AltGr+Q types @ (German layout)", SDL_SCANCODE_Q, SDLK_q, AltGr, "@", 0x1040},
        {"AltGr+E types the euro sign, not in code page 437", SDL_SCANCODE_E, SDLK_e, AltGr,
         "\xE2\x82\xAC", std::nullopt},
        {"< on the key beside left Shift", SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, None, "<",
         0x563C},
        // Ctrl and Alt with the main block.
        {"Ctrl+C", SDL_SCANCODE_C, SDLK_c, Ctrl, "", 0x2E03},
        {"Ctrl+A on AZERTY: the layout's letter, the physical key", SDL_SCANCODE_Q, SDLK_a, Ctrl,
         "", 0x1001},
        {"Ctrl+1 gives nothing", SDL_SCANCODE_1, SDLK_1, Ctrl, "", std::nullopt},
        {"Alt+X", SDL_SCANCODE_X, SDLK_x, Alt, "", 0x2D00},
        {"Alt+1", SDL_SCANCODE_1, SDLK_1, Alt, "", 0x7800},
        {"Alt+0", SDL_SCANCODE_0, SDLK_0, Alt, "", 0x8100},
        {"Alt+Minus gives nothing", SDL_SCANCODE_MINUS, SDLK_MINUS, Alt, "", std::nullopt},
        // Keys the PC keyboard does not have.
        {"left Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, Shift, "", std::nullopt},
        {"F13", SDL_SCANCODE_F13, SDLK_F13, None, "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PressedWord(c.scancode, c.sym, c.mod, c.typed), c.word) << c.what;
    }
}

TEST(SdlKeys, TextWithoutAKeyIsTypedWithScanCodeZeroAndBadBytesAreSkipped) {
    EXPECT_EQ(TypedKeyWord(U'é', 0), std::optional<KeyWord>(0x0082));
    EXPECT_EQ(TypedKeyWord(U'€', 0), std::nullopt);
    EXPECT_EQ(DecodeUtf8("a\xFF\xC3\xA4"), (std::vector<char32_t>{U'a', U'ä'}));
}

} // namespace
