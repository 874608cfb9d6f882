// The hosts' screenshots: the screen as shown, in one format for every host.
#pragma once

#include "platform/pc.h"

#include <string>

// The 320x200 screen as an indexed PNG at `path` (the exact palette indices and the DAC's
// colours); the text screen as UTF-8 text (TextScreenDump) at `path` with the extension .txt.
// Each is written whole or not at all. Returns the file written, empty when it could not be
// written, with "FILE: reason" in `error`.
std::string SaveScreenshot(const Pc& pc, const std::string& path, std::string& error);
std::string SaveScreenshot(const Pc& pc, const std::string& path);
// The file SaveScreenshot writes for `path` when the text screen is shown.
std::string TextShotPath(const std::string& path);
