/*
 * Runs the reader's own menu and pager on an emulated PC and takes pictures of what they draw. A
 * PreviewHost stands between the two sides: each retrace refreshes its copy of the screen, and
 * each request for a key calls a callback that may take a picture and then picks the key that
 * moves the program on. PreviewMenu and PreviewPages install that callback, then run the reader
 * inside RunReader, which turns an early program end into an error text. PreviewSheet calls
 * PreviewPages once for each row and composes the pictures into one image, which WriteSheetPng
 * saves in palette or RGB form.
 */
#include "vornix/preview_screens.h"

#include "articles/article_store.h"
#include "articles/pager.h"
#include "contents/contents_menu.h"
#include "host/png_image.h"
#include "pictures/gif_loader.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/font.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/output_file.h"
#include "platform/runtime.h"
#include "screen/palette.h"
#include "screen/starfield.h"
#include "screen/vga_screen.h"
#include "shell/shell.h"

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace {

// Ends a run that would never ask for the keys it is given (about 24 minutes of frames).
constexpr std::uint64_t FrameLimit = 100'000;
// RunReader knows a run stopped by the frame limit by this code together with an empty terminal,
// so a program that ends with 3 after printing something is still reported in its own words.
constexpr int FrameLimitExitCode = 3;

// Offers the keys `keyFor` chooses when the program asks for one, and keeps the screen as
// shown at the last retrace.
struct PreviewHost : Host {
    IndexedImage shown;
    std::string terminal;
    std::function<std::optional<KeyWord>(Pc&)> keyFor;

    // The copy is made before the limit is checked, so `shown` is up to date even on the frame
    // that ends the run.
    void OnRetrace(Pc& pc, std::uint64_t frame) override {
        shown = GraphicsScreenImage(pc);
        if (frame >= FrameLimit) {
            EndProgram(pc, FrameLimitExitCode);
        }
    }
    // With no callback, or when it returns nothing, no key is offered, and a program that goes on
    // waiting is stopped only by the frame limit.
    void KeyWanted(Pc& pc) override {
        if (keyFor) {
            if (const std::optional<KeyWord> key = keyFor(pc)) {
                KeyStroke(pc, *key);
            }
        }
    }
    // The text is gathered because RunReader quotes it as the reason when the program ends early.
    void TerminalOutput(Pc&, std::string_view utf8) override { terminal.append(utf8); }
};

// What the shell holds for the issue loop.
struct ReaderPieces {
    ContentsTable contents;
    PaletteScheme scheme;
    PulseState pulse;
    GifLoader pictures;
    // LoadArticle fills this and the key callback of PreviewPages reads windowPositions from it,
    // so it must be loaded before the pager first asks for a key.
    ArticleBuffer article;
    Starfield stars;
};

// The shell's start-up as far as the issue loop needs it (no banner, no intro, no music),
// then the first steps of the loop: the screen cleared, the scheme applied.
void StartAsTheShellDoes(Pc& pc, ReaderPieces& r, const std::string& dir, std::uint32_t seed) {
    // The folder and the seed are set before anything else runs; SeedRandom below depends on the
    // time of day already being in place.
    pc.runtime.dataDir = dir;
    pc.runtime.timeOfDaySeed = seed;
    ConsoleStartUp(pc);
    SeedRandom(pc);
    SetSchemeValues(r.scheme);
    BiosSetVideoMode(pc, GraphicsMode13h);
    ConsoleGraphicsOutput(pc);
    BiosSetTypematic(pc, 0, 0);
    r.pulse.pulseDelta = 1;
    SetTextColour(pc, 0);
    FillScreen(pc, 0);
    // The scheme comes after the mode switch, since a BIOS mode set normally loads the default
    // palette and would undo colours applied earlier.
    ApplyScheme(pc, r.scheme);
}

// The name is matched without regard to case, and `error` is written only when the file is
// missing.
bool NeedFile(const std::string& dir, const char* name, std::string& error) {
    if (FindNameIgnoringCase(dir, name).empty()) {
        error = dir + " has no " + name;
        return false;
    }
    return true;
}

// Runs `body`; when the program ends on the way, says how.
bool RunReader(PreviewHost& host, const std::function<void()>& body, std::string& error) {
    try {
        body();
    } catch (const ProgramEnd& end) {
        // Trailing newlines, blanks and bells are cut so that the text can end a one-line message:
        // "Not found. \n\a" loses three characters and becomes "Not found."
        std::string said = host.terminal;
        while (!said.empty() &&
               (said.back() == '\n' || said.back() == ' ' || said.back() == '\a')) {
            said.pop_back();
        }
        // Exit code 3 with nothing printed gives the first message. Exit code 3 after "Bad file"
        // gives "the reader ends with exit code 3: Bad file".
        error = end.exitCode == FrameLimitExitCode && said.empty()
                    ? "the reader did not ask for the keys the preview gives it"
                    : "the reader ends with exit code " + std::to_string(end.exitCode) +
                          (said.empty() ? "" : ": " + said);
        return false;
    }
    return true;
}

// Entries count from 1, which leaves 0 free to mean that no entry has the key. If a key occurs
// twice, the first entry is returned.
int EntryOf(const ContentsTable& contents, std::string_view key) {
    for (int n = 1; n <= contents.articleCount; ++n) {
        if (contents.articles[n].key == key) {
            return n;
        }
    }
    return 0;
}

// The window positions Space leads through from the top: one per page.
int PageCount(std::int32_t windowPositions) {
    int pages = 1;
    std::int16_t top = 0;
    for (;;) {
        const std::int16_t next = TopAfterKey(CharSpace, top, windowPositions);
        // Space leaving the position unchanged marks the last page. If it led from 0 to 20 to 35
        // and then stayed at 35, the count would be 3; an article that fits one window gives 1.
        if (next == top) {
            return pages;
        }
        top = next;
        ++pages;
    }
}

} // namespace

