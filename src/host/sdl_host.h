// The window host (SDL2): the reader in a resizable window on the wall clock, keys from the
// host keyboard, the screen shown at 4:3.
#pragma once

#include "host/host_options.h"
#include "host/host_run.h"

#include "platform/pc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The window row's hook: opens SDL's video and the window; exit code 1 when there is no
// display or no window can be opened.
std::unique_ptr<HostSession> OpenWindowHost(const HostOptions& options, int& exitCode);

// The window host for tests, with SDL_VIDEODRIVER=dummy: its event handling as in a real run,
// but on a virtual clock (it never sleeps; the sound timeline follows the emulated clock with
// the chip on the bus and no sound device), and hooks that see the run.
struct WindowTestHooks {
    // At each retrace, before the host looks at its events (a test pushes SDL events here).
    std::function<void(Pc&, std::uint64_t frame)> onRetrace;
    // The program asks for a key, before the host looks at its events.
    std::function<void(Pc&)> onKeyWanted;
    std::function<void(Pc&, const std::string&)> onTrace;
    // The run has ended with a message: the host keeps the final text screen until a key or a
    // close (a test pushes one here).
    std::function<void(Pc&)> onHoldFinalScreen;
};
std::unique_ptr<HostSession> OpenWindowHostForTest(const HostOptions& options,
                                                   WindowTestHooks hooks, int& exitCode);
