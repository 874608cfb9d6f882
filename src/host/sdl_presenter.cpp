/*
 * Draws the emulated screen into the window's surface, scaled to a fitted rectangle, and repaints
 * just the parts that changed. Show turns the screen into packed pixels in shown and notes the
 * changed span of each source row in changes; for a graphics screen already on display,
 * ShowGraphicsChanges does this straight from the indices and the DAC. Compose then scales the
 * changed rows across into scaledRows, blends them down into the target and updates the window.
 * AcquireSurface has to come first, as it sets the pixel format and raises fullRedraw when the
 * surface or layout is new.
 */
#include "host/sdl_presenter.h"

#include "platform/narrow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Builds a 256-bit set of the palette entries a row uses, in four 64-bit words: index 70 sets bit
// 6 of word 1.
Presenter::EntrySet EntriesOf(const std::uint8_t* indices, std::size_t count) {
    Presenter::EntrySet set{};
    for (std::size_t i = 0; i < count; ++i) {
        set[indices[i] / 64] |= std::uint64_t{1} << (indices[i] % 64);
    }
    return set;
}

} // namespace

// Just the staging surface is freed here; the window surface belongs to SDL and goes with the
// window.
Presenter::~Presenter() {
    if (staging != nullptr) {
        SDL_FreeSurface(staging);
    }
}

bool Presenter::AcquireSurface() {
    // SDL drops the old surface when the window is resized, so it is asked for again at each call
    // and not taken from the member.
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (s == nullptr) {
        // The flag keeps a lasting failure from printing a message at every frame.
        if (!failureReported) {
            std::fprintf(stderr, "vornixsys: cannot draw into the window: %s\n", SDL_GetError());
            failureReported = true;
        }
        surface = nullptr;
        return false;
    }
    // A visible size of 0 or less means the whole surface, and a larger one is cut to it: on a
    // surface 800 wide, 640 gives 640 and 1000 gives 800.
    const int layoutW = visibleWidth > 0 ? std::min(visibleWidth, s->w) : s->w;
    const int layoutH = visibleHeight > 0 ? std::min(visibleHeight, s->h) : s->h;
    if (s != surface || s->w != surfaceWidth || s->h != surfaceHeight || layoutW != layoutWidth ||
        layoutH != layoutHeight) {
        surface = s;
        surfaceWidth = s->w;
        surfaceHeight = s->h;
        layoutWidth = layoutW;
        layoutHeight = layoutH;
        if (staging != nullptr) {
            SDL_FreeSurface(staging);
            staging = nullptr;
        }
        const SDL_PixelFormat* f = s->format;
        // The scaling code writes 32-bit pixels with 8 bits per colour on byte borders. A surface
        // in another layout, such as a 16-bit one, is drawn through staging, and SDL converts it
        // in the blit.
        const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 &&
                            f->Bloss == 0 && f->Rshift % 8 == 0 && f->Gshift % 8 == 0 &&
                            f->Bshift % 8 == 0;
        if (!direct) {
            staging = SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, SDL_PIXELFORMAT_XRGB8888);
            if (staging == nullptr) {
                // Forgetting the surface makes the next call see a new one and try the setup
                // again.
                surface = nullptr;
                return false;
            }
        }
        // In another pixel format the source is packed again at the next frame.
        if (Target()->format->format != packedFormat) {
            packedFormat = Target()->format->format;
            // An empty shown makes sameSize false in Show, so the old packed pixels are neither
            // compared nor reused.
            shown.clear();
        }
        shownCursor = -1;
        fullRedraw = true;
    }
    return true;
}

