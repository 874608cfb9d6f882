// Shared by the fuzz targets: a fresh emulated PC for each input, the input as an in-memory
// file, and a check that stops the run (a finding) when a promise of the code is broken.
#pragma once

#include "platform/console.h"
#include "platform/pc.h"
#include "platform/runtime.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// A clean end of the program (its own message, a run-time error) is not a finding.
template <typename Body> void RunToEnd(Body&& body) {
    try {
        body();
    } catch (const ProgramEnd&) {
    }
}

inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// A PC after the console's start-up, with `bytes` as the file `name`.
inline std::unique_ptr<Pc> PcWithFile(const std::string& name, const std::uint8_t* bytes,
                                      std::size_t size) {
    auto pc = std::make_unique<Pc>();
    pc->runtime.memoryFiles.push_back(MemoryFile{name, {bytes, bytes + size}});
    ConsoleStartUp(*pc);
    return pc;
}
