// The intro picture decoded for a host's window icon: the picture and its palette, or false
// when the folder has none or a broken one (the program gives its own message for those).
#include "shell/shell.h"
#include "support/issue_fixture.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

TEST(IntroPicture, IsDecodedForTheIconOrRefused) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& dir);
        bool decoded;
    };
    const Case cases[] = {
        {"the test issue's", [](const std::string&) {}, true},
        {"missing", [](const std::string& d) { std::filesystem::remove(d + "/vx1_mgfx.dat"); },
         false},
        {"cut in half",
         [](const std::string& d) {
             const std::string gif = ReadFileBytes(d + "/vx1_mgfx.dat");
             WriteFileBytes(d + "/vx1_mgfx.dat", gif.substr(0, gif.size() / 2));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = FreshTestDir("intro-picture");
        WriteTestIssue(dir);
        c.spoil(dir);
        auto pc = std::make_unique<Pc>();
        pc->runtime.dataDir = dir;
        std::array<std::uint8_t, 256 * 3> palette{};
        EXPECT_EQ(DecodeIntroPicture(*pc, palette), c.decoded);
        if (c.decoded) {
            EXPECT_TRUE(std::any_of(palette.begin(), palette.end(), [](auto v) { return v != 0; }));
            EXPECT_TRUE(std::any_of(pc->vga.frameBuffer.begin(),
                                    pc->vga.frameBuffer.begin() + 320 * 200,
                                    [](auto v) { return v != 0; }));
        }
    }
}

} // namespace