// Packs for the current target, so it needs a successful AcquireSurface before it.
std::array<std::uint32_t, 256> Presenter::PackPalette(const Palette8& palette) const {
    std::array<std::uint32_t, 256> packed{};
    for (std::size_t i = 0; i < packed.size(); ++i) {
        packed[i] =
            SDL_MapRGB(Target()->format, palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
    }
    return packed;
}

// Takes effect at the next AcquireSurface, which compares the layout size and asks for a full
// redraw when it differs.
void Presenter::SetVisibleSize(int width, int height) {
    visibleWidth = width;
    visibleHeight = height;
}

void Presenter::Layout() {
    const DisplayRect fit = FitDisplayRect(layoutWidth, layoutHeight);
    dest = SDL_Rect{fit.x, fit.y, fit.width, fit.height};
    columns = MakeScaleMap(sourceWidth, dest.w);
    rows = MakeScaleMap(sourceHeight, dest.h);
    scaledRows.assign(Narrow<std::size_t>(sourceHeight) * dest.w, 0);
}

void Presenter::Show(const Pc& pc, bool cursorLit) {
    if (!AcquireSurface()) {
        return;
    }
    const bool graphics = ShowsGraphics(pc.vga);
    const int width = graphics ? GraphicsWidth : TextImageWidth;
    const int height = graphics ? GraphicsHeight : TextImageHeight;
    const bool sameSize = width == sourceWidth && height == sourceHeight && !shown.empty();
    if (!graphics) {
        // The text screen changes rarely: draw it only when its cells or cursor did.
        const int cursor = cursorLit ? pc.console.row * 256 + pc.console.column : 0;
        if (sameSize && !fullRedraw && cursor == shownCursor && pc.vga.textMemory == shownText) {
            return;
        }
        shownText = pc.vga.textMemory;
        shownCursor = cursor;
    } else {
        // No text cursor has this value, so the first text frame after graphics is drawn even if
        // the text memory is the same.
        shownCursor = -1;
    }
    const std::size_t count = Narrow<std::size_t>(width) * height;
    // shownIndices is empty after a text screen, so the first graphics frame takes the full path
    // below and fills the state that ShowGraphicsChanges relies on.
    if (graphics && sameSize && !fullRedraw && shownIndices.size() == count) {
        ShowGraphicsChanges(pc);
        return;
    }
    next.resize(count);
    if (graphics) {
        const auto palette = PackPalette(DacPalette8(pc.vga));
        for (std::size_t i = 0; i < count; ++i) {
            next[i] = palette[pc.vga.frameBuffer[i]];
        }
        // Indices, packed palette, DAC and row sets must describe the same frame, as the next one
        // is compared with them.
        shownIndices.assign(pc.vga.frameBuffer.begin(), pc.vga.frameBuffer.begin() + count);
        shownPalette = palette;
        shownDac = pc.vga.dac;
        rowEntries.resize(Narrow<std::size_t>(height));
        for (std::size_t y = 0; y < rowEntries.size(); ++y) {
            rowEntries[y] = EntriesOf(&shownIndices[y * Narrow<std::size_t>(width)],
                                      Narrow<std::size_t>(width));
        }
    } else {
        shownIndices.clear();
        textPixels.resize(count);
        RenderTextIndexed(pc.vga, pc.console, cursorLit, textPixels.data());
        const auto palette = PackPalette(TextPalette8());
        for (std::size_t i = 0; i < count; ++i) {
            next[i] = palette[textPixels[i]];
        }
    }
    // Set before Compose, whose Layout reads the source size. The full redraw also skips the
    // comparison below, where shown may have another length than next.
    if (!sameSize) {
        sourceWidth = width;
        sourceHeight = height;
        fullRedraw = true;
    }
    changes.assign(Narrow<std::size_t>(height), RowChange{});
    bool anyChange = false;
    if (!fullRedraw) {
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* now = &next[Narrow<std::size_t>(y) * width];
            const std::uint32_t* before = &shown[Narrow<std::size_t>(y) * width];
            if (std::memcmp(now, before, Narrow<std::size_t>(width) * 4) == 0) {
                continue;
            }
            RowChange& change = changes[Narrow<std::size_t>(y)];
            change.x0 = 0;
            // No bound is needed here or in the loop below: memcmp has found a difference in this
            // row, so both stop at a differing pixel.
            while (now[change.x0] == before[change.x0]) {
                ++change.x0;
            }
            change.x1 = width - 1;
            while (now[change.x1] == before[change.x1]) {
                --change.x1;
            }
            anyChange = true;
        }
    }
    // ScaleRow reads from shown, so the swap comes before Compose; the old buffer is kept as next
    // for reuse.
    shown.swap(next);
    if (fullRedraw || anyChange) {
        Compose();
    }
}