bool PreviewMenu(const std::string& dir, const ContentsTable& contents, int entry,
                 IndexedImage& image, std::string& error) {
    // The check comes before the entry is narrowed to the menu's 8-bit selection. With an empty
    // contents table every entry is refused.
    if (entry < 1 || entry > contents.articleCount) {
        error = "the contents have entries 1 to " + std::to_string(contents.articleCount) +
                ", not " + std::to_string(entry);
        return false;
    }
    if (!NeedFile(dir, MenuBackgroundFile, error)) {
        return false;
    }
    PreviewHost host;
    auto pc = std::make_unique<Pc>(&host);
    auto r = std::make_unique<ReaderPieces>();
    r->contents = contents;
    bool taken = false;
    // The picture is taken at the first request only, so a later request cannot overwrite it.
    // Enter is the answer each time, which lets the menu return and the run finish.
    host.keyFor = [&](Pc&) -> std::optional<KeyWord> {
        if (!taken) {
            image = host.shown;
            taken = true;
        }
        return KeyEnter;
    };
    return RunReader(
        host,
        [&] {
            StartAsTheShellDoes(*pc, *r, dir, PreviewOptions{}.seed);
            const MenuContext menu{r->contents, r->pictures, r->scheme, r->pulse};
            std::uint8_t selection = Narrow<std::uint8_t>(entry);
            RunContentsMenu(*pc, menu, selection);
        },
        error);
}

