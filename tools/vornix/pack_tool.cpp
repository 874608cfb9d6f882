// vornix pack SRC_DIR OUT: the article sources of an issue into its article store.
#include "vornix/commands.h"

#include "platform/narrow.h"
#include "platform/output_file.h"
#include "vornix/pack_articles.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Writes beside the target and renames, so a failed write leaves no half store behind.
bool WriteStore(const std::filesystem::path& out, const std::string& bytes, std::string& error) {
    return WriteOutputFile(out.string(), bytes, error);
}

} // namespace

int CommandPack(const ToolArgs& args) {
    if (args.size() != 2) {
        std::fputs("usage: vornix pack SRC_DIR OUT\n", stderr);
        return 2;
    }
    const std::filesystem::path sourceDir = args[0];
    const std::filesystem::path out = args[1];

    // The sources come in file-name order and are packed in the order given, so renaming a file
    // can move its article within the store.
    const SourceDirectory dir = ReadArticleSources(sourceDir);
    if (!dir.error.empty()) {
        std::fprintf(stderr, "vornix pack: %s\n", dir.error.c_str());
        return 1;
    }
    // A readable folder without sources is no read error, so it is caught here, before an empty
    // store could replace OUT.
    if (dir.sources.empty()) {
        std::fprintf(stderr, "vornix pack: no *.txt article sources in %s\n",
                     sourceDir.string().c_str());
        return 1;
    }

    const PackResult result = PackArticles(dir.sources);
    // Warnings are printed even when errors follow, and on their own they do not stop the store
    // from being written.
    for (const PackMessage& warning : result.warnings) {
        std::fprintf(stderr, "%s (warning)\n", FormatPackMessage(warning).c_str());
    }
    for (const PackMessage& error : result.errors) {
        std::fprintf(stderr, "%s\n", FormatPackMessage(error).c_str());
    }
    // With errors the store is empty, so this return must come before the write; an existing OUT
    // stays as it was.
    if (!result.errors.empty()) {
        std::fprintf(stderr, "vornix pack: %zu error(s); %s not written\n", result.errors.size(),
                     out.string().c_str());
        return 1;
    }
    std::string error;
    // A failed write has its own exit code, so a script can tell it from bad sources, which give
    // 1.
    if (!WriteStore(out, result.store, error)) {
        std::fprintf(stderr, "vornix pack: cannot write %s\n", error.c_str());
        return ExitOutputNotWritten;
    }
    std::printf("vornix pack: %zu articles, %zu bytes into %s\n", dir.sources.size(),
                result.store.size(), out.string().c_str());
    return 0;
}