// Expects the source size, shownIndices, shownPalette, shownDac and rowEntries of the frame on
// display, and brings them up to date along with shown.
void Presenter::ShowGraphicsChanges(const Pc& pc) {
    // Only the entries whose DAC value changed are packed again (a pulsing colour is one).
    std::array<bool, 256> recoloured{};
    EntrySet recolouredSet{};
    if (pc.vga.dac != shownDac) {
        const SDL_PixelFormat* format = Target()->format;
        for (std::size_t i = 0; i < recoloured.size(); ++i) {
            const std::uint8_t* rgb = &pc.vga.dac[i * 3];
            if (std::memcmp(rgb, &shownDac[i * 3], 3) == 0) {
                continue;
            }
            const std::uint32_t packed =
                SDL_MapRGB(format, Dac6To8(rgb[0]), Dac6To8(rgb[1]), Dac6To8(rgb[2]));
            // A changed DAC value counts just when its packed colour differs too.
            recoloured[i] = packed != shownPalette[i];
            if (recoloured[i]) {
                recolouredSet[i / 64] |= std::uint64_t{1} << (i % 64);
            }
            shownPalette[i] = packed;
        }
        shownDac = pc.vga.dac;
    }
    const std::array<std::uint32_t, 256>& palette = shownPalette;
    const auto width = Narrow<std::size_t>(sourceWidth);
    changes.assign(Narrow<std::size_t>(sourceHeight), RowChange{});
    bool anyChange = false;
    for (std::size_t y = 0; y < changes.size(); ++y) {
        const std::uint8_t* now = &pc.vga.frameBuffer[y * width];
        std::uint8_t* before = &shownIndices[y * width];
        const bool sameIndices = std::memcmp(now, before, width) == 0;
        if (sameIndices) {
            const EntrySet& used = rowEntries[y];
            // A row with the same indices is skipped unless it uses a recoloured entry: if just
            // entry 70 changed, a row with indices 0 to 63 costs four ANDs and no pixel loop.
            if (((used[0] & recolouredSet[0]) | (used[1] & recolouredSet[1]) |
                 (used[2] & recolouredSet[2]) | (used[3] & recolouredSet[3])) == 0) {
                continue;
            }
        } else {
            rowEntries[y] = EntriesOf(now, width);
        }
        // A pixel changes when its index does or its entry's colour does.
        std::size_t x0 = width;
        std::size_t x1 = 0;
        for (std::size_t x = 0; x < width; ++x) {
            if (now[x] != before[x] || recoloured[now[x]]) {
                x0 = std::min(x0, x);
                x1 = x;
            }
        }
        if (x0 == width) {
            continue;
        }
        std::uint32_t* packed = &shown[y * width];
        // The whole span is rewritten, including unchanged pixels inside it: changes at 10 and 200
        // copy 10 to 200. Updating before keeps shownIndices equal to what shown displays.
        for (std::size_t x = x0; x <= x1; ++x) {
            packed[x] = palette[now[x]];
            before[x] = now[x];
        }
        changes[y] = RowChange{Narrow<int>(x0), Narrow<int>(x1)};
        anyChange = true;
    }
    if (anyChange) {
        Compose();
    }
}

// Puts the last frame up again without the emulated machine. With a new layout it is composed anew
// from shown; if shown is empty, the surface goes out as it is until Show packs a frame.
void Presenter::Refresh() {
    if (!AcquireSurface()) {
        return;
    }
    if (fullRedraw && !shown.empty()) {
        Compose();
    } else {
        SDL_UpdateWindowSurface(window);
    }
}

// Scales one source row across, for the columns from and to inclusive, counted from the left edge
// of dest.
void Presenter::ScaleRow(int y, int from, int to) {
    const std::uint32_t* in = &shown[Narrow<std::size_t>(y) * sourceWidth];
    std::uint32_t* out = &scaledRows[Narrow<std::size_t>(y) * dest.w];
    const int* first = columns.first.data();
    const std::uint16_t* weight = columns.weight.data();
    if (columns.whole) {
        for (int x = from; x <= to; ++x) {
            out[x] = in[first[x]];
        }
        return;
    }
    for (int x = from; x <= to; ++x) {
        const int i = first[x];
        // The test also guards the read of in[i + 1]: the map must give FullWeight where i is the
        // last source column.
        out[x] = weight[x] == FullWeight ? in[i] : BlendPixels(in[i], in[i + 1], weight[x]);
    }
}

