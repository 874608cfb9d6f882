// Reads a gzip-compressed test data file whole (the tests and benchmarks keep their reference
// data compressed).
#pragma once

#include "platform/narrow.h"

#include <zlib.h>

#include <cstddef>
#include <string>

inline bool ReadGzipFile(const std::string& path, std::string& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    out.clear();
    char buffer[65536];
    int n = 0;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) {
        out.append(buffer, Narrow<std::size_t>(n));
    }
    gzclose(f);
    return n == 0;
}
