#include "host/screenshot.h"

#include "host/png_image.h"
#include "host/screen_image.h"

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
        return WriteIndexedPng(path, GraphicsScreenImage(pc)) ? path : std::string();
    }
    const std::string textPath = TextShotPath(path);
    std::ofstream out(textPath, std::ios::binary);
    out << TextScreenDump(pc.vga);
    out.close(); // a write that fails as the file is closed fails the shot too
    return out ? textPath : std::string();
}
