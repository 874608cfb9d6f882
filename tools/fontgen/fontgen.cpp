// fontgen VGA8.psf.gz VGA16.psf.gz OUT.cpp
//
// Builds the console's glyph tables Font8x8 and Font8x16 (platform/font.h) from two gzipped
// PSF console fonts (Debian's Uni2-VGA8 and Uni2-VGA16): for each code page 437 code it takes
// the glyph that the font's Unicode table gives for that code's Unicode character.
//
// Where a font has no fitting glyph, the glyph is drawn here instead:
//   - the Unicode table gives the character no glyph at all;
//   - the table aliases it to the glyph of another code page 437 character (both Uni2 fonts
//     show the double-line and mixed box characters with the single-line glyphs and the solid
//     triangles with the arrows);
//   - the glyph under the character is plainly a different character (KnownWrongGlyphs8x8).
// With Uni2-VGA8 and Uni2-VGA16 of console-setup 1.221 that means:
//   8x8:  10h 11h (the font has neither), 1Eh 1Fh (aliased to the arrows), 9Eh A9h ECh EFh F0h
//         (not in the font), E0h E2h-E5h E7h-EBh EDh EEh (wrong glyphs, see below) and the 29
//         double-line and mixed box characters B5h-B9h BAh-BEh C6h-CEh CFh-D8h (aliased to the
//         single-line ones).
//   8x16: 01h-03h 05h 06h 08h-12h 16h 17h 1Ch 1Dh 7Fh B2h DCh-DFh (not in the font), 1Eh 1Fh and
//         the same 29 box characters (aliased).
// The drawings are this program's own. Box characters are drawn from a list of strokes laid
// on the font's own rule geometry, measured from its │ and ─ glyphs; a few glyphs are derived
// from the font's own (inverse bullet and circle, dark shade, half blocks); the rest are
// bitmaps below, drawn in the font's style (two-pixel vertical strokes, one-pixel horizontal
// ones, the same body height as its letters and symbols).
//
// Before writing, every code 1..254 except the space must have a non-empty glyph of its own,
// distinct from every other code's, and 00h, 20h and FFh must be blank; otherwise fontgen fails,
// so a changed font cannot slip wrong glyphs into the build.
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int CodeCount = 256;
constexpr int MaxHeight = 16;
constexpr std::size_t MaxFontFileBytes = 4 << 20;

using Glyph = std::array<std::uint8_t, MaxHeight>; // row bytes, bit 7 leftmost; unused rows 0

struct PsfFont {
    int height = 0;
    int glyphCount = 0;
    std::vector<std::uint8_t> bitmaps;          // glyphCount * height bytes
    std::vector<std::vector<char32_t>> unicode; // per glyph, in the table's order
    std::map<char32_t, int> glyphOf;            // first glyph listed for a character
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "fontgen: %s\n", message.c_str());
    std::exit(1);
}

std::string Hex(int code) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", code);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Reading PSF fonts.

std::vector<std::uint8_t> ReadGzip(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        Fail("cannot open " + path);
    }
    std::vector<std::uint8_t> data;
    std::array<std::uint8_t, 16384> chunk{};
    for (;;) {
        const int n = gzread(file, chunk.data(), Narrow<unsigned>(chunk.size()));
        if (n < 0) {
            gzclose(file);
            Fail("cannot decompress " + path);
        }
        if (n == 0) {
            break;
        }
        data.insert(data.end(), chunk.begin(), chunk.begin() + n);
        if (data.size() > MaxFontFileBytes) {
            gzclose(file);
            Fail(path + " is too large for a console font");
        }
    }
    gzclose(file);
    return data;
}

