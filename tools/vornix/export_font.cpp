/*
 * Builds a complete TrueType font in memory from the 256 bitmaps of an 8x16 character set. Each
 * bitmap is split into rectangles, and each rectangle becomes a square-cornered contour in font
 * units. VgaFontTrueType first makes the glyphs and the character map, then derives metrics and
 * limits from them, fills the tables, and joins these behind a directory. The file checksum comes
 * last, because it covers every other byte. No clock or outside state enters the tables, so equal
 * bitmaps give equal bytes.
 */
#include "vornix/export_font.h"

#include "platform/font.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr int GlyphWidth = 8;
constexpr int GlyphHeight = 16;
// Every glyph has the same advance, the full cell width, so the font is monospaced.
constexpr int AdvanceUnits = GlyphWidth * FontUnitsPerPixel;
constexpr int AscentUnits = FontBaselineRow * FontUnitsPerPixel;
// Ascent and descent together make up the 16 rows of the cell, split at the baseline row.
constexpr int DescentUnits = (GlyphHeight - FontBaselineRow) * FontUnitsPerPixel;
// The empty .notdef glyph comes first, so the bitmap for code n is glyph n + 1.
constexpr int GlyphCount = 1 + 256;
// The checksum the whole file sums to (the format's constant for head.checkSumAdjustment).
constexpr std::uint32_t FontChecksumMagic = 0xB1B0AFBA;

using Bytes = std::vector<std::uint8_t>;

// TrueType stores numbers high byte first. Negative values wrap to two's complement, so -2 is
// stored as FF FE.
void Put16(Bytes& b, int v) {
    b.push_back(HighByte(Wrap16(v)));
    b.push_back(LowByte(Wrap16(v)));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, Narrow<int>(v >> 16));
    Put16(b, Narrow<int>(v & 0xFFFF));
}
void PutTag(Bytes& b, std::string_view tag) {
    for (char c : tag) {
        b.push_back(Wrap8(c));
    }
}

// Adds the bytes as big-endian 32-bit words, letting the sum wrap. Missing bytes at the end count
// as zero, so padding a table does not change its sum: 01 02 03 04 05 gives 01020304 + 05000000 =
// 06020304.
std::uint32_t Checksum(const Bytes& b) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < b.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            word = (word << 8) | (i + k < b.size() ? b[i + k] : 0u);
        }
        sum += word;
    }
    return sum;
}

struct Rect {
    int x0, x1, top, bottom; // pixels: columns [x0, x1), rows [top, bottom)
};

// A glyph with no lit pixels keeps data empty and everything else zero. Otherwise data is the
// finished glyf entry, and the bounds are in font units with y pointing up.
struct Glyph {
    Bytes data;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int points = 0;
    int contours = 0;
};

// The lit runs of each row, runs equal on consecutive rows joined into one rectangle.
std::vector<Rect> GlyphRects(const std::array<std::uint8_t, 16>& rows) {
    std::vector<Rect> done;
    // Rectangles that reach down to the row above the current one and may still grow.
    std::vector<Rect> open;
    // One row past the bitmap is visited. It has no runs, so every rectangle still open moves to
    // done.
    for (int y = 0; y <= GlyphHeight; ++y) {
        std::vector<Rect> runs;
        if (y < GlyphHeight) {
            const std::uint8_t bits = rows[Narrow<std::size_t>(y)];
            for (int x = 0; x < GlyphWidth;) {
                if ((bits & (0x80 >> x)) == 0) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < GlyphWidth && (bits & (0x80 >> end)) != 0) {
                    ++end;
                }
                // A row of 0x3C gives one run with columns 2 to 6, the end not included.
                runs.push_back({x, end, y, y + 1});
                x = end;
            }
        }
        std::vector<Rect> next;
        for (Rect run : runs) {
            auto same = std::find_if(open.begin(), open.end(), [&](const Rect& r) {
                return r.x0 == run.x0 && r.x1 == run.x1;
            });
            if (same != open.end()) {
                // The run takes over the top of the equal run above, and that one leaves open, so
                // whatever remains in open has ended. Two rows of 0x3C at 3 and 4 become one
                // rectangle with top 3 and bottom 5.
                run.top = same->top;
                open.erase(same);
            }
            next.push_back(run);
        }
        done.insert(done.end(), open.begin(), open.end());
        open = next;
    }
    return done;
}

