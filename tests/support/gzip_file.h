// Reads a gzip-compressed test data file whole (the tests and benchmarks keep their reference
// data compressed), and packs bytes as gzip (captures built in a test).
#pragma once

#include "platform/narrow.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// `in` as one gzip stream at `level` (zlib's 1 to 9).
inline std::vector<std::uint8_t> GzipBytes(const std::vector<std::uint8_t>& in, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    std::vector<std::uint8_t> out(deflateBound(&z, Narrow<uLong>(in.size())) + 32);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = Narrow<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = Narrow<uInt>(out.size());
    const bool whole = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(whole ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}
