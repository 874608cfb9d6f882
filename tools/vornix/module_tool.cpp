// vornix module compile TEXT OUT | vornix module decompile MODULE TEXT: the music module's
// text form into the packed module and back.
#include "vornix/commands.h"

#include "music/music_module.h"
#include "platform/narrow.h"
#include "platform/output_file.h"
#include "vornix/module_text.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Reads the whole file unchanged, in binary mode, since the same helper serves the text and the
// packed module.
bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    // For an empty file this sets failbit on `s`, not on `in`, so the file counts as read and
    // `bytes` is empty.
    s << in.rdbuf();
    bytes = s.str();
    return in.good() || in.eof();
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string& error) {
    return WriteOutputFile(path, bytes, error);
}

int Usage() {
    std::fputs("usage: vornix module compile TEXT OUT\n"
               "       vornix module decompile MODULE TEXT\n",
               stderr);
    return 2;
}

} // namespace

int CommandModule(const ToolArgs& args) {
    // The count is tested first, so args[0] is looked at only when it exists.
    if (args.size() != 3 || (args[0] != "compile" && args[0] != "decompile")) {
        return Usage();
    }
    std::string input;
    if (!ReadFile(args[1], input)) {
        std::fprintf(stderr, "vornix module: cannot read %s\n", args[1].c_str());
        return 1;
    }
    if (args[0] == "compile") {
        std::vector<std::uint8_t> module;
        // This overload gathers the errors of all broken lines, so one run shows them together.
        std::vector<SourceError> errors;
        if (!CompileModuleText(input, module, errors)) {
            for (SourceError& error : errors) {
                // The compiler is given only the text, so the path is filled in here, before the
                // message is formatted.
                error.file = args[1];
                std::fprintf(stderr, "%s\n", FormatSourceError(error).c_str());
            }
            std::fprintf(stderr, "vornix module: %s: %zu error(s), nothing written\n",
                         args[1].c_str(), errors.size());
            return 1;
        }
        std::string error;
        // Reached only after a clean compile, so broken source leaves an existing OUT as it was.
        // The string is just a byte container; zero bytes pass through it.
        if (!WriteFile(args[2], std::string(module.begin(), module.end()), error)) {
            std::fprintf(stderr, "vornix module: cannot write %s\n", error.c_str());
            return ExitOutputNotWritten;
        }
        // A view of `module`, which has to outlive it. Patterns are numbered from 0, hence the + 1
        // below: a highest pattern of 4 is printed as 5 patterns.
        const MusicModule image{module.data(), module.size()};
        std::printf("vornix module: wrote %s: %zu bytes, %d positions, %d patterns, %zu tracks\n",
                    args[2].c_str(), module.size(), int{SongLength(image)},
                    int{HighestPattern(image)} + 1,
                    std::size_t{ModuleWord(image, TrackCountOffset(image))});
        return 0;
    }
    // Converting each char to an unsigned byte wraps modulo 256, so 0xFF survives even where char
    // is signed.
    const std::vector<std::uint8_t> module(input.begin(), input.end());
    std::string text;
    std::string error;
    bool exact = false;
    if (!DecompileModule(module, text, exact, error)) {
        std::fprintf(stderr, "vornix module: %s: %s\n", args[1].c_str(), error.c_str());
        return 1;
    }
    if (!WriteFile(args[2], text, error)) {
        std::fprintf(stderr, "vornix module: cannot write %s\n", error.c_str());
        return ExitOutputNotWritten;
    }
    // Not a failure: the text is already written and the exit status stays 0. The note only warns
    // against expecting a byte-for-byte round trip.
    if (!exact) {
        std::fprintf(stderr,
                     "vornix module: note: %s is packed differently from what the compiler "
                     "makes; compiling %s gives a module that plays the same, not the same "
                     "bytes\n",
                     args[1].c_str(), args[2].c_str());
    }
    return 0;
}