Glyph MakeGlyph(const std::array<std::uint8_t, 16>& rows) {
    Glyph g;
    const std::vector<Rect> rects = GlyphRects(rows);
    if (rects.empty()) {
        return g;
    }
    // Each rectangle one clockwise contour: up the left side, along the top, down the right.
    std::vector<std::array<int, 2>> points;
    for (const Rect& r : rects) {
        const int left = r.x0 * FontUnitsPerPixel;
        const int right = r.x1 * FontUnitsPerPixel;
        // Bitmap rows count downwards and font units upwards, so the row is subtracted from the
        // baseline row: rows above the baseline come out positive, rows below it negative.
        const int top = (FontBaselineRow - r.top) * FontUnitsPerPixel;
        const int bottom = (FontBaselineRow - r.bottom) * FontUnitsPerPixel;
        points.push_back({left, bottom});
        points.push_back({left, top});
        points.push_back({right, top});
        points.push_back({right, bottom});
    }
    g.xMin = g.xMax = points[0][0];
    g.yMin = g.yMax = points[0][1];
    for (const auto& p : points) {
        g.xMin = std::min(g.xMin, p[0]);
        g.xMax = std::max(g.xMax, p[0]);
        g.yMin = std::min(g.yMin, p[1]);
        g.yMax = std::max(g.yMax, p[1]);
    }
    g.contours = Narrow<int>(rects.size());
    g.points = Narrow<int>(points.size());
    Bytes& d = g.data;
    Put16(d, g.contours);
    Put16(d, g.xMin);
    Put16(d, g.yMin);
    Put16(d, g.xMax);
    Put16(d, g.yMax);
    for (int c = 0; c < g.contours; ++c) {
        // Each contour is named by the index of its last point: 3, 7, 11 and so on, as each has
        // four points.
        Put16(d, c * 4 + 3);
    }
    Put16(d, 0); // no instructions
    constexpr std::uint8_t OnCurve = 0x01;
    for (std::size_t i = 0; i < points.size(); ++i) {
        d.push_back(OnCurve); // both coordinates as 16-bit deltas
    }
    // Coordinates are stored as differences from the previous point, the first one from zero. All
    // x values come before all y values, so last starts again at zero for the second loop.
    int last = 0;
    for (const auto& p : points) {
        Put16(d, p[0] - last);
        last = p[0];
    }
    last = 0;
    for (const auto& p : points) {
        Put16(d, p[1] - last);
        last = p[1];
    }
    // Keeps every glyph start on a multiple of four in glyf, since the entries are appended one
    // after another.
    while (d.size() % 4 != 0) {
        d.push_back(0);
    }
    return g;
}

Bytes NameTable() {
    // Records must stand in ascending order of their ids, so a new name goes in at its sorted
    // place.
    const std::pair<int, std::string> names[] = {
        {1, FontFamilyName},
        {2, "Regular"},
        {3, std::string(FontFamilyName) + " Regular"},
        {4, std::string(FontFamilyName) + " Regular"},
        {5, "Version 1.0"},
        {6, std::string(FontFamilyName) + "-Regular"},
    };
    constexpr int PlatformWindows = 3, EncodingUnicodeBmp = 1, LanguageEnglishUs = 0x0409;
    Bytes records, strings;
    for (const auto& [id, text] : names) {
        Bytes utf16;
        for (char c : text) {
            Put16(utf16, Wrap8(c)); // the names are ASCII
        }
        Put16(records, PlatformWindows);
        Put16(records, EncodingUnicodeBmp);
        Put16(records, LanguageEnglishUs);
        Put16(records, id);
        // Length and offset count bytes, not characters: "Regular" takes 14. The offset is
        // relative to the start of the string area.
        Put16(records, Narrow<int>(utf16.size()));
        Put16(records, Narrow<int>(strings.size()));
        strings.insert(strings.end(), utf16.begin(), utf16.end());
    }
    Bytes t;
    const int count = Narrow<int>(std::size(names));
    Put16(t, 0);
    Put16(t, count);
    // The strings begin after a 6-byte header and six 12-byte records, at byte 78.
    Put16(t, 6 + 12 * count);
    t.insert(t.end(), records.begin(), records.end());
    t.insert(t.end(), strings.begin(), strings.end());
    return t;
}

