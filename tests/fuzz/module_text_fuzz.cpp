// The module compiler on any text. What it compiles the player accepts, and the text the
// decompiler gives back compiles to the same bytes.
#include "fuzz_support.h"

#include "music/music_module.h"
#include "vornix/module_text.h"

#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> module;
    std::string error;
    if (!CompileModuleText(text, module, error)) {
        Require(!error.empty(), "a refused text says why");
        return 0;
    }
    Require(CheckModule(MusicModule{module.data(), module.size()}).empty(),
            "the player accepts what the compiler makes");
    std::string back;
    bool exact = false;
    Require(DecompileModule(module, back, exact, error), "a compiled module decompiles");
    Require(exact, "the decompiled text compiles to the same bytes");
    return 0;
}
