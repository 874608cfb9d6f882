// The layers of the source tree: each folder of src includes only its own headers and those of
// the folders below it, as docs/architecture.md draws them and src/CMakeLists.txt links them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

// The sets are complete as written and are not followed further: "host" may include "shell", but
// not "articles", although "shell" may. A new folder needs its own entry, or the test stops at its
// first source file.
const std::map<std::string, std::set<std::string>> AllowedIncludes = {
    {"platform", {"platform"}},
    {"screen", {"screen", "platform"}},
    {"pictures", {"pictures", "screen", "platform"}},
    {"articles", {"articles", "screen", "platform"}},
    {"contents", {"contents", "pictures", "screen", "platform"}},
    {"music", {"music", "platform"}},
    {"shell", {"shell", "articles", "contents", "music", "pictures", "screen", "platform"}},
    {"host", {"host", "shell", "platform"}},
};

// A file's layer is the name of the folder that directly holds it, so a nested folder is looked up
// by its own name. Only quoted includes that begin with a folder are checked; "name.h" and <name>
// do not match the pattern.
TEST(Layers, EachFolderIncludesOnlyTheLayersBelowIt) {
    const std::filesystem::path src = std::filesystem::path(VORNIX_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/)re");
    int filesRead = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
            continue;
        }
        const std::string folder = entry.path().parent_path().filename().string();
        const auto allowed = AllowedIncludes.find(folder);
        // This has to stop the test, because `allowed` is dereferenced below. A forbidden include
        // only records a failure, so one run lists them all.
        ASSERT_NE(allowed, AllowedIncludes.end()) << "a folder the layers do not know: " << folder;
        std::ifstream in(entry.path());
        std::string line;
        int lineNumber = 0;
        while (std::getline(in, line)) {
            ++lineNumber;
            std::smatch m;
            if (std::regex_search(line, m, include)) {
                EXPECT_TRUE(allowed->second.contains(m[1].str()))
                    << entry.path().string() << ":" << lineNumber << " includes " << m[1].str();
            }
        }
        ++filesRead;
    }
    // Keeps an empty source folder from passing.
    EXPECT_GT(filesRead, 0);
}

} // namespace