// The rectangle is relative to dest, and the scaled lines it needs must already be current, for a
// blended row both first and the one after it.
void Presenter::DrawRect(SDL_Surface* target, const SDL_Rect& r) {
    const int width = dest.w;
    for (int y = r.y; y < r.y + r.h; ++y) {
        const int first = rows.first[Narrow<std::size_t>(y)];
        const std::uint32_t weight = rows.weight[Narrow<std::size_t>(y)];
        // The pitch is in bytes and may exceed the row's pixels, so the row is found with a byte
        // pointer before the cast.
        auto* out =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target->pixels) +
                                             Narrow<std::size_t>(dest.y + y) * target->pitch) +
            dest.x + r.x;
        const std::uint32_t* a = &scaledRows[Narrow<std::size_t>(first) * width] + r.x;
        if (weight == FullWeight) {
            std::memcpy(out, a, Narrow<std::size_t>(r.w) * 4);
        } else {
            BlendRow(out, a, a + width, r.w, weight);
        }
    }
}

void Presenter::Compose() {
    SDL_Surface* target = Target();
    const bool full = fullRedraw;
    if (full) {
        // Clears the whole target, so the area around dest is black.
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        Layout();
        changes.assign(Narrow<std::size_t>(sourceHeight), RowChange{0, sourceWidth - 1});
    }
    rects.clear();
    SDL_Rect pending{0, 0, 0, 0};
    for (int y = 0; y < sourceHeight; ++y) {
        const RowChange change = changes[Narrow<std::size_t>(y)];
        if (!change.Any()) {
            continue;
        }
        int x0 = 0;
        int x1 = 0;
        WindowRange(columns, change.x0, change.x1, x0, x1);
        int y0 = 0;
        int y1 = 0;
        WindowRange(rows, y, y, y0, y1);
        if (x0 > x1) {
            continue;
        }
        // Done before the test on y0, so that scaledRows stays in step with shown even for a
        // source row that reaches no window row.
        ScaleRow(y, x0, x1);
        if (y0 > y1) {
            continue;
        }
        const SDL_Rect r{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        // Join with the rectangle above when they touch and their columns overlap.
        const int joinedX0 = std::min(pending.x, r.x);
        const int joinedX1 = std::max(pending.x + pending.w, r.x + r.w);
        // The joined width is at most the sum of both when the columns overlap or touch. Columns
        // 10 to 29 and 25 to 34 join to 25 wide, within 30; 10 to 29 and 40 to 49 would need 40
        // and stay apart.
        if (pending.w > 0 && r.y <= pending.y + pending.h &&
            joinedX1 - joinedX0 <= pending.w + r.w) {
            pending = SDL_Rect{joinedX0, pending.y, joinedX1 - joinedX0, r.y + r.h - pending.y};
        } else {
            if (pending.w > 0) {
                rects.push_back(pending);
            }
            pending = r;
        }
    }
    if (pending.w > 0) {
        rects.push_back(pending);
    }
    if (SDL_MUSTLOCK(target)) {
        SDL_LockSurface(target);
    }
    // Drawing waits until the loop above has scaled the changed rows, because a window row can
    // blend a source row with the next one. The rectangles then move from dest to window
    // coordinates for the blit and the update.
    for (SDL_Rect& r : rects) {
        DrawRect(target, r);
        r.x += dest.x;
        r.y += dest.y;
    }
    if (SDL_MUSTLOCK(target)) {
        SDL_UnlockSurface(target);
    }
    if (full) {
        // Covers the black borders too, which the rectangles inside dest leave out.
        rects.assign(1, SDL_Rect{0, 0, surfaceWidth, surfaceHeight});
    }
    if (staging != nullptr) {
        for (SDL_Rect r : rects) {
            // SDL_BlitSurface may write the clipped area back into its target rectangle, so it
            // gets a copy and rects stays intact for the update below.
            SDL_Rect to = r;
            SDL_BlitSurface(staging, &r, surface, &to);
        }
    }
    if (full) {
        SDL_UpdateWindowSurface(window);
    } else if (!rects.empty()) {
        SDL_UpdateWindowSurfaceRects(window, rects.data(), Narrow<int>(rects.size()));
    }
    fullRedraw = false;
}
