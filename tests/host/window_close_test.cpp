// Closing the window, through the window host's own event handling (SDL's dummy video
// driver, the host on a virtual clock): the run ends at the retrace the close arrives in,
// whatever the program is doing, with exit code 255 and the music stopped once.
#include "host/headless_host.h"
#include "host/sdl_host.h"
#include "platform/keyboard.h"
#include "platform/narrow.h"
#include "shell/shell.h"
#include "support/issue_fixture.h"
#include "support/test_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The test issue's intro: 192 fade-in retraces from its opening, then 5000 ms, then the
// fade-out's 64 retraces.
constexpr std::uint64_t IntroPauseFrames = 5000 * TicksPerMs / TicksPerFrame + 1;

struct ClosePhase {
    const char* name;
    const char* keys; // offered one at a time when the program asks for a key
    // The close comes `frames` retraces after the first trace line starting with `after`;
    // an empty `after`: after the last key was taken.
    const char* after;
    std::uint64_t frames;
    bool musicPlays;  // the player was started before the close
    bool reachesMenu; // the background picture was opened before the close
};

const ClosePhase Phases[] = {
    {"banner pause", "", "write 1 1", 10, false, false},
    {"intro fade-in", "", "open vx1_mgfx.dat", 50, true, false},
    {"intro pause", "", "open vx1_mgfx.dat", 192 + IntroPauseFrames / 2, true, false},
    {"intro fade-out", "", "open vx1_mgfx.dat", 192 + IntroPauseFrames + 32, true, false},
    {"menu", "", "open vx1_bgfx.dat", 400, true, true},
    {"pager", "Enter", "selected 1", 100, true, true},
    {"final fade", "Enter Esc End Enter Esc", "", 20, true, true},
};

void PrintTo(const ClosePhase& phase, std::ostream* os) {
    *os << phase.name;
}

std::deque<KeyWord> Keys(const std::string& script) {
    std::vector<ScriptItem> items;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(script, items, error)) << error;
    std::deque<KeyWord> words;
    for (const ScriptItem& item : items) {
        words.push_back(item.word);
    }
    return words;
}

class WindowClose : public ::testing::TestWithParam<ClosePhase> {};

TEST_P(WindowClose, EndsTheRunAtOnceWithExit255AndTheMusicStoppedOnce) {
    const ClosePhase& phase = GetParam();
    ASSERT_EQ(setenv("SDL_VIDEODRIVER", "dummy", 1), 0);
    const std::string dir = FreshTestDir("window-close");
    WriteTestIssue(dir);
    HostOptions options;
    options.dataDir = dir;

    std::deque<KeyWord> keys = Keys(phase.keys);
    std::vector<std::string> trace;
    std::uint64_t closeAt = 0;   // the retrace the close is pushed in
    std::uint64_t lastFrame = 0; // the last retrace the run reached
    std::uint64_t exitFrame = 0;
    WindowTestHooks hooks;
    hooks.onTrace = [&](Pc& pc, const std::string& line) {
        trace.push_back(line);
        if (closeAt == 0 && *phase.after != '\0' && line.rfind(phase.after, 0) == 0) {
            closeAt = FrameAt(pc.clock) + phase.frames;
        }
        if (line.rfind("exit ", 0) == 0) {
            exitFrame = FrameAt(pc.clock);
        }
    };
    hooks.onKeyWanted = [&](Pc& pc) {
        if (!keys.empty()) {
            KeyStroke(pc, keys.front());
            keys.pop_front();
            if (keys.empty() && *phase.after == '\0') {
                closeAt = FrameAt(pc.clock) + phase.frames;
            }
        }
    };
    hooks.onRetrace = [&](Pc&, std::uint64_t frame) {
        lastFrame = frame;
        if (frame == closeAt || frame == 40000) { // the second: a run that would not end
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            ASSERT_EQ(SDL_PushEvent(&quit), 1) << SDL_GetError();
        }
    };
    int exitCode = -1;
    const auto session = OpenWindowHostForTest(options, hooks, exitCode);
    if (!session) {
        GTEST_SKIP() << "SDL's dummy video driver is not available";
    }
    exitCode = RunSession(*session, options, [](Pc& pc) { RunVornixSys(pc); });

    EXPECT_EQ(exitCode, 255);
    ASSERT_NE(closeAt, 0u) << "the phase was reached";
    EXPECT_EQ(exitFrame, closeAt) << "ended in the retrace the close came in";
    EXPECT_EQ(lastFrame, closeAt);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "exit 255");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "music stop"), phase.musicPlays ? 1 : 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "\"^C\""), 0) << "not a break";
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "open vx1_bgfx.dat") > 0, phase.reachesMenu);
}

INSTANTIATE_TEST_SUITE_P(Phases, WindowClose, ::testing::ValuesIn(Phases),
                         [](const ::testing::TestParamInfo<ClosePhase>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c != '\0'; ++c) {
                                 name += (*c == ' ' || *c == '-') ? '_' : *c;
                             }
                             return name;
                         });

// An end with a message on the text screen keeps it in the window until a key; a normal end
// closes at once.
struct EndCase {
    const char* name;
    const char* keys;
    const char* removed; // a file of the test issue taken away first; empty: none
    int exitCode;
    bool held;
    const char* message; // part of the text screen held
};

const EndCase Ends[] = {
    {"intro picture missing", "", "vx1_mgfx.dat", 1, true, "Can't find picvx1_mgfx.dat"},
    {"module missing", "", "vx1_mmsx.dat", 1, true, "SOUND ERROR:"},
    {"normal end", "Enter Esc End Enter Esc", "", 0, false, ""},
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(WindowEnd, KeepsAMessageOnTheScreenUntilAKey) {
    const EndCase& c = GetParam();
    ASSERT_EQ(setenv("SDL_VIDEODRIVER", "dummy", 1), 0);
    const std::string dir = FreshTestDir("window-end");
    WriteTestIssue(dir);
    if (*c.removed != '\0') {
        std::filesystem::remove(dir + "/" + c.removed);
    }
    HostOptions options;
    options.dataDir = dir;
    std::deque<KeyWord> keys = Keys(c.keys);
    int holds = 0;
    std::string screenWhenHeld;
    WindowTestHooks hooks;
    hooks.onKeyWanted = [&](Pc& pc) {
        if (!keys.empty()) {
            KeyStroke(pc, keys.front());
            keys.pop_front();
        }
    };
    hooks.onHoldFinalScreen = [&](Pc& pc) {
        ++holds;
        for (const std::uint16_t cell : pc.vga.textMemory) {
            screenWhenHeld += ByteChar(LowByte(cell));
        }
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.scancode = SDL_SCANCODE_A;
        ASSERT_EQ(SDL_PushEvent(&key), 1) << SDL_GetError();
    };
    int exitCode = -1;
    const auto session = OpenWindowHostForTest(options, hooks, exitCode);
    if (!session) {
        GTEST_SKIP() << "SDL's dummy video driver is not available";
    }
    exitCode = RunSession(*session, options, [](Pc& pc) { RunVornixSys(pc); });
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(holds, c.held ? 1 : 0);
    if (c.held) {
        EXPECT_NE(screenWhenHeld.find(c.message), std::string::npos) << c.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowEnd, ::testing::ValuesIn(Ends),
                         [](const ::testing::TestParamInfo<EndCase>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c != '\0'; ++c) {
                                 name += *c == ' ' ? '_' : *c;
                             }
                             return name;
                         });

} // namespace
