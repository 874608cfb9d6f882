// The presenter lays the picture out in what the window really shows: after a fullscreen
// switch no window manager carried out, SDL's surface has the screen's size while the window
// kept its own, and the picture must lie whole inside the window's part.
#include "host/sdl_presenter.h"
#include "platform/pc.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

TEST(Presenter, LaysThePictureOutInTheVisiblePartOfTheSurface) {
    ASSERT_EQ(setenv("SDL_VIDEODRIVER", "dummy", 1), 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        GTEST_SKIP() << "SDL's dummy video driver is not available";
    }
    SDL_Window* window = SDL_CreateWindow("test", 0, 0, 1024, 768, 0);
    ASSERT_NE(window, nullptr);
    Pc pc;
    pc.vga.videoMode = GraphicsMode13h;

    struct Case {
        const char* what;
        int visibleWidth, visibleHeight;
        SDL_Rect dest;
    };
    const Case cases[] = {
        {"the whole surface", 0, 0, {0, 0, 1024, 768}},
        {"a 640x480 window under a 1024x768 surface", 640, 480, {0, 0, 640, 480}},
        {"a wide window: letterboxed at its sides", 800, 480, {80, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        Presenter presenter;
        presenter.window = window;
        presenter.SetVisibleSize(c.visibleWidth, c.visibleHeight);
        presenter.Show(pc, false);
        EXPECT_EQ(presenter.dest.x, c.dest.x) << c.what;
        EXPECT_EQ(presenter.dest.y, c.dest.y) << c.what;
        EXPECT_EQ(presenter.dest.w, c.dest.w) << c.what;
        EXPECT_EQ(presenter.dest.h, c.dest.h) << c.what;
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The window's pixels, row by row.
std::vector<std::uint32_t> WindowPixels(SDL_Window* window) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch);
        pixels.insert(pixels.end(), row, row + s->w);
    }
    return pixels;
}

// A frame drawn after another shows what a presenter that draws it afresh shows: the changed
// pixels are found from the indices and the palette entries that changed.
TEST(Presenter, AFrameDrawnOverTheLastShowsWhatAFreshDrawShows) {
    ASSERT_EQ(setenv("SDL_VIDEODRIVER", "dummy", 1), 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        GTEST_SKIP() << "SDL's dummy video driver is not available";
    }
    // 500 wide: the columns are blended, so a changed pixel reaches its neighbours' columns.
    SDL_Window* overWindow = SDL_CreateWindow("over", 0, 0, 500, 375, 0);
    SDL_Window* freshWindow = SDL_CreateWindow("fresh", 0, 0, 500, 375, 0);
    ASSERT_NE(overWindow, nullptr);
    ASSERT_NE(freshWindow, nullptr);

    auto firstFrame = [](Pc& pc) {
        pc.vga.videoMode = GraphicsMode13h;
        for (std::size_t i = 0; i < 64000; ++i) {
            pc.vga.frameBuffer[i] = static_cast<std::uint8_t>(i % 7);
        }
        for (std::size_t i = 0; i < pc.vga.dac.size(); ++i) {
            pc.vga.dac[i] = static_cast<std::uint8_t>(i * 5 % 64);
        }
    };
    struct Case {
        const char* what;
        void (*change)(Pc& pc);
        void (*thenChange)(Pc& pc) = nullptr; // after the changed frame is shown
    };
    const Case cases[] = {
        {"nothing changed", [](Pc&) {}},
        {"one entry recoloured", [](Pc& pc) { pc.vga.dac[5 * 3] = 63; }},
        {"one pixel given another index", [](Pc& pc) { pc.vga.frameBuffer[100 * 320 + 200] = 6; }},
        {"pixels given an entry of the same colour",
         [](Pc& pc) {
             for (int c = 0; c < 3; ++c) {
                 pc.vga.dac[200 * 3 + c] = pc.vga.dac[3 * 3 + c];
             }
             pc.vga.frameBuffer[0] = 200;
             pc.vga.frameBuffer[63999] = 200;
         }},
        {"an entry recoloured and the last row redrawn",
         [](Pc& pc) {
             pc.vga.dac[2 * 3 + 1] = 0;
             for (int x = 0; x < 320; ++x) {
                 pc.vga.frameBuffer[199 * 320 + x] = 9;
             }
         }},
        {"an entry recoloured, shown, and given its colour back",
         [](Pc& pc) { pc.vga.dac[4 * 3 + 2] = 63; },
         [](Pc& pc) { pc.vga.dac[4 * 3 + 2] = (4 * 3 + 2) * 5 % 64; }}, // as firstFrame
    };
    for (const Case& c : cases) {
        Pc pc;
        firstFrame(pc);
        Presenter over;
        over.window = overWindow;
        over.Show(pc, false);
        c.change(pc);
        over.Show(pc, false);
        if (c.thenChange != nullptr) {
            c.thenChange(pc);
            over.Show(pc, false);
        }
        Presenter fresh;
        fresh.window = freshWindow;
        fresh.Show(pc, false);
        EXPECT_EQ(WindowPixels(overWindow), WindowPixels(freshWindow)) << c.what;
    }
    SDL_DestroyWindow(overWindow);
    SDL_DestroyWindow(freshWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
