// The window host (SDL2): the reader in a resizable window on the wall clock, keys from the
// host keyboard, the screen shown at 4:3.
#pragma once

#include "host/host_options.h"
#include "platform/pc.h"

#include <functional>

// Runs the reader in a window; returns its exit code, or 1 when no window can be opened.
int RunSdlHost(const HostOptions& options);
// The same with another program on the emulated PC (a check of the host itself).
int RunSdlHost(const HostOptions& options, const std::function<void(Pc&)>& program);
