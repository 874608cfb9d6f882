// The window host's presenter: draws the emulated screen into the window's own surface. The
// 320x200 or 640x400 screen is scaled to the largest 4:3 rectangle of the window (letterboxed
// in black), and only the window pixels whose source pixels changed since the last frame are
// redrawn and sent, so a program that pulses one colour costs next to nothing.
#pragma once

#include "host/screen_image.h"
#include "platform/pc.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

// The changed pixels of one source row, [x0, x1]; x0 > x1 when none changed.
struct RowChange {
    int x0 = 1;
    int x1 = 0;
    bool Any() const { return x0 <= x1; }
};

// Draws the emulated screen into the window's surface.
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr; // the window's, as last seen
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    // The part of the window the display really shows, when the host knows it to be smaller
    // than the surface SDL gives (a fullscreen switch no window manager carried out); 0: the
    // whole surface. The picture is laid out in it.
    int visibleWidth = 0;
    int visibleHeight = 0;
    int layoutWidth = 0;
    int layoutHeight = 0;
    // Drawn into instead of the window's surface when that is not 32 bits with 8-bit
    // components; blitted across.
    SDL_Surface* staging = nullptr;
    bool fullRedraw = true;
    bool failureReported = false;

    // The source picture as last drawn, in the drawing surface's pixel format.
    int sourceWidth = 0;
    int sourceHeight = 0;
    Uint32 packedFormat = SDL_PIXELFORMAT_UNKNOWN;
    std::vector<std::uint32_t> shown;
    std::vector<std::uint32_t> next;
    std::vector<std::uint8_t> textPixels;
    // The graphics screen as last drawn: its colour indices and its packed palette, so that
    // the next frame finds its changed pixels from the indices that differ and the entries
    // whose colour differs without packing every pixel or entry again. Empty when `shown` holds
    // anything else.
    std::vector<std::uint8_t> shownIndices;
    std::array<std::uint32_t, 256> shownPalette{};
    std::array<std::uint8_t, 256 * 3> shownDac{}; // the DAC shownPalette was packed from
    // For each row of shownIndices the entries it uses, one bit each: a recoloured entry
    // sends only the rows that use it to be looked at again.
    using EntrySet = std::array<std::uint64_t, 4>;
    std::vector<EntrySet> rowEntries;
    // The text screen as last drawn, to skip drawing it again when nothing changed.
    std::array<std::uint16_t, TextColumns * TextRows> shownText{};
    int shownCursor = -1;

    SDL_Rect dest{};
    ScaleMap columns;
    ScaleMap rows;
    // Each source row scaled to the window's width; kept, so that a window row that mixes
    // two source rows can be drawn when only one of them changed.
    std::vector<std::uint32_t> scaledRows;
    std::vector<RowChange> changes;
    std::vector<SDL_Rect> rects;

    Presenter() = default;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;
    ~Presenter();

    SDL_Surface* Target() const { return staging != nullptr ? staging : surface; }

    // Looks at the window's surface; a new one (after a resize) needs a full redraw.
    bool AcquireSurface();

    std::array<std::uint32_t, 256> PackPalette(const Palette8& palette) const;

    // Places the picture in the largest 4:3 rectangle of the window and maps its pixels.
    void Layout();

    // Draws the screen as the Pc shows it now.
    void Show(const Pc& pc, bool cursorLit);
    // Show's graphics frame after a graphics frame of the same size: brings `shown` up to
    // date in the changed spans only and draws those.
    void ShowGraphicsChanges(const Pc& pc);

    // Draws the last picture again (after the window was uncovered or resized).
    void Refresh();
    // The host found the window's real size: lay the picture out in it from the next frame.
    void SetVisibleSize(int width, int height);

    // Scales window columns [from, to] of source row y into its kept row.
    void ScaleRow(int y, int from, int to);

    // Draws the window pixels of `r` (relative to the picture's rectangle) from the kept rows.
    void DrawRect(SDL_Surface* target, const SDL_Rect& r);

    // Brings the window up to date with `shown`: everything after a full redraw, otherwise
    // the window pixels that take a changed source pixel, in rectangles that join the
    // changes of neighbouring rows where they overlap.
    void Compose();
};