std::uint32_t Le32(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
           static_cast<std::uint32_t>(d[at + 2]) << 16 |
           static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// PSF1: 2-byte magic 36h 04h, mode, glyph height; 256 or 512 glyphs 8 wide; then per glyph
// 16-bit little-endian characters ended by FFFFh, FFFEh starting the (ignored) sequences.
// PSF2: magic 72h B5h 4Ah 86h and a 32-byte header; the table holds UTF-8 strings ended by
// FFh, FEh starting the sequences.
PsfFont ParsePsf(const std::vector<std::uint8_t>& d, const std::string& path) {
    PsfFont font;
    std::size_t pos = 0;
    bool psf2 = false;
    bool hasTable = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        const std::uint8_t mode = d[2];
        font.height = d[3];
        font.glyphCount = (mode & 0x01) != 0 ? 512 : 256;
        hasTable = (mode & 0x06) != 0;
        pos = 4;
    } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {
        psf2 = true;
        const std::uint32_t headerSize = Le32(d, 8);
        const std::uint32_t flags = Le32(d, 12);
        const std::uint32_t length = Le32(d, 16);
        const std::uint32_t charSize = Le32(d, 20);
        const std::uint32_t height = Le32(d, 24);
        const std::uint32_t width = Le32(d, 28);
        if (width != 8 || height == 0 || height > MaxHeight || charSize != height || length == 0 ||
            length > 4096 || headerSize < 32 || headerSize > d.size()) {
            Fail(path + ": not an 8-pixel-wide PSF2 font of at most 16 rows");
        }
        font.height = Narrow<int>(height);
        font.glyphCount = Narrow<int>(length);
        hasTable = (flags & 0x01) != 0;
        pos = headerSize;
    } else {
        Fail(path + ": not a PSF font");
    }
    if (font.height <= 0 || font.height > MaxHeight) {
        Fail(path + ": glyph height " + std::to_string(font.height) + " is not supported");
    }
    const std::size_t bitmapBytes = Narrow<std::size_t>(font.glyphCount) * font.height;
    if (d.size() - pos < bitmapBytes) {
        Fail(path + ": the glyphs are cut short");
    }
    font.bitmaps.assign(d.begin() + Narrow<std::ptrdiff_t>(pos),
                        d.begin() + Narrow<std::ptrdiff_t>(pos + bitmapBytes));
    pos += bitmapBytes;
    if (!hasTable) {
        Fail(path + ": the font has no Unicode table");
    }
    font.unicode.resize(Narrow<std::size_t>(font.glyphCount));
    for (int g = 0; g < font.glyphCount; ++g) {
        bool inSequences = false;
        for (;;) {
            if (psf2) {
                if (pos >= d.size()) {
                    Fail(path + ": the Unicode table is cut short");
                }
                const std::uint8_t lead = d[pos];
                if (lead == 0xFF) {
                    ++pos;
                    break;
                }
                if (lead == 0xFE) {
                    inSequences = true;
                    ++pos;
                    continue;
                }
                const std::string_view table(reinterpret_cast<const char*>(d.data()), d.size());
                char32_t c = 0;
                if (!DecodeUtf8Character(table, pos, c)) {
                    Fail(path + ": bad UTF-8 in the Unicode table");
                }
                if (!inSequences) {
                    font.unicode[Narrow<std::size_t>(g)].push_back(c);
                }
            } else {
                if (d.size() - pos < 2) {
                    Fail(path + ": the Unicode table is cut short");
                }
                const char32_t c = Narrow<std::uint16_t>(d[pos] | d[pos + 1] << 8);
                pos += 2;
                if (c == 0xFFFF) {
                    break;
                }
                if (c == 0xFFFE) {
                    inSequences = true;
                } else if (!inSequences) {
                    font.unicode[Narrow<std::size_t>(g)].push_back(c);
                }
            }
        }
    }
    for (int g = 0; g < font.glyphCount; ++g) {
        for (const char32_t c : font.unicode[Narrow<std::size_t>(g)]) {
            font.glyphOf.emplace(c, g); // keeps the first glyph listed for c
        }
    }
    return font;
}

Glyph FontGlyph(const PsfFont& font, int g) {
    Glyph glyph{};
    for (int y = 0; y < font.height; ++y) {
        glyph[Narrow<std::size_t>(y)] = font.bitmaps[Narrow<std::size_t>(g * font.height + y)];
    }
    return glyph;
}

// ---------------------------------------------------------------------------------------------
// Drawn bitmaps: '#' a set pixel, '.' a clear one, one string per row.

template <std::size_t Height> struct Drawing {
    std::uint8_t code;
    std::array<std::string_view, Height> rows;
};