// Format 4, one segment per character (the set is scattered over the BMP).
Bytes CmapTable(const std::map<char32_t, int>& glyphOf) {
    std::vector<std::pair<int, int>> segments; // code, glyph
    // The map yields its codes in ascending order, which format 4 needs for its binary search.
    for (const auto& [code, glyph] : glyphOf) {
        segments.emplace_back(Narrow<int>(static_cast<std::uint32_t>(code)), glyph);
    }
    // The format requires a last segment at 0xFFFF. Its delta of 1 below wraps that code to glyph
    // 0.
    segments.emplace_back(0xFFFF, 0);
    const int segCount = Narrow<int>(segments.size());
    // searchRange: 2 x the largest power of two <= segCount.
    int power = 1, entrySelector = 0;
    // With 200 segments power ends at 128 and entrySelector at 7, so searchRange is 256 and the
    // remainder written after it is 400 - 256 = 144.
    while (power * 2 <= segCount) {
        power *= 2;
        ++entrySelector;
    }
    const int searchRange = 2 * power;
    Bytes sub;
    Put16(sub, 4);
    // The length is 14 bytes of header, 2 of padding between the end and start codes, and four
    // 2-byte arrays.
    Put16(sub, 16 + 8 * segCount);
    Put16(sub, 0);
    Put16(sub, segCount * 2);
    Put16(sub, searchRange);
    Put16(sub, entrySelector);
    Put16(sub, segCount * 2 - searchRange);
    for (const auto& s : segments) {
        Put16(sub, s.first); // end codes
    }
    Put16(sub, 0);
    for (const auto& s : segments) {
        Put16(sub, s.first); // start codes
    }
    for (const auto& s : segments) {
        // The reader adds the delta to the code to get the glyph: code 65 at glyph 66 has delta 1.
        // For codes above their glyph number the delta is negative and wraps.
        Put16(sub, s.first == 0xFFFF ? 1 : s.second - s.first); // idDelta, modulo 65536
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        Put16(sub, 0); // idRangeOffset
    }
    Bytes t;
    Put16(t, 0);
    Put16(t, 1);
    Put16(t, 3); // Windows
    Put16(t, 1); // Unicode BMP
    // The subtable follows the 4-byte header and its one 8-byte record.
    Put32(t, 12);
    t.insert(t.end(), sub.begin(), sub.end());
    return t;
}

} // namespace

