/*
 * Converts between code page 437 bytes, Unicode characters and UTF-8 text. One table gives the
 * character for each byte, and a sorted copy, built at compile time, answers the opposite question
 * by binary search. Cp437ToUtf8 joins the table lookup to the UTF-8 encoder; the decoder stands
 * apart and checks its input strictly. The functions share only constant tables, so they need no
 * order of calls.
 */
#include "platform/text_codes.h"

#include "platform/narrow.h"
#include <algorithm>
#include <array>
#include <utility>

namespace {

// The standard IBM code page 437 mapping to Unicode, as the PC's video hardware shows it:
// 01h-1Fh and 7Fh are the graphic characters the font draws for those codes, not control
// characters; 00h stays U+0000 and FFh is the no-break space.
constexpr std::array<char32_t, 256> Cp437Unicode = {
    // 00h
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, //
    // 10h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, //
    // 20h-7Fh: ASCII, with the house at 7Fh
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, //
    // 80h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, //
    // 90h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, //
    // A0h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, //
    // B0h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, //
    // C0h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, //
    // D0h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, //
    // E0h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, //
    // F0h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, //
};

// The inverse: (Unicode, code) pairs sorted by Unicode, for a binary search.
using UnicodeCode = std::pair<char32_t, std::uint8_t>;

// Pairs compare by their first member first, so the plain sort puts the table in Unicode order,
// which the search in UnicodeToCp437 relies on.
constexpr std::array<UnicodeCode, 256> MakeUnicodeToCp437() {
    std::array<UnicodeCode, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {Cp437Unicode[i], Narrow<std::uint8_t>(i)};
    }
    std::sort(table.begin(), table.end());
    return table;
}

constexpr std::array<UnicodeCode, 256> UnicodeCp437 = MakeUnicodeToCp437();

// In a sorted table equal characters are neighbours, so one pass over adjacent pairs finds any
// duplicate. With a duplicate, the search would return only the lower of the two codes, and the
// other would not survive a round trip.
constexpr bool AllDistinct() {
    for (std::size_t i = 1; i < UnicodeCp437.size(); ++i) {
        if (UnicodeCp437[i - 1].first == UnicodeCp437[i].first) {
            return false;
        }
    }
    return true;
}
static_assert(AllDistinct(), "every code page 437 code has its own Unicode character");

constexpr char32_t ReplacementCharacter = 0xFFFD;

} // namespace

char32_t Cp437ToUnicode(std::uint8_t code) {
    return Cp437Unicode[code];
}

int UnicodeToCp437(char32_t c) {
    const auto it =
        std::lower_bound(UnicodeCp437.begin(), UnicodeCp437.end(), c,
                         [](const UnicodeCode& entry, char32_t key) { return entry.first < key; });
    // The search stops at the first entry not below the character, which may be its next larger
    // neighbour, so the match is checked: U+00E9 finds 82h, while U+20AC lands on another
    // character and gives -1.
    if (it == UnicodeCp437.end() || it->first != c) {
        return -1;
    }
    return it->second;
}

// The reserved size is only a lower limit, since codes from 80h up, and the graphics below 20h,
// take two or three bytes each. A zero byte stays a zero byte in the result.
std::string Cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        AppendUtf8(out, Cp437ToUnicode(Wrap8(ch)));
    }
    return out;
}

// The first byte's high bits tell the length and each later byte carries six bits under 80h.
// U+2591 takes three bytes: E2h from its top four bits, 96h from the middle six and 91h from the
// last six.
void AppendUtf8(std::string& out, char32_t c) {
    // Surrogate halves and values past U+10FFFF have no UTF-8 form.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        // Replaced before the length is chosen, so a bad value is written as the three bytes of
        // U+FFFD.
        c = ReplacementCharacter;
    }
    // Each byte of the form fits 8 bits by construction.
    const auto byte = [](std::uint32_t bits) { return ByteChar(Narrow<std::uint8_t>(bits)); };
    if (c < 0x80) {
        out += byte(c);
    } else if (c < 0x800) {
        out += byte(0xC0 | (c >> 6));
        out += byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += byte(0xE0 | (c >> 12));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    } else {
        out += byte(0xF0 | (c >> 18));
        out += byte(0x80 | ((c >> 12) & 0x3F));
        out += byte(0x80 | ((c >> 6) & 0x3F));
        out += byte(0x80 | (c & 0x3F));
    }
}

// Works on local copies and stores the results only at the end, so every failure leaves both the
// position and the character as they were. A caller that wants to go on after a failure must move
// the position itself.
bool DecodeUtf8Character(std::string_view text, std::size_t& pos, char32_t& c) {
    if (pos >= text.size()) {
        return false;
    }
    const auto lead = Wrap8(text[pos]);
    std::size_t extra = 0;
    char32_t value = 0;
    // The smallest value that needs this many bytes. It catches overlong forms: C0h 80h decodes to
    // 0, which is below 80h and is refused.
    char32_t minimum = 0;
    if (lead < 0x80) {
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte (80h to BFh) or F8h and above cannot start a character.
        return false;
    }
    // The bytes left include the lead, so they must exceed the extra ones. The earlier end check
    // keeps the subtraction from wrapping.
    if (extra >= text.size() - pos) {
        return false; // cut short
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto cont = Wrap8(text[pos + k]);
        if ((cont & 0xC0) != 0x80) {
            return false;
        }
        value = (value << 6) | (cont & 0x3F);
    }
    // Four-byte forms can reach 1FFFFFh and three-byte forms can spell surrogate halves, so both
    // are tested after the bits are put together.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    c = value;
    pos += extra + 1;
    return true;
}