// Uni2-VGA8 lacks ► ◄ ₧ ⌐ ∞ ∩ ≡, shows ▲ ▼ as arrows, and its Greek block is mixed up: α has
// the glyph of ß, Γ of ├, π of ≡, Σ of a box fragment, σ of ≤, τ of ⌠, Φ Θ of box fragments,
// Ω of ┘, δ of Σ, φ of ÷, ε of σ. The drawings follow the font's letters; Σ, σ and ≡ are the
// font's own, taken from the codes they sit under by mistake.
constexpr std::array<std::uint8_t, 12> KnownWrongGlyphs8x8 = {0xE0, 0xE2, 0xE3, 0xE4, 0xE5, 0xE7,
                                                              0xE8, 0xE9, 0xEA, 0xEB, 0xED, 0xEE};

// clang-format off
constexpr std::array<Drawing<8>, 21> Drawings8x8 = {{
    {0x10, {"##......", "####....", "######..", "#######.", "######..", "####....", "##......", "........"}}, // ►
    {0x11, {".....##.", "...####.", ".######.", "#######.", ".######.", "...####.", ".....##.", "........"}}, // ◄
    {0x1E, {"...#....", "..###...", "..###...", ".#####..", ".#####..", "#######.", "#######.", "........"}}, // ▲
    {0x1F, {"#######.", "#######.", ".#####..", ".#####..", "..###...", "..###...", "...#....", "........"}}, // ▼
    {0x9E, {"######..", ".##..##.", ".#####..", ".##..#..", ".##.####", ".##..#..", "####..##", "........"}}, // ₧
    {0xA9, {"........", "........", "........", "#######.", "##......", "##......", "........", "........"}}, // ⌐
    {0xE0, {"........", "........", ".###.##.", "##..##..", "##..##..", "##..##..", ".###.##.", "........"}}, // α
    {0xE2, {"#######.", ".##...#.", ".##.....", ".##.....", ".##.....", ".##.....", "####....", "........"}}, // Γ
    {0xE3, {"........", "........", "#######.", ".##.##..", ".##.##..", ".##.##..", ".##.##..", "........"}}, // π
    {0xE4, {"#######.", "##...##.", ".##.....", "..##....", ".##.....", "##...##.", "#######.", "........"}}, // Σ
    {0xE5, {"........", "........", ".######.", "##.##...", "##.##...", "##.##...", ".###....", "........"}}, // σ
    {0xE7, {"........", "........", ".######.", "...##...", "...##...", "...##...", "....###.", "........"}}, // τ
    {0xE8, {"...#....", ".#####..", "##.#.##.", "##.#.##.", "##.#.##.", ".#####..", "...#....", "........"}}, // Φ
    {0xE9, {".#####..", "##...##.", "##...##.", "#######.", "##...##.", "##...##.", ".#####..", "........"}}, // Θ
    {0xEA, {".#####..", "##...##.", "##...##.", "##...##.", ".##.##..", ".##.##..", "###.###.", "........"}}, // Ω
    {0xEB, {"..####..", ".##.....", "..##....", ".#####..", "##...##.", "##...##.", ".#####..", "........"}}, // δ
    {0xEC, {"........", "........", ".###.##.", "##.##.##", "##.##.##", ".##.###.", "........", "........"}}, // ∞
    {0xED, {"........", "........", ".##.##..", "##.#.##.", "##.#.##.", ".#####..", "...#....", "...#...."}}, // φ
    {0xEE, {"........", "........", ".#####..", "##......", ".####...", "##......", ".#####..", "........"}}, // ε
    {0xEF, {"........", ".#####..", "##...##.", "##...##.", "##...##.", "##...##.", "##...##.", "........"}}, // ∩
    {0xF0, {"........", "#######.", "........", "#######.", "........", "#######.", "........", "........"}}, // ≡
}};

