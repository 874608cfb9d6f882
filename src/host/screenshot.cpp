/*
 * Branches on whether the screen shows graphics to pick the writer, and turns the writer's success
 * flag into a path or an empty string.
 */
#include "host/screenshot.h"

#include "host/screen_image.h"
#ifndef __EMSCRIPTEN__
#include "host/png_image.h"
#endif

#include "platform/output_file.h"

std::string TextShotPath(const std::string& path) {
    std::string textPath = path;
    const std::size_t dot = textPath.rfind('.');
    const std::size_t slash = textPath.rfind('/');
    // Only a dot after the last slash starts an extension: "a/b.png" becomes "a/b.txt", but
    // "shots.d/run" keeps its directory and becomes "shots.d/run.txt".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        textPath.resize(dot);
    }
    return textPath + ".txt";
}

std::string SaveScreenshot(const Pc& pc, const std::string& path, std::string& error) {
    if (ShowsGraphics(pc.vga)) {
#ifdef __EMSCRIPTEN__
        // The browser build has no PNG writer; its page takes the shots.
        error = path + ": no PNG writer here";
        return std::string();
#else
        return WriteIndexedPng(path, GraphicsScreenImage(pc), error) ? path : std::string();
#endif
    }
    const std::string textPath = TextShotPath(path);
    return WriteOutputFile(textPath, TextScreenDump(pc.vga), error) ? textPath : std::string();
}

// Drops the reason, so an empty result is the caller's only sign of failure.
std::string SaveScreenshot(const Pc& pc, const std::string& path) {
    std::string error;
    return SaveScreenshot(pc, path, error);
}
