// The presenter lays the picture out in what the window really shows: after a fullscreen
// switch no window manager carried out, SDL's surface has the screen's size while the window
// kept its own, and the picture must lie whole inside the window's part.
#include "host/sdl_presenter.h"
#include "platform/pc.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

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

} // namespace
