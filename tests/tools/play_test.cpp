// vornix play as a command, on SDL's dummy sound device (which takes the sound at the real
// rate, so each case plays no more than a second or so): keys scripted on a pipe, what it
// prints, its exit code.
#include "support/chip_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace {

namespace fs = std::filesystem;

// A note on channel 0, 0.8 s in all; ten seconds of silence.
constexpr const char* NoteLog = "0 01 20\n2 23 21\n4 43 00\n6 63 F0\n8 83 0F\n10 A0 44\n"
                                "100 B0 32\n20000 B0 12\n40000 end\n";
constexpr const char* LongLog = "0 01 20\n497160 end\n";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PlayRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `keys` as printf(1) takes them, piped to standard input.
PlayRun Play(const fs::path& dir, const std::string& keys, const std::string& args,
             const std::string& driver = "dummy") {
    const fs::path out = dir / "out.txt";
    const fs::path err = dir / "err.txt";
    const std::string command = "printf '" + keys + "' | SDL_AUDIODRIVER=" + driver + " '" +
                                VORNIX_TOOL_PATH + "' play " + args + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    PlayRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

TEST(PlayCommand, PlaysWithScriptedKeysOnTheDummyDevice) {
    const fs::path dir = fs::path(testing::TempDir()) / "play_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "note.log") << NoteLog;
    std::ofstream(dir / "long.log") << LongLog;
    const std::string note = "'" + (dir / "note.log").string() + "'";
    const std::string longLog = "'" + (dir / "long.log").string() + "'";
    const std::string module =
        std::string("--seconds=2 '") + VORNIX_SOURCE_DIR + "/issue/vx1_mmsx.dat'";
    const struct {
        const char* what;
        std::string keys;
        std::string args;
        std::string driver;
        int exitCode;
        const char* printed; // on standard output, or for exit code 1 on standard error
    } cases[] = {
        {"no keys: played to its end", "", note, "dummy", 0,
         "0:00.8 / 0:00.8  note.log (register log)"},
        {"q quits at once", "q", longLog, "dummy", 0, " / 0:10.0"},
        {"Esc quits", "\\033", longLog, "dummy", 0, " / 0:10.0"},
        {"space pauses", " q", longLog, "dummy", 0, "(paused)"},
        {"Right seeks 5 s on, Left back", " \\033[C\\033[C\\033[Dq", longLog, "dummy", 0,
         "0:05.0 / 0:10.0  (paused)"},
        {"a music module through the player", "q", module, "dummy", 0, " / 0:02.0"},
        {"no sound device: one line, exit 1", "", note, "nosuch", 1,
         "vornix play: no sound device"},
        {"no such file", "", "'" + (dir / "none.log").string() + "'", "dummy", 1, "cannot open"},
    };
    for (const auto& c : cases) {
        const PlayRun r = Play(dir, c.keys, c.args, c.driver);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        const std::string& text = c.exitCode == 1 ? r.err : r.out;
        EXPECT_NE(text.find(c.printed), std::string::npos) << c.what << ": " << text;
        if (c.exitCode == 1) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        }
    }
    fs::remove_all(dir);
}

} // namespace

namespace {

// On a terminal (a pseudo-terminal here): raw mode while it plays, the settings as they were
// after it, whether q ends it or SIGINT does (exit code 130).
TEST(PlayCommand, RestoresTheTerminalOnEveryWayOut) {
    const fs::path log = fs::path(testing::TempDir()) / "play_tty.log";
    std::ofstream(log) << LongLog;
    for (const bool bySignal : {false, true}) {
        int master = -1;
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            execl(VORNIX_TOOL_PATH, VORNIX_TOOL_PATH, "play", log.c_str(), nullptr);
            _exit(127);
        }
        termios before{};
        // The settings it starts from: a terminal's usual cooked mode.
        ASSERT_EQ(tcgetattr(master, &before), 0);
        // Wait for the first line of progress: by then the terminal is raw.
        std::string out;
        char buffer[256];
        while (out.find(" / 0:10.0") == std::string::npos) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            ASSERT_GT(n, 0) << out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        termios during{};
        ASSERT_EQ(tcgetattr(master, &during), 0);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while it plays";
        if (bySignal) {
            kill(child, SIGINT);
        } else {
            ASSERT_EQ(write(master, "q", 1), 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), bySignal ? 130 : 0);
        termios after{};
        ASSERT_EQ(tcgetattr(master, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << (bySignal ? "after SIGINT" : "after q");
        close(master);
    }
    fs::remove(log);
}

} // namespace
