// The window host's key translation: SDL's physical keys and modifiers to the keyboard
// BIOS's words (character in the low byte, scan code of the PC keyboard, set 1, in the high
// byte). Keys that type a character get it from SDL's text input, so Shift, AltGr and the
// keyboard layout apply (capitals, umlauts); the key gives the scan code to pair it with.
#pragma once

#include "platform/pc.h"

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

// What a key press means for the emulated keyboard.
struct KeyMeaning {
    enum class Kind { None, Word, Text };
    Kind kind = Kind::None;
    KeyWord word = 0;      // Kind::Word: the word for the BIOS buffer
    std::uint8_t scan = 0; // Kind::Text: the scan code to pair with the typed character
    bool operator==(const KeyMeaning&) const = default;
};

KeyMeaning TranslateKey(const SDL_Keysym& key);
// The word of a typed character paired with the scan code of its key (0: text without a key
// of its own, from an input method); none when code page 437 has no such character.
std::optional<KeyWord> TypedKeyWord(char32_t character, std::uint8_t scan);
// Decodes UTF-8 text from SDL into characters; malformed bytes are skipped.
std::vector<char32_t> DecodeUtf8(const char* text);