bool PreviewPages(const std::string& dir, const ContentsTable& contents, std::string_view key,
                  const std::vector<int>& pages, const PreviewOptions& options,
                  std::vector<IndexedImage>& images, int& pageCount, std::string& error) {
    // The results are reset before the first check, but a run that ends midway leaves the pages
    // taken so far in `images`, so a caller must look at the return value first.
    images.clear();
    pageCount = 0;
    if (!NeedFile(dir, MenuBackgroundFile, error) || !NeedFile(dir, ArticleStoreFile, error)) {
        return false;
    }
    // The set sorts the page numbers and drops repeats: {3, 1, 3} yields pictures of page 1 and
    // page 3, in that order. Its first element is the lowest page and its last tells where the
    // walk may stop.
    const std::set<int> wanted(pages.begin(), pages.end());
    if (!wanted.empty() && *wanted.begin() < 1) {
        error = "pages are numbered from 1";
        return false;
    }
    PreviewHost host;
    auto pc = std::make_unique<Pc>(&host);
    auto r = std::make_unique<ReaderPieces>();
    r->contents = contents;
    const int entry = EntryOf(contents, key);

    // These three follow the reader from outside: which part is asking, the page on screen and its
    // window position. The callback changes them only together with the key it returns, so they
    // stay in step with the pager.
    bool inMenu = true;
    int page = 1;
    std::int16_t top = 0;
    host.keyFor = [&](Pc& p) -> std::optional<KeyWord> {
        // The first request is taken as the menu's and all later ones as the pager's, so the menu
        // must ask for exactly one key. Tab is sent only when the hidden page's key is not also a
        // contents entry.
        if (inMenu) {
            inMenu = false;
            return entry == 0 && key == HiddenPageKey ? KeyTab : KeyEnter;
        }
        const std::int32_t positions = r->article.windowPositions;
        pageCount = PageCount(positions);
        if (wanted.empty() || wanted.count(page) != 0) {
            // GraphicsScreenImage reads the screen as it stands at this moment, stars included,
            // while host.shown is the older picture from the last retrace.
            images.push_back(options.stars ? GraphicsScreenImage(p) : host.shown);
        }
        // For page 2 of a three-page article, page 1 is passed with Space, page 2 is taken and Esc
        // follows without a visit to page 3. For page 5 of the same article, Space no longer moves
        // the window on page 3, so Esc is sent there and the check after the run reports the
        // error.
        const int last = wanted.empty() ? pageCount : *wanted.rbegin();
        const std::int16_t next = TopAfterKey(CharSpace, top, positions);
        if (page < last && next != top) {
            top = next;
            ++page;
            return KeySpace;
        }
        return KeyEsc;
    };
    const bool ran = RunReader(
        host,
        [&] {
            StartAsTheShellDoes(*pc, *r, dir, options.seed);
            const MenuContext menu{r->contents, r->pictures, r->scheme, r->pulse};
            // A key without an entry opens the menu on entry 1. The selection the menu leaves
            // behind is not used: the article is loaded by `key`.
            std::uint8_t selection = Narrow<std::uint8_t>(entry == 0 ? 1 : entry);
            RunContentsMenu(*pc, menu, selection);
            FadeOut(*pc);
            LoadArticle(*pc, r->article, key);
            RunPager(*pc, PagerContext{r->article, r->scheme, r->pulse, r->stars});
        },
        error);
    if (!ran) {
        return false;
    }
    // This can be checked only now, because pageCount is not known until the pager has asked for a
    // key. Wanted pages that do exist may already be in `images` when this fails.
    if (!wanted.empty() && *wanted.rbegin() > pageCount) {
        error = "the article " + std::string(key) + " has " + std::to_string(pageCount) +
                " page(s), not " + std::to_string(*wanted.rbegin());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The contact sheet.

namespace {

constexpr std::uint8_t SheetBackground = 0;
constexpr std::uint8_t SheetLabelColour = FrameColour;
constexpr std::uint8_t SheetFrameColour = 11; // the scheme's dimmest star colour
constexpr int GlyphSize = 8;

// One article's line of tiles. A failed run has its pages cleared, so a row with a failure text
// holds no pictures.
struct SheetRow {
    std::string key;
    std::string title; // code page 437
    std::vector<IndexedImage> pages;
    std::string failure; // when the reader cannot show the article
};

// Writes `text` (code page 437) with the console's font, cut to `width` pixels.
template <typename Plot> void DrawLabel(int x, int y, int width, std::string_view text, Plot plot) {
    // Only whole characters are drawn: a width of 320 takes 40 of them, since a 41st would need
    // 328 pixels.
    for (std::size_t i = 0; i < text.size() && Narrow<int>(i + 1) * GlyphSize <= width; ++i) {
        // Code page 437 has characters above 127, which are negative where char is signed, so the
        // value is wrapped to a byte before it indexes the font.
        const auto& glyph = Font8x8[Wrap8(text[i])];
        for (int gy = 0; gy < GlyphSize; ++gy) {
            for (int gx = 0; gx < GlyphSize; ++gx) {
                // The highest bit is the leftmost pixel: gx 0 tests 0x80 and gx 7 tests 0x01.
                // Clear bits plot nothing, so whatever lies behind the label stays.
                if ((glyph[gy] & (0x80 >> gx)) != 0) {
                    plot(x + Narrow<int>(i) * GlyphSize + gx, y + gy);
                }
            }
        }
    }
}

} // namespace

// The point is the corner of the label; the page itself starts SheetLabelHeight lower. With 320 by
// 200 screens, row 1 and page 2 give x = 8 + 2 * 328 = 664 and y = 8 + 218 = 226.
void SheetTilePlace(int row, int page, int& x, int& y) {
    x = SheetMargin + page * (GraphicsWidth + SheetGap);
    y = SheetMargin + row * (SheetLabelHeight + GraphicsHeight + SheetGap);
}

bool PreviewSheet(const std::string& dir, const ContentsTable& contents, ContactSheet& sheet,
                  std::string& error) {
    std::vector<SheetRow> rows;
    for (int n = 1; n <= contents.articleCount; ++n) {
        rows.push_back({contents.articles[n].key.Str(), contents.articles[n].title.Str(), {}, {}});
    }
    rows.push_back({HiddenPageKey, "(hidden page)", {}, {}});
    for (SheetRow& row : rows) {
        int count = 0;
        std::string why;
        // The empty page list asks for every page. Each row starts a fresh emulated PC, so nothing
        // carries over from one article to the next.
        if (!PreviewPages(dir, contents, row.key, {}, PreviewOptions{}, row.pages, count, why)) {
            // The menu background or the store itself missing stops the sheet; a missing
            // article only marks its row.
            if (FindNameIgnoringCase(dir, MenuBackgroundFile).empty() ||
                FindNameIgnoringCase(dir, ArticleStoreFile).empty()) {
                error = why;
                return false;
            }
            row.pages.clear();
            row.failure = why;
        }
    }

    // At least one column is kept, so a row with only a failure text still has a tile to be
    // written in.
    int columns = 1;
    const IndexedImage* first = nullptr;
    bool shared = true;
    for (const SheetRow& row : rows) {
        columns = std::max(columns, Narrow<int>(row.pages.size()));
        for (const IndexedImage& page : row.pages) {
            // `first` points into `rows`, which must not be changed from here on. Its palette is
            // the measure for the others and supplies the colours of background, labels and
            // frames.
            if (first == nullptr) {
                first = &page;
            } else if (page.palette != first->palette) {
                shared = false;
            }
        }
    }
    if (first == nullptr) {
        error = "the reader shows none of the articles";
        return false;
    }
    sheet = ContactSheet{};
    // Gaps lie only between tiles, margins on both sides. Three columns give 16 + 960 + 16 = 992
    // pixels in width; two rows give 16 + 420 + 8 = 444 in height, which matches SheetTilePlace:
    // 226 + 210 + 8.
    sheet.width = 2 * SheetMargin + columns * GraphicsWidth + (columns - 1) * SheetGap;
    sheet.height = 2 * SheetMargin +
                   Narrow<int>(rows.size()) * (SheetLabelHeight + GraphicsHeight) +
                   (Narrow<int>(rows.size()) - 1) * SheetGap;
    sheet.indexed = shared;
    sheet.palette = first->palette;
    const std::size_t pixels = Narrow<std::size_t>(sheet.width) * sheet.height;
    if (shared) {
        sheet.index.assign(pixels, SheetBackground);
    } else {
        sheet.rgb.assign(pixels * 3, 0);
        for (std::size_t i = 0; i < pixels; ++i) {
            std::copy_n(&first->palette[SheetBackground * 3], 3, &sheet.rgb[i * 3]);
        }
    }
    // Writes one pixel in whichever form the sheet has; the palette matters only for RGB, where
    // index 255 reads bytes 765 to 767. Nothing is checked here, so callers must keep x and y
    // inside the sheet.
    auto put = [&sheet](int x, int y, std::uint8_t index,
                        const std::array<std::uint8_t, 768>& pal) {
        const std::size_t at = Narrow<std::size_t>(y) * sheet.width + x;
        if (sheet.indexed) {
            sheet.index[at] = index;
        } else {
            std::copy_n(&pal[index * 3u], 3, &sheet.rgb[at * 3]);
        }
    };

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const SheetRow& row = rows[r];
        // A failed row has no pages but still counts as one tile, which carries its label and the
        // reader's message.
        const std::size_t count = std::max<std::size_t>(row.pages.size(), 1);
        for (std::size_t p = 0; p < count; ++p) {
            int x = 0;
            int y = 0;
            SheetTilePlace(Narrow<int>(r), Narrow<int>(p), x, y);
            std::string label = row.key;
            if (p == 0) {
                label += " " + row.title;
            }
            if (!row.failure.empty()) {
                label += ": not shown";
            } else {
                label += " " + std::to_string(p + 1) + "/" + std::to_string(row.pages.size());
            }
            DrawLabel(x, y, GraphicsWidth, label,
                      [&](int px, int py) { put(px, py, SheetLabelColour, first->palette); });
            if (!row.failure.empty()) {
                // The reader's words, in lines of 40 characters, where the page would be.
                for (std::size_t at = 0, line = 0; at < row.failure.size(); at += 40, ++line) {
                    DrawLabel(x, y + SheetLabelHeight + 8 + Narrow<int>(line) * 10, GraphicsWidth,
                              row.failure.substr(at, 40), [&](int px, int py) {
                                  put(px, py, SheetLabelColour, first->palette);
                              });
                }
                continue;
            }
            // A thin frame in the dimmest star colour sets the page off from the gaps.
            const int top = y + SheetLabelHeight - 1;
            for (int fx = x - 1; fx <= x + GraphicsWidth; ++fx) {
                put(fx, top, SheetFrameColour, first->palette);
                put(fx, top + GraphicsHeight + 1, SheetFrameColour, first->palette);
            }
            for (int fy = top; fy <= top + GraphicsHeight + 1; ++fy) {
                put(x - 1, fy, SheetFrameColour, first->palette);
                put(x + GraphicsWidth, fy, SheetFrameColour, first->palette);
            }
            const IndexedImage& page = row.pages[p];
            for (int py = 0; py < page.height; ++py) {
                for (int px = 0; px < page.width; ++px) {
                    put(x + px, y + SheetLabelHeight + py,
                        page.pixels[Narrow<std::size_t>(py) * page.width + px], page.palette);
                }
            }
        }
    }
    return true;
}

bool WriteSheetPng(const std::string& path, const ContactSheet& sheet, std::string& error) {
    if (sheet.indexed) {
        IndexedImage image;
        image.width = sheet.width;
        image.height = sheet.height;
        image.pixels = sheet.index;
        image.palette = sheet.palette;
        return WriteIndexedPng(path, image, error);
    }
    // libpng's simplified interface expects the structure zeroed and its version set before use.
    // The RGB format matches sheet.rgb: three bytes per pixel, rows without padding.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = Narrow<png_uint_32>(sheet.width);
    image.height = Narrow<png_uint_32>(sheet.height);
    image.format = PNG_FORMAT_RGB;
    return WriteSimplePng(path, image, sheet.rgb.data(), nullptr, error);
}
