// The browser host (the build for the web, compiled by emscripten): the page's canvas, its
// key events and Web Audio, on the browser's clock; and the page's deterministic mode, the
// headless host with its shots and register log handed to the page (window.vornixResult).
#pragma once

#include "host/host_options.h"
#include "host/host_run.h"

#include <memory>

// The web row's hook: the page as the host, in real time.
std::unique_ptr<HostSession> OpenWebHost(const HostOptions& options, int& exitCode);
// The headless row's hook in the browser: the virtual clock, the key script and the frame
// limit of the headless host; its shots and the register log go to the page as JSON.
std::unique_ptr<HostSession> OpenWebHeadlessHost(const HostOptions& options, int& exitCode);
// Tells the page that the reader's main has returned with `exitCode`: after a run, or when the
// host's start refused the command line or the issue before any run.
void TellPageOfEnd(int exitCode);