std::vector<std::uint8_t> VgaFontTrueType() {
    std::vector<Glyph> glyphs(1); // glyph 0: .notdef, empty
    std::map<char32_t, int> glyphOf;
    for (int code = 0; code < 256; ++code) {
        glyphs.push_back(MakeGlyph(Font8x16[Narrow<std::size_t>(code)]));
        const char32_t unicode = code == 0 ? char32_t{AsciiSpace} : Cp437ToUnicode(Wrap8(code));
        // Code 0 keeps its glyph but gets no character. 0xFFFF is left out because the closing
        // cmap segment uses it.
        if (code != 0 && unicode > 0 && unicode < 0xFFFF) {
            // emplace keeps the first entry, so if two codes gave the same character the lower
            // code would win.
            glyphOf.emplace(unicode, code + 1);
        }
    }
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0, maxPoints = 0, maxContours = 0;
    int minRsb = AdvanceUnits;
    Bytes glyf, loca, hmtx;
    for (const Glyph& g : glyphs) {
        // Each entry is the glyph's start, and the next entry is its end. A glyph without data has
        // two equal offsets, which marks it as empty.
        Put32(loca, Narrow<std::uint32_t>(glyf.size()));
        glyf.insert(glyf.end(), g.data.begin(), g.data.end());
        Put16(hmtx, AdvanceUnits);
        Put16(hmtx, g.xMin);
        // Empty glyphs are left out of the font's box and the smallest right side bearing, as they
        // have no outline to measure.
        if (g.contours > 0) {
            xMin = std::min(xMin, g.xMin);
            yMin = std::min(yMin, g.yMin);
            xMax = std::max(xMax, g.xMax);
            yMax = std::max(yMax, g.yMax);
            minRsb = std::min(minRsb, AdvanceUnits - g.xMax);
        }
        maxPoints = std::max(maxPoints, g.points);
        maxContours = std::max(maxContours, g.contours);
    }
    // One entry more than there are glyphs, so that the last glyph has an end too.
    Put32(loca, Narrow<std::uint32_t>(glyf.size()));

    Bytes head;
    Put32(head, 0x00010000);
    Put32(head, 0x00010000);
    Put32(head, 0);          // checkSumAdjustment, set below
    Put32(head, 0x5F0F3CF5); // the format's magic number
    Put16(head, 0x000B);     // baseline at 0, left side bearing at 0, integer scaling
    Put16(head, FontUnitsPerEm);
    for (int i = 0; i < 4; ++i) {
        Put32(head, 0); // created, modified: none, so the same glyphs give the same file
    }
    Put16(head, xMin);
    Put16(head, yMin);
    Put16(head, xMax);
    Put16(head, yMax);
    Put16(head, 0); // macStyle
    Put16(head, 8); // lowestRecPPEM
    Put16(head, 2);
    Put16(head, 1); // long offsets in loca
    Put16(head, 0);

    Bytes hhea;
    Put32(hhea, 0x00010000);
    Put16(hhea, AscentUnits);
    Put16(hhea, -DescentUnits);
    Put16(hhea, 0);
    Put16(hhea, AdvanceUnits);
    Put16(hhea, xMin);
    Put16(hhea, minRsb);
    Put16(hhea, xMax);
    Put16(hhea, 1);
    Put16(hhea, 0);
    Put16(hhea, 0);
    for (int i = 0; i < 4; ++i) {
        Put16(hhea, 0);
    }
    Put16(hhea, 0);
    // The number of advance and bearing pairs in hmtx. It must match the loop above, which writes
    // a full pair for every glyph.
    Put16(hhea, GlyphCount);

    Bytes maxp;
    Put32(maxp, 0x00010000);
    Put16(maxp, GlyphCount);
    Put16(maxp, maxPoints);
    Put16(maxp, maxContours);
    Put16(maxp, 0);
    Put16(maxp, 0);
    Put16(maxp, 2); // maxZones
    for (int i = 0; i < 8; ++i) {
        Put16(maxp, 0);
    }

    Bytes os2;
    Put16(os2, 4);
    Put16(os2, AdvanceUnits);
    Put16(os2, 400); // regular weight
    Put16(os2, 5);   // medium width
    Put16(os2, 0);   // embedding: installable
    // Size and offset of subscripts, then of superscripts, then the thickness and height of the
    // strikeout line. Superscripts are raised 6 pixels, subscripts lowered 2.
    const int scripts[] = {AdvanceUnits,      AdvanceUnits,         0, 2 * FontUnitsPerPixel,
                           AdvanceUnits,      AdvanceUnits,         0, 6 * FontUnitsPerPixel,
                           FontUnitsPerPixel, 5 * FontUnitsPerPixel};
    for (int v : scripts) {
        Put16(os2, v);
    }
    Put16(os2, 0);
    const std::uint8_t panose[10] = {2, 0, 5, 9, 0, 0, 0, 0, 0, 0}; // text, monospaced
    os2.insert(os2.end(), std::begin(panose), std::end(panose));
    Put32(os2, 1); // Basic Latin
    Put32(os2, 0);
    Put32(os2, 0);
    Put32(os2, 0);
    PutTag(os2, "NONE");
    Put16(os2, 0x0040); // regular
    // The lowest and highest mapped characters, taken from the two ends of the sorted map, which
    // must not be empty here.
    Put16(os2, Narrow<int>(static_cast<std::uint32_t>(glyphOf.begin()->first)));
    Put16(os2, Narrow<int>(static_cast<std::uint32_t>(glyphOf.rbegin()->first)));
    Put16(os2, AscentUnits);
    Put16(os2, -DescentUnits);
    Put16(os2, 0);
    Put16(os2, AscentUnits);
    // This descent is a positive distance, unlike the signed one three fields earlier.
    Put16(os2, DescentUnits);
    Put32(os2, 1);          // Latin 1
    Put32(os2, 0x80000000); // code page 437
    Put16(os2, 7 * FontUnitsPerPixel);
    Put16(os2, 9 * FontUnitsPerPixel);
    Put16(os2, 0);
    Put16(os2, AsciiSpace);
    Put16(os2, 1);

    Bytes post;
    // Version 3 of this table carries no glyph names, so nothing follows the fixed fields.
    Put32(post, 0x00030000);
    Put32(post, 0);
    Put16(post, -2 * FontUnitsPerPixel);
    Put16(post, FontUnitsPerPixel);
    Put32(post, 1); // fixed pitch
    for (int i = 0; i < 4; ++i) {
        Put32(post, 0);
    }

    // The directory must be sorted by tag in byte order, which puts the capitals of OS/2 first.
    // The two null entries stand for tables held in cmap and name, picked by tag in the loop
    // below.
    const std::pair<std::string_view, Bytes*> tables[] = {
        {"OS/2", &os2},  {"cmap", nullptr}, {"glyf", &glyf}, {"head", &head},   {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca},   {"maxp", &maxp}, {"name", nullptr}, {"post", &post}};
    Bytes cmap = CmapTable(glyphOf);
    Bytes name = NameTable();
    const int count = Narrow<int>(std::size(tables));
    Bytes font;
    Put32(font, 0x00010000);
    Put16(font, count);
    // Ten tables: the largest power of two is 8, so the three search fields are 128, 3 and 160 -
    // 128 = 32.
    Put16(font, 8 * 16); // searchRange: 16 x the largest power of two <= 10
    Put16(font, 3);
    Put16(font, count * 16 - 8 * 16);
    // Table data starts after the 12-byte header and ten 16-byte entries, at byte 172. That is a
    // multiple of four, so padding body alone keeps every table aligned.
    std::size_t offset = 12 + 16 * Narrow<std::size_t>(count);
    std::size_t headOffset = 0;
    Bytes body;
    for (const auto& [tag, table] : tables) {
        const Bytes& t = table != nullptr ? *table : tag == "cmap" ? cmap : name;
        PutTag(font, tag);
        Put32(font, Checksum(t));
        Put32(font, Narrow<std::uint32_t>(offset + body.size()));
        // The directory holds the length without padding, and the checksum is the same either way.
        Put32(font, Narrow<std::uint32_t>(t.size()));
        if (tag == "head") {
            headOffset = offset + body.size();
        }
        body.insert(body.end(), t.begin(), t.end());
        while (body.size() % 4 != 0) {
            body.push_back(0);
        }
    }
    font.insert(font.end(), body.begin(), body.end());
    // Taken while the adjustment field is still zero. The field lies on a word boundary, so
    // writing this value raises the file's sum by exactly that much, to the required constant. Any
    // byte changed after this would break it.
    const std::uint32_t adjustment = FontChecksumMagic - Checksum(font);
    for (int k = 0; k < 4; ++k) {
        // The field follows two 4-byte values in head, and is written high byte first.
        font[headOffset + 8 + Narrow<std::size_t>(k)] = Wrap8(adjustment >> (24 - 8 * k));
    }
    return font;
}
