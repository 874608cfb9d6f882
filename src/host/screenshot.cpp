#include "host/screenshot.h"

#include "host/screen_image.h"
#ifndef __EMSCRIPTEN__
#include "host/png_image.h"
#endif

#include <fstream>

std::string TextShotPath(const std::string& path) {
    std::string textPath = path;
    const std::size_t dot = textPath.rfind('.');
    const std::size_t slash = textPath.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        textPath.resize(dot);
    }
    return textPath + ".txt";
}

std::string SaveScreenshot(const Pc& pc, const std::string& path) {
    if (ShowsGraphics(pc.vga)) {
#ifdef __EMSCRIPTEN__
        return std::string(); // the browser build has no PNG writer; its page takes the shots
#else
        return WriteIndexedPng(path, GraphicsScreenImage(pc)) ? path : std::string();
#endif
    }
    const std::string textPath = TextShotPath(path);
    std::ofstream out(textPath, std::ios::binary);
    out << TextScreenDump(pc.vga);
    out.close(); // a write that fails as the file is closed fails the shot too
    return out ? textPath : std::string();
}