constexpr std::array<Drawing<16>, 21> Drawings8x16 = {{
    {0x01, {"........", "........", "..####..", ".#....#.", "#......#", "#.#..#.#", "#......#", "#......#",
            "#.#..#.#", "#..##..#", ".#....#.", "..####..", "........", "........", "........", "........"}}, // ☺
    {0x02, {"........", "........", "..####..", ".######.", "########", "##.##.##", "########", "########",
            "##.##.##", "###..###", ".######.", "..####..", "........", "........", "........", "........"}}, // ☻
    {0x03, {"........", "........", "........", ".##.##..", "#######.", "#######.", "#######.", "#######.",
            ".#####..", "..###...", "...#....", "........", "........", "........", "........", "........"}}, // ♥
    {0x05, {"........", "........", "..###...", ".#####..", ".#####..", "..###...", "#######.", "#######.",
            "#######.", "##.#.##.", "...#....", "..###...", "........", "........", "........", "........"}}, // ♣
    {0x06, {"........", "........", "...#....", "..###...", ".#####..", "#######.", "#######.", "#######.",
            "#######.", "##.#.##.", "...#....", "..###...", "........", "........", "........", "........"}}, // ♠
    {0x09, {"........", "........", "........", "........", "........", "..####..", ".##..##.", ".#....#.",
            ".#....#.", ".##..##.", "..####..", "........", "........", "........", "........", "........"}}, // ○
    {0x0B, {"........", "........", "....####", "......##", ".....#.#", "....#..#", ".####...", "##..##..",
            "##..##..", "##..##..", "##..##..", ".####...", "........", "........", "........", "........"}}, // ♂
    {0x0C, {"........", "........", "..####..", ".##..##.", ".##..##.", ".##..##.", ".##..##.", "..####..",
            "...##...", ".######.", "...##...", "...##...", "........", "........", "........", "........"}}, // ♀
    {0x0D, {"........", "........", "..######", "..##..##", "..######", "..##....", "..##....", "..##....",
            "..##....", ".###....", "####....", "###.....", "........", "........", "........", "........"}}, // ♪
    {0x0E, {"........", "........", ".#######", ".##...##", ".#######", ".##...##", ".##...##", ".##...##",
            ".##...##", ".##..###", "###..##.", "##......", "........", "........", "........", "........"}}, // ♫
    {0x0F, {"........", "........", "...##...", "...##...", "##.##.##", "..####..", "###..###", "###..###",
            "..####..", "##.##.##", "...##...", "...##...", "........", "........", "........", "........"}}, // ☼
    {0x10, {"........", "........", "........", "........", "##......", "####....", "######..", "#######.",
            "######..", "####....", "##......", "........", "........", "........", "........", "........"}}, // ►
    {0x11, {"........", "........", "........", "........", ".....##.", "...####.", ".######.", "#######.",
            ".######.", "...####.", ".....##.", "........", "........", "........", "........", "........"}}, // ◄
    {0x12, {"........", "........", "...##...", "..####..", ".######.", "...##...", "...##...", "...##...",
            "...##...", ".######.", "..####..", "...##...", "........", "........", "........", "........"}}, // ↕
    {0x16, {"........", "........", "........", "........", "........", "........", "........", "........",
            "#######.", "#######.", "#######.", "#######.", "........", "........", "........", "........"}}, // ▬
    {0x17, {"........", "........", "...##...", "..####..", ".######.", "...##...", "...##...", "...##...",
            ".######.", "..####..", "...##...", "########", "........", "........", "........", "........"}}, // ↨
    {0x1C, {"........", "........", "........", "........", "........", "........", "##......", "##......",
            "##......", "#######.", "........", "........", "........", "........", "........", "........"}}, // ∟
    {0x1D, {"........", "........", "........", "........", "........", "..#..#..", ".##..##.", "########",
            ".##..##.", "..#..#..", "........", "........", "........", "........", "........", "........"}}, // ↔
    {0x1E, {"........", "........", "........", "........", "...#....", "..###...", "..###...", ".#####..",
            ".#####..", "#######.", "#######.", "........", "........", "........", "........", "........"}}, // ▲
    {0x1F, {"........", "........", "........", "........", "#######.", "#######.", ".#####..", ".#####..",
            "..###...", "..###...", "...#....", "........", "........", "........", "........", "........"}}, // ▼
    {0x7F, {"........", "........", "........", "........", "...#....", "..###...", ".##.##..", "##...##.",
            "##...##.", "##...##.", "##...##.", "#######.", "........", "........", "........", "........"}}, // ⌂
}};
// clang-format on

template <std::size_t Height, std::size_t Count>
constexpr bool WellFormed(const std::array<Drawing<Height>, Count>& list) {
    for (const auto& drawing : list) {
        for (const std::string_view row : drawing.rows) {
            if (row.size() != 8 || row.find_first_not_of("#.") != std::string_view::npos) {
                return false;
            }
        }
    }
    return true;
}
static_assert(WellFormed(Drawings8x8) && WellFormed(Drawings8x16), "rows are 8 of '#' and '.'");

