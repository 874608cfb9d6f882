#include "host/sdl_keys.h"

#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <string_view>

namespace {

struct ScanPair {
    SDL_Scancode sdl;
    std::uint8_t pc;
};

// Keys that type a character: the character comes from the text input event that follows.
constexpr ScanPair CharacterKeys[] = {
    {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},           {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},           {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},           {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},           {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},       {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_Q, 0x10},           {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},           {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},           {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},           {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},           {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_A, 0x1E},           {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},           {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},           {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},  {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_BACKSLASH, 0x2B},   {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},           {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},           {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},      {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_SPACE, ScanSpace},
    {SDL_SCANCODE_KP_MINUS, 0x4A},    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_DIVIDE, 0x35},   {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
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

std::uint8_t CharacterKeyScan(SDL_Scancode sdl) {
    for (const ScanPair& key : CharacterKeys) {
        if (key.sdl == sdl) {
            return key.pc;
        }
    }
    return 0;
}

} // namespace

KeyMeaning TranslateKey(const SDL_Keysym& key) {
    const Uint16 mod = key.mod;
    const bool shift = (mod & KMOD_SHIFT) != 0;
    // AltGr (right Alt on most layouts) types characters; it is no Alt or Ctrl combination.
    const bool altGr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0 && !altGr;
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
    if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F10) {
        const int n = key.scancode - SDL_SCANCODE_F1;
        const std::uint8_t base = alt     ? ScanAltF1
                                  : ctrl  ? ScanCtrlF1
                                  : shift ? ScanShiftF1
                                          : ScanF1;
        return extended(Narrow<std::uint8_t>(base + n));
    }
    for (const ExtendedKeyRow& ext : ExtendedKeys) {
        if (ext.sdl == key.scancode) {
            return extended(ctrl && ext.withCtrl != 0 ? ext.withCtrl : ext.plain);
        }
    }
    for (const KeypadKey& pad : KeypadKeys) {
        if (pad.sdl == key.scancode) {
            if ((mod & KMOD_NUM) != 0) {
                return KeyMeaning{KeyMeaning::Kind::Text, 0, pad.pc};
            }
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
            return word(MakeKeyWord(Narrow<std::uint8_t>(key.sym - SDLK_a + 1), scan));
        }
        return KeyMeaning{};
    }
    if (alt) {
        if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
            return extended(scan);
        }
        if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_0) {
            return extended(Narrow<std::uint8_t>(ScanAltDigit1 + (key.scancode - SDL_SCANCODE_1)));
        }
        return KeyMeaning{};
    }
    return KeyMeaning{KeyMeaning::Kind::Text, 0, scan};
}

std::optional<KeyWord> TypedKeyWord(char32_t character, std::uint8_t scan) {
    const int code = UnicodeToCp437(character);
    if (code <= 0) {
        return std::nullopt;
    }
    return MakeKeyWord(Narrow<std::uint8_t>(code), scan);
}

std::vector<char32_t> DecodeUtf8(const char* text) {
    std::vector<char32_t> out;
    const std::string_view bytes(text);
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
