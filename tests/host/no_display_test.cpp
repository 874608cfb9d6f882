// Without a display the reader says so in one line: what SDL and the libraries it loads print
// themselves (the display library's complaint about XDG_RUNTIME_DIR) stays off the terminal
// unless --verbose asks for it.
#include "support/test_host.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(NoDisplay, TheReaderSaysSoInOneLine) {
    const std::string dir = FreshTestDir("no-display");
    const std::string err = dir + "/err.txt";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u "
                                "SDL_VIDEODRIVER " +
                                std::string(VORNIX_READER_PATH) +
                                " --data-dir=" + VORNIX_SOURCE_DIR + "/issue >/dev/null 2>" + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFileBytes(err),
              "vornixsys: no display for a window; use --headless to run without one\n");
}

} // namespace
