// The window host (SDL2): the reader in a resizable window on the wall clock, keys from the
// host keyboard, the screen shown at 4:3.
#pragma once

#include "host/host_options.h"
#include "host/host_run.h"

#include <memory>

// The window row's hook: opens SDL's video and the window; exit code 1 when there is no
// display or no window can be opened.
std::unique_ptr<HostSession> OpenWindowHost(const HostOptions& options, int& exitCode);