template <std::size_t Height, std::size_t Count>
std::optional<Glyph> FindDrawing(const std::array<Drawing<Height>, Count>& list, int code) {
    for (const auto& drawing : list) {
        if (drawing.code == code) {
            Glyph glyph{};
            for (std::size_t y = 0; y < Height; ++y) {
                for (int x = 0; x < 8; ++x) {
                    if (drawing.rows[y][Narrow<std::size_t>(x)] == '#') {
                        glyph[y] |= Narrow<std::uint8_t>(0x80 >> x);
                    }
                }
            }
            return glyph;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Box characters, drawn as strokes on the font's rule geometry. Along each axis a single rule
// covers [singleFirst, singleLast]; a double rule is two rules of the same thickness one pixel
// apart, the gap on the single rule's last pixel (so on an 8-pixel cell with the usual
// two-column │ at columns 3-4, ║ takes columns 2-3 and 5-6).

enum class Band : std::uint8_t { Single, Near, Far }; // Near: left or top rule of a double one
enum class Stop : std::uint8_t {
    Edge0,       // first pixel of the cell
    SingleFirst, // the single rule
    SingleLast,
    NearFirst, // the double rule's left or top line
    NearLast,
    FarFirst, // its right or bottom line
    FarLast,
    Edge1, // last pixel of the cell
};

struct Stroke {
    bool vertical; // a vertical stroke lies on a column band and runs along the rows
    Band band;
    Stop from;
    Stop to;
};

struct BoxDrawing {
    std::uint8_t code;
    std::array<Stroke, 8> strokes;
    int count;
};

struct Axis {
    int singleFirst = 0;
    int singleLast = 0;
    int nearFirst = 0;
    int nearLast = 0;
    int farFirst = 0;
    int farLast = 0;
    int last = 0;

    int At(Stop stop) const {
        switch (stop) {
        case Stop::Edge0:
            return 0;
        case Stop::SingleFirst:
            return singleFirst;
        case Stop::SingleLast:
            return singleLast;
        case Stop::NearFirst:
            return nearFirst;
        case Stop::NearLast:
            return nearLast;
        case Stop::FarFirst:
            return farFirst;
        case Stop::FarLast:
            return farLast;
        case Stop::Edge1:
            return last;
        }
        return 0;
    }
    int BandFirst(Band band) const {
        return band == Band::Single ? singleFirst : band == Band::Near ? nearFirst : farFirst;
    }
    int BandLast(Band band) const {
        return band == Band::Single ? singleLast : band == Band::Near ? nearLast : farLast;
    }
};

Axis MakeAxis(int first, int last, int cellSize) {
    const int thickness = last - first + 1;
    Axis axis;
    axis.singleFirst = first;
    axis.singleLast = last;
    axis.nearLast = last - 1;
    axis.nearFirst = axis.nearLast - thickness + 1;
    axis.farFirst = last + 1;
    axis.farLast = axis.farFirst + thickness - 1;
    axis.last = cellSize - 1;
    if (axis.nearFirst < 0 || axis.farLast > axis.last) {
        Fail("the font's box rules leave no room for a double rule");
    }
    return axis;
}

constexpr Stroke H(Band band, Stop from, Stop to) {
    return {false, band, from, to};
}
constexpr Stroke V(Band band, Stop from, Stop to) {
    return {true, band, from, to};
}

constexpr Band S = Band::Single;
constexpr Band N = Band::Near;
constexpr Band F = Band::Far;
constexpr Stop E0 = Stop::Edge0;
constexpr Stop SF = Stop::SingleFirst;
constexpr Stop SL = Stop::SingleLast;
constexpr Stop NF = Stop::NearFirst;
constexpr Stop NL = Stop::NearLast;
constexpr Stop FF = Stop::FarFirst;
constexpr Stop FL = Stop::FarLast;
constexpr Stop E1 = Stop::Edge1;

// Outer lines of a double corner meet at the outer corner, inner lines at the inner one; at a
// double-double joint every line turns into its neighbour; a single rule crossing a double one
// runs through it.
// clang-format off
constexpr std::array<BoxDrawing, 29> BoxDrawings = {{
    {0xB5, {V(S, E0, E1), H(N, E0, SL), H(F, E0, SL)}, 3},                                          // ╡
    {0xB6, {V(N, E0, E1), V(F, E0, E1), H(S, E0, NL)}, 3},                                          // ╢
    {0xB7, {H(S, E0, FL), V(N, SF, E1), V(F, SF, E1)}, 3},                                          // ╖
    {0xB8, {H(N, E0, SL), H(F, E0, SL), V(S, NF, E1)}, 3},                                          // ╕
    {0xB9, {V(F, E0, E1), H(N, E0, NL), V(N, E0, NL), H(F, E0, NL), V(N, FF, E1)}, 5},              // ╣
    {0xBA, {V(N, E0, E1), V(F, E0, E1)}, 2},                                                        // ║
    {0xBB, {H(N, E0, FL), V(F, NF, E1), H(F, E0, NL), V(N, FF, E1)}, 4},                            // ╗
    {0xBC, {H(F, E0, FL), V(F, E0, FL), H(N, E0, NL), V(N, E0, NL)}, 4},                            // ╝
    {0xBD, {V(N, E0, SL), V(F, E0, SL), H(S, E0, FL)}, 3},                                          // ╜
    {0xBE, {V(S, E0, FL), H(N, E0, SL), H(F, E0, SL)}, 3},                                          // ╛
    {0xC6, {V(S, E0, E1), H(N, SF, E1), H(F, SF, E1)}, 3},                                          // ╞
    {0xC7, {V(N, E0, E1), V(F, E0, E1), H(S, FF, E1)}, 3},                                          // ╟
    {0xC8, {H(F, NF, E1), V(N, E0, FL), H(N, FF, E1), V(F, E0, NL)}, 4},                            // ╚
    {0xC9, {H(N, NF, E1), V(N, NF, E1), H(F, FF, E1), V(F, FF, E1)}, 4},                            // ╔
    {0xCA, {H(F, E0, E1), H(N, E0, NL), H(N, FF, E1), V(N, E0, NL), V(F, E0, NL)}, 5},              // ╩
    {0xCB, {H(N, E0, E1), H(F, E0, NL), H(F, FF, E1), V(N, FF, E1), V(F, FF, E1)}, 5},              // ╦
    {0xCC, {V(N, E0, E1), V(F, E0, NL), V(F, FF, E1), H(N, FF, E1), H(F, FF, E1)}, 5},              // ╠
    {0xCD, {H(N, E0, E1), H(F, E0, E1)}, 2},                                                        // ═
    {0xCE, {H(N, E0, NL), H(N, FF, E1), H(F, E0, NL), H(F, FF, E1),
            V(N, E0, NL), V(N, FF, E1), V(F, E0, NL), V(F, FF, E1)}, 8},                            // ╬
    {0xCF, {H(N, E0, E1), H(F, E0, E1), V(S, E0, NL)}, 3},                                          // ╧
    {0xD0, {H(S, E0, E1), V(N, E0, SL), V(F, E0, SL)}, 3},                                          // ╨
    {0xD1, {H(N, E0, E1), H(F, E0, E1), V(S, FF, E1)}, 3},                                          // ╤
    {0xD2, {H(S, E0, E1), V(N, SF, E1), V(F, SF, E1)}, 3},                                          // ╥
    {0xD3, {V(N, E0, SL), V(F, E0, SL), H(S, NF, E1)}, 3},                                          // ╙
    {0xD4, {V(S, E0, FL), H(N, SF, E1), H(F, SF, E1)}, 3},                                          // ╘
    {0xD5, {V(S, NF, E1), H(N, SF, E1), H(F, SF, E1)}, 3},                                          // ╒
    {0xD6, {H(S, NF, E1), V(N, SF, E1), V(F, SF, E1)}, 3},                                          // ╓
    {0xD7, {V(N, E0, E1), V(F, E0, E1), H(S, E0, E1)}, 3},                                          // ╫
    {0xD8, {H(N, E0, E1), H(F, E0, E1), V(S, E0, E1)}, 3},                                          // ╪
}};
// clang-format on

struct BoxGeometry {
    Axis columns; // where vertical rules lie
    Axis rows;    // where horizontal rules lie
};

// The single rules' position and thickness, read off the font's own │ and ─.
BoxGeometry MeasureBoxRules(const Glyph& vertical, const Glyph& horizontal, int height) {
    const std::uint8_t column = vertical[0];
    for (int y = 0; y < height; ++y) {
        if (vertical[Narrow<std::size_t>(y)] != column) {
            Fail("the font's │ is not one straight rule");
        }
    }
    int first = -1;
    int last = -1;
    for (int x = 0; x < 8; ++x) {
        if ((column & (0x80 >> x)) != 0) {
            if (first < 0) {
                first = x;
            } else if (last != x - 1) {
                Fail("the font's │ is not one straight rule");
            }
            last = x;
        }
    }
    if (first < 0) {
        Fail("the font's │ is blank");
    }
    BoxGeometry geometry;
    geometry.columns = MakeAxis(first, last, 8);
    first = -1;
    last = -1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t row = horizontal[Narrow<std::size_t>(y)];
        if (row == 0) {
            continue;
        }
        if (row != 0xFF || (first >= 0 && last != y - 1)) {
            Fail("the font's ─ is not one straight rule");
        }
        if (first < 0) {
            first = y;
        }
        last = y;
    }
    if (first < 0) {
        Fail("the font's ─ is blank");
    }
    geometry.rows = MakeAxis(first, last, height);
    return geometry;
}

std::optional<Glyph> DrawBox(int code, const BoxGeometry& geometry) {
    for (const BoxDrawing& box : BoxDrawings) {
        if (box.code != code) {
            continue;
        }
        Glyph glyph{};
        for (int i = 0; i < box.count; ++i) {
            const Stroke& s = box.strokes[Narrow<std::size_t>(i)];
            const Axis& across = s.vertical ? geometry.columns : geometry.rows;
            const Axis& along = s.vertical ? geometry.rows : geometry.columns;
            for (int a = across.BandFirst(s.band); a <= across.BandLast(s.band); ++a) {
                for (int b = along.At(s.from); b <= along.At(s.to); ++b) {
                    const int x = s.vertical ? a : b;
                    const int y = s.vertical ? b : a;
                    glyph[Narrow<std::size_t>(y)] |= Narrow<std::uint8_t>(0x80 >> x);
                }
            }
        }
        return glyph;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Building one font's table.

Glyph Inverse(const Glyph& glyph, int height) {
    Glyph out{};
    for (int y = 0; y < height; ++y) {
        out[Narrow<std::size_t>(y)] = Wrap8(~glyph[Narrow<std::size_t>(y)]);
    }
    return out;
}

Glyph HalfBlock(int code, int height) {
    Glyph out{};
    for (int y = 0; y < height; ++y) {
        std::uint8_t row = 0;
        switch (code) {
        case 0xDC: // ▄
            row = y >= height / 2 ? 0xFF : 0x00;
            break;
        case 0xDD: // ▌
            row = 0xF0;
            break;
        case 0xDE: // ▐
            row = 0x0F;
            break;
        case 0xDF: // ▀
            row = y < height / 2 ? 0xFF : 0x00;
            break;
        default:
            break;
        }
        out[Narrow<std::size_t>(y)] = row;
    }
    return out;
}

bool Blank(const Glyph& glyph) {
    for (const std::uint8_t row : glyph) {
        if (row != 0) {
            return false;
        }
    }
    return true;
}

using Table = std::array<Glyph, CodeCount>;

// Why the font's own glyph for a code is not used, or an empty string when it is.
std::string Problem(const PsfFont& font, int code) {
    if (font.height == 8) {
        for (const std::uint8_t wrong : KnownWrongGlyphs8x8) {
            if (wrong == code) {
                return "the font's glyph shows another character";
            }
        }
    }
    const char32_t c = Cp437ToUnicode(Narrow<std::uint8_t>(code));
    const auto found = font.glyphOf.find(c);
    if (found == font.glyphOf.end()) {
        return "the font has no glyph for it";
    }
    // The glyph belongs to whichever code page 437 character its table entry lists first.
    const std::vector<char32_t>& listed = font.unicode[Narrow<std::size_t>(found->second)];
    for (const char32_t other : listed) {
        const int otherCode = UnicodeToCp437(other);
        if (otherCode < 0) {
            continue;
        }
        if (otherCode == code || (code == 0xFF && otherCode == 0x20)) {
            return ""; // its own glyph; the no-break space shares the space's blank
        }
        return "the font shows it with the glyph of " + Hex(otherCode);
    }
    return "";
}

template <std::size_t Height, std::size_t Count>
Table BuildTable(const PsfFont& font, const std::array<Drawing<Height>, Count>& drawings,
                 const std::string& path) {
    const int height = font.height;
    Table table{};
    std::vector<int> drawn;
    for (int code = 1; code < CodeCount; ++code) {
        const std::string problem = Problem(font, code);
        if (problem.empty()) {
            const char32_t c = Cp437ToUnicode(Narrow<std::uint8_t>(code));
            table[Narrow<std::size_t>(code)] = FontGlyph(font, font.glyphOf.at(c));
        } else {
            drawn.push_back(code);
        }
    }
    const BoxGeometry geometry =
        MeasureBoxRules(table[0xB3], table[0xC4], height); // │ and ─, the font's own
    for (const int code : drawn) {
        Glyph& glyph = table[Narrow<std::size_t>(code)];
        if (const auto bitmap = FindDrawing(drawings, code)) {
            glyph = *bitmap;
        } else if (const auto box = DrawBox(code, geometry)) {
            glyph = *box;
        } else if (code == 0x08) { // ◘: the bullet inverted
            glyph = Inverse(table[0x07], height);
        } else if (code == 0x0A) { // ◙: the circle inverted
            glyph = Inverse(table[0x09], height);
        } else if (code == 0xB2) { // ▓: the light shade inverted
            glyph = Inverse(table[0xB0], height);
        } else if (code >= 0xDC && code <= 0xDF) {
            glyph = HalfBlock(code, height);
        } else {
            Fail(path + ": no drawing for code " + Hex(code) + ", and " + Problem(font, code));
        }
    }
    for (int code = 0; code < CodeCount; ++code) {
        const Glyph& glyph = table[Narrow<std::size_t>(code)];
        const bool shouldBeBlank = code == 0x00 || code == 0x20 || code == 0xFF;
        if (Blank(glyph) != shouldBeBlank) {
            Fail(path + ": the glyph for " + Hex(code) +
                 (shouldBeBlank ? " is not blank" : " is blank"));
        }
        for (int other = 1; other < code && !shouldBeBlank; ++other) {
            if (table[Narrow<std::size_t>(other)] == glyph) {
                Fail(path + ": codes " + Hex(other) + " and " + Hex(code) + " look the same");
            }
        }
    }
    return table;
}

void WriteTable(std::ofstream& out, const Table& table, int height, const char* name) {
    out << "const std::array<std::array<std::uint8_t, " << height << ">, 256> " << name
        << " = {{\n";
    for (int code = 0; code < CodeCount; ++code) {
        out << "    {{";
        for (int y = 0; y < height; ++y) {
            char text[8];
            std::snprintf(text, sizeof text, "0x%02X",
                          table[Narrow<std::size_t>(code)][Narrow<std::size_t>(y)]);
            out << (y == 0 ? "" : ", ") << text;
        }
        out << "}}, // " << Hex(code) << "\n";
    }
    out << "}};\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fontgen VGA8.psf.gz VGA16.psf.gz OUT.cpp\n");
        return 2;
    }
    const std::string path8 = argv[1];
    const std::string path16 = argv[2];
    const std::string outPath = argv[3];
    const PsfFont font8 = ParsePsf(ReadGzip(path8), path8);
    const PsfFont font16 = ParsePsf(ReadGzip(path16), path16);
    if (font8.height != 8) {
        Fail(path8 + ": expected 8-row glyphs");
    }
    if (font16.height != 16) {
        Fail(path16 + ": expected 16-row glyphs");
    }
    const Table table8 = BuildTable(font8, Drawings8x8, path8);
    const Table table16 = BuildTable(font16, Drawings8x16, path16);

    const std::string tempPath = outPath + ".tmp";
    {
        std::ofstream out(tempPath, std::ios::trunc);
        out << "// Made by fontgen from " << path8 << " and " << path16 << ". Do not edit.\n"
            << "#include \"platform/font.h\"\n\n";
        WriteTable(out, table8, 8, "Font8x8");
        out << "\n";
        WriteTable(out, table16, 16, "Font8x16");
        out.close();
        if (!out) {
            Fail("cannot write " + tempPath);
        }
    }
    if (std::rename(tempPath.c_str(), outPath.c_str()) != 0) {
        Fail("cannot write " + outPath);
    }
    return 0;
}
