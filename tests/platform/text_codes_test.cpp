/*
 * Checks the conversions between code page 437 bytes, Unicode characters and UTF-8 text. The two
 * single-character lookups are held against each other and against a table of known pairs; then
 * characters are encoded by AppendUtf8 and strings by Cp437ToUtf8. DecodeUtf8Character goes the
 * other way and is also given malformed bytes to refuse. The tests share no state.
 */
#include "platform/text_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// This also proves that no two codes share a character: the reverse lookup could give back just
// one of them, and the other would fail here.
TEST(TextCodes, EveryCodeRoundTrips) {
    for (int code = 0; code < 256; ++code) {
        const char32_t c = Cp437ToUnicode(static_cast<std::uint8_t>(code));
        EXPECT_EQ(UnicodeToCp437(c), code) << "code " << code;
    }
}

TEST(TextCodes, KnownCharacters) {
    struct Case {
        std::uint8_t code;
        char32_t unicode;
    };
    // One or two from each block, so a shifted row shows up.
    const Case cases[] = {
        {0x00, 0x0000}, {0x01, U'☺'}, {0x0A, U'◙'}, {0x0F, U'☼'}, {0x10, U'►'},   {0x1F, U'▼'},
        {0x20, U' '},   {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'},   {0x84, U'ä'},
        {0x8F, U'Å'},   {0x94, U'ö'}, {0x9A, U'Ü'}, {0x9E, U'₧'}, {0xA9, U'⌐'},   {0xAF, U'»'},
        {0xB0, U'░'},   {0xB3, U'│'}, {0xBA, U'║'}, {0xC9, U'╔'}, {0xCD, U'═'},   {0xD8, U'╪'},
        {0xDB, U'█'},   {0xDF, U'▀'}, {0xE0, U'α'}, {0xE1, U'ß'}, {0xE6, U'µ'},   {0xEF, U'∩'},
        {0xF0, U'≡'},   {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, 0x00A0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437ToUnicode(c.code), c.unicode) << "code " << int(c.code);
    }
}

// β is refused although E1h looks much like it, because that code stands for ß. 110000h lies past
// the last Unicode character, so the lookup must also cope with values that are no character.
TEST(TextCodes, CharactersWithoutACode) {
    // The control characters have no code of their own: 01h-1Fh are shown as symbols.
    for (const char32_t c : {U'\n', U'\x1B', U'\x7F', U'€', U'β', U'\uFFFD', char32_t{0x110000}}) {
        EXPECT_EQ(UnicodeToCp437(c), -1) << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

TEST(TextCodes, AppendUtf8Encodings) {
    struct Case {
        char32_t c;
        std::string utf8;
    };
    // The pairs 7Fh/80h, 7FFh/800h and FFFFh/10000h sit on both sides of the points where the
    // encoding grows by a byte.
    const Case cases[] = {
        {U'A', "A"},
        {0x0000, std::string(1, '\0')},
        {0x007F, "\x7F"},
        {0x0080, "\xC2\x80"},
        {U'ä', "\xC3\xA4"},
        {0x07FF, "\xDF\xBF"},
        {0x0800, "\xE0\xA0\x80"},
        {U'═', "\xE2\x95\x90"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // No UTF-8 form: the replacement character instead.
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // Starting with a character in the string shows that the call appends and does not
        // overwrite.
        std::string out = "x";
        AppendUtf8(out, c.c);
        EXPECT_EQ(out, "x" + c.utf8) << "U+" << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(TextCodes, Cp437ToUtf8ConvertsEveryByte) {
    // The literal is split after E1h because a hex escape takes in all hex digits that follow, and
    // the next letter, e, is one.
    EXPECT_EQ(Cp437ToUtf8("Gr\x94\xE1"
                          "e \xC9\xCD\xBB \x01"),
              "Größe ╔═╗ ☺");
    // The explicit length keeps the zero byte and the b after it; a plain literal would end at the
    // zero.
    EXPECT_EQ(Cp437ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(Cp437ToUtf8(""), "");
}

} // namespace

namespace {

TEST(Utf8Decoding, TakesWellFormedCharactersOnly) {
    struct Case {
        std::string bytes;
        bool ok;
        char32_t c;
        std::size_t length;
    };
    const Case cases[] = {
        {"a", true, U'a', 1},
        {"\xC3\xBC", true, U'\u00FC', 2},     // ü
        {"\xE2\x95\x90", true, U'\u2550', 3}, // ═
        {"\xF0\x9F\x98\x80", true, U'\U0001F600', 4},
        {"\xC3", false, 0, 0}, // cut short
        {"\xE2\x95", false, 0, 0},
        {"\xC0\xAF", false, 0, 0},         // overlong
        {"\xED\xA0\x80", false, 0, 0},     // surrogate half
        {"\xF4\x90\x80\x80", false, 0, 0}, // past U+10FFFF
        {"\x80", false, 0, 0},             // a stray continuation byte
        {"\xC3\x41", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        char32_t decoded = 0;
        EXPECT_EQ(DecodeUtf8Character(c.bytes, pos, decoded), c.ok) << c.bytes;
        // A refused character must leave the position at 0, which is why the failing rows have
        // length 0.
        EXPECT_EQ(pos, c.length) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(decoded, c.c) << c.bytes;
        }
    }
}

} // namespace
