// The size a window really has. After a fullscreen switch that no window manager carries out,
// SDL takes the window for the screen's size while the X server keeps it as it was.
#pragma once

#include <SDL.h>

// The window's size as the display server has it; false where that cannot be asked (not X).
bool RealWindowSize(SDL_Window* window, int& width, int& height);
