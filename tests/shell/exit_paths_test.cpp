// Every way the reader can end, one row each: the message it gives, the exit code, the music
// stopped exactly once when it was playing, and nothing left behind (heap blocks, vector 8,
// the timer rate, a silent chip).
#include "host/headless_host.h"
#include "platform/keyboard.h"
#include "platform/narrow.h"
#include "platform/opl2_registers.h"
#include "platform/runtime.h"
#include "platform/timer.h"
#include "shell/shell.h"
#include "support/issue_fixture.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An FM chip that answers the probe and keeps its registers; it makes no sound, so a run can
// play the music on the sound timeline at little cost.
struct RegisterChip : SoundDevice {
    std::array<std::uint8_t, 256> regs{};
    std::uint8_t index = 0;
    int keyOns = 0;
    std::uint8_t In(Pc&, std::uint16_t port) override {
        return port == Opl2StatusPort ? 0x00 : OpenBusByte;
    }
    void Out(Pc&, std::uint16_t port, std::uint8_t value) override {
        if (port == Opl2IndexPort) {
            index = value;
        } else if (port == Opl2DataPort) {
            if (index >= Opl2KeyBlock && index < Opl2KeyBlock + Opl2Channels &&
                (value & Opl2KeyOn) != 0) {
                ++keyOns;
            }
            regs[index] = value;
        }
    }
    std::int16_t NextSample(Pc&) override { return 0; }
    bool Silent() const {
        for (int reg = Opl2KeyBlock; reg < Opl2KeyBlock + Opl2Channels; ++reg) {
            if ((regs[reg] & Opl2KeyOn) != 0) {
                return false;
            }
        }
        for (int reg = Opl2Levels; reg < Opl2Levels + Opl2OperatorOffsets; ++reg) {
            if (regs[reg] != Opl2TotalLevelSilent) {
                return false;
            }
        }
        return true;
    }
};

// The recording host with the sound timeline following the clock (so the timer interrupt
// plays the music as the program runs) and hooks on the trace and on key requests.
struct ExitHost : RecordingHost {
    std::function<void(Pc&, const std::string&)> onTrace;
    bool breakWhenKeysRunOut = false;
    std::uint64_t lastKeyFrame = 0; // the retrace before the last scripted key was taken

    void WaitUntil(Pc& pc, Ticks until) override { CatchUpSound(pc, until); }
    void Trace(Pc& pc, const std::string& line) override {
        RecordingHost::Trace(pc, line);
        if (onTrace) {
            onTrace(pc, line);
        }
    }
    void KeyWanted(Pc& pc) override {
        if (keys.empty()) {
            if (breakWhenKeysRunOut) {
                breakWhenKeysRunOut = false;
                KeyboardBreak(pc);
            }
            return;
        }
        if (keys.size() == 1) {
            lastKeyFrame = FrameAt(pc.clock);
        }
        RecordingHost::KeyWanted(pc);
    }
};

std::vector<KeyWord> Keys(const std::string& script) {
    std::vector<ScriptItem> items;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(script, items, error)) << error;
    std::vector<KeyWord> words;
    for (const ScriptItem& item : items) {
        words.push_back(item.word);
    }
    return words;
}

const std::string ReadToTheEnd = "Enter Esc End Enter Esc";

struct PathRun {
    std::string dir;
    ExitHost host;
    std::unique_ptr<Pc> pc = std::make_unique<Pc>(&host);
    RegisterChip chip;
    int exitCode = -1;
    // Set by a row's own check: retrace numbers it noted.
    std::uint64_t noted = 0;

    std::ptrdiff_t IndexOf(const std::string& needle) const {
        const auto at = std::find_if(host.trace.begin(), host.trace.end(), [&](const auto& l) {
            return l.find(needle) != std::string::npos;
        });
        return at == host.trace.end() ? -1 : at - host.trace.begin();
    }
};

struct ExitPath {
    const char* name;
    std::string keys;
    std::function<void(PathRun&)> prepare;
    int exitCode;
    std::string message;  // shown on the terminal or written on the screen; empty: none
    bool musicPlayed;     // the player was running when the end came
    std::uint8_t endMode; // the video mode at the end
    std::function<void(const PathRun&)> check = nullptr; // what else the row shows
};

// The music of the test issue is one note every 16 rows; the intro picture's 192 fade-in
// retraces begin when it is opened, then 5000 ms pass before the fade-out's 64 retraces.
constexpr std::uint64_t IntroPauseFrames = 5000 * TicksPerMs / TicksPerFrame + 1;

std::string ErrorAfterBanner(int number, const char* text) {
    return "Runtime error " + std::to_string(number) + ": " + text;
}

void Remove(const PathRun& run, const char* name) {
    std::filesystem::remove(run.dir + "/" + name);
}

const ExitPath Paths[] = {
    {"normal end", ReadToTheEnd, [](PathRun&) {}, 0, "", true, TextMode3,
     [](const PathRun& r) {
         EXPECT_EQ(r.host.trace[r.host.trace.size() - 3], "mode 3");
         EXPECT_EQ(r.host.trace[r.host.trace.size() - 2], "music stop") << "after text mode";
     }},
    {"sound error: no module", "", [](PathRun& r) { Remove(r, "vx1_mmsx.dat"); }, 1,
     "SOUND ERROR:\nwrong soundcard (not adlib-compatible) ?!? WiN9x/2000 ?!?!\n"
     "please start with 'nosound' parameter next time!\nthanx..\n",
     false, TextMode3},
    {"sound error: a module the player refuses", "",
     [](PathRun& r) { WriteFileBytes(r.dir + "/vx1_mmsx.dat", std::string(1000, '\0')); }, 1,
     "SOUND ERROR:\nthe music module vx1_mmsx.dat cannot be played:\n", false, TextMode3},
    {"picture not found: the intro", "", [](PathRun& r) { Remove(r, "vx1_mgfx.dat"); }, 1,
     "Can't find picvx1_mgfx.dat", true, TextMode3},
    {"picture not found: the background vanishes between two menu visits", "Enter Esc",
     [](PathRun& r) {
         r.host.onTrace = [&r](Pc&, const std::string& line) {
             if (line == "selected 1") {
                 Remove(r, "vx1_bgfx.dat");
             }
         };
     },
     1, "Can't find picvx1_bgfx.dat", true, TextMode3,
     [](const PathRun& r) {
         EXPECT_GE(r.IndexOf("open failed vx1_bgfx.dat"), r.IndexOf("selected 1"));
     }},
    {"picture format: a GIF89a intro", "",
     [](PathRun& r) {
         std::string gif = ReadFileBytes(r.dir + "/vx1_mgfx.dat");
         gif[4] = '9';
         WriteFileBytes(r.dir + "/vx1_mgfx.dat", gif);
     },
     1, "Datei hat kein gültiges Gif-Format\n", true, TextMode3},
    {"store missing", "Enter", [](PathRun& r) { Remove(r, "vx1_data.dat"); }, 1,
     "ERR0R: file >vx1_data.dat < not found\n", true, TextMode3},
    {"key missing: the hidden page", "Tab",
     [](PathRun& r) {
         WriteFileBytes(r.dir + "/vx1_data.dat", StoreArticle("vx1d_edi", "T", "C", 20));
     },
     1, "text <vx1e_xxx> not found.. not included yet in this beta version..\n", true, TextMode3},
    {"colour error", "Enter",
     [](PathRun& r) {
         WriteFileBytes(r.dir + "/vx1_data.dat",
                        "vx1d_edi\r\nT\r\nC\r\n1one\r\n2two\r\nthree\r\n!\r\n");
     },
     1, "Textcolor-Error in Line:3\n", true, TextMode3},
    {"Ctrl-Break in the menu", "", [](PathRun& r) { r.host.breakWhenKeysRunOut = true; }, 255,
     "\"^C\"", true, GraphicsMode13h},
    {"Ctrl-Break during the fade-out after the intro", "",
     [](PathRun& r) {
         r.host.onTrace = [&r](Pc& pc, const std::string& line) {
             if (line == "open vx1_mgfx.dat") {
                 r.noted = FrameAt(pc.clock) + 192 + IntroPauseFrames + 32;
             }
         };
         r.host.onRetrace = [&r](Pc& pc, std::uint64_t frame) {
             if (r.noted != 0 && frame == r.noted) {
                 KeyboardBreak(pc);
             }
         };
     },
     255, "\"^C\"", true, GraphicsMode13h,
     [](const PathRun& r) {
         // The fade runs to its end; the menu's first write acts on the break.
         const std::ptrdiff_t menu = r.IndexOf("open vx1_bgfx.dat");
         ASSERT_GE(menu, 0);
         EXPECT_GT(r.host.traceTimes[menu], r.noted * TicksPerFrame);
         EXPECT_GT(r.IndexOf("\"^C\""), menu);
     }},
    {"Ctrl-Break during the final fade", ReadToTheEnd,
     [](PathRun& r) {
         r.host.onRetrace = [&r](Pc& pc, std::uint64_t frame) {
             if (r.host.keys.empty() && r.host.lastKeyFrame != 0 &&
                 frame == r.host.lastKeyFrame + 20) {
                 r.noted = frame;
                 KeyboardBreak(pc);
             }
         };
     },
     // Nothing reads a key or writes after the final fade: the run ends as it would have.
     0, "", true, TextMode3,
     [](const PathRun& r) {
         EXPECT_NE(r.noted, 0u);
         EXPECT_EQ(r.IndexOf("\"^C\""), -1);
     }},
    {"read error: the background picture fails in its raster", "",
     [](PathRun& r) {
         r.pc->runtime.faults = FaultPlan{"vx1_bgfx.dat", ErrorCrc, 2000};
     },
     ErrorCrc, ErrorAfterBanner(ErrorCrc, "CRC error in data"), true, GraphicsMode13h},
    {"read error: the article store fails in an article", "Enter",
     [](PathRun& r) {
         r.pc->runtime.faults = FaultPlan{"vx1_data.dat", ErrorDriveNotReady, 100};
     },
     ErrorDriveNotReady, ErrorAfterBanner(ErrorDriveNotReady, "drive not ready"), true,
     GraphicsMode13h},
    {"read error: the music module fails before the player starts", "",
     [](PathRun& r) {
         r.pc->runtime.faults = FaultPlan{"vx1_mmsx.dat", ErrorHardwareFailure, 500};
     },
     ErrorHardwareFailure, ErrorAfterBanner(ErrorHardwareFailure, "hardware failure"), false,
     TextMode3},
    {"read past the end: a cut intro picture", "",
     [](PathRun& r) {
         const std::string gif = ReadFileBytes(r.dir + "/vx1_mgfx.dat");
         WriteFileBytes(r.dir + "/vx1_mgfx.dat", gif.substr(0, gif.size() / 2));
     },
     ErrorDiskRead, ErrorAfterBanner(ErrorDiskRead, "disk read error"), true, GraphicsMode13h},
    {"allocation failure: no room for the player's block", "",
     [](PathRun& r) {
         // The module fits, its working block does not.
         const auto moduleBytes = std::filesystem::file_size(r.dir + "/vx1_mmsx.dat");
         r.pc->runtime.heapLimitBytes = moduleBytes + 100;
     },
     ErrorOutOfMemory, ErrorAfterBanner(ErrorOutOfMemory, "heap overflow error"), false, TextMode3},
    {"no audio device: the probe finds nothing, the run is silent", ReadToTheEnd,
     [](PathRun& r) { r.pc->opl = nullptr; }, 0, "", true, TextMode3},
    {"the host's frame limit", "", [](PathRun& r) { r.host.maxFrames = 300; }, 3, "", true,
     GraphicsMode13h},
};

void PrintTo(const ExitPath& path, std::ostream* os) {
    *os << path.name;
}

class ExitPaths : public ::testing::TestWithParam<ExitPath> {};

TEST_P(ExitPaths, EndWithTheirMessageAndCodeAndLeaveNothingBehind) {
    const ExitPath& path = GetParam();
    PathRun run;
    run.dir = FreshTestDir("exit-path");
    WriteTestIssue(run.dir);
    run.pc->runtime.dataDir = run.dir;
    run.pc->opl = &run.chip;
    const std::vector<KeyWord> keys = Keys(path.keys);
    run.host.keys.assign(keys.begin(), keys.end());
    if (run.host.maxFrames == 0) {
        run.host.maxFrames = 40000; // a run that hangs fails the row instead of the suite
    }
    path.prepare(run);
    run.exitCode = RunUntilEnd([&] { RunVornixSys(*run.pc); });
    Pc& pc = *run.pc;

    EXPECT_EQ(run.exitCode, path.exitCode);
    ASSERT_FALSE(run.host.trace.empty());
    EXPECT_EQ(run.host.trace.back(), "exit " + std::to_string(path.exitCode));
    if (!path.message.empty()) {
        EXPECT_TRUE(run.host.terminal.find(path.message) != std::string::npos ||
                    run.IndexOf(path.message) >= 0)
            << "message: " << path.message << "\nterminal:\n"
            << run.host.terminal;
    }
    EXPECT_EQ(pc.vga.videoMode, path.endMode);

    const auto stops = std::count(run.host.trace.begin(), run.host.trace.end(), "music stop");
    EXPECT_EQ(stops, path.musicPlayed ? 1 : 0);
    EXPECT_TRUE(pc.runtime.heapBlocks.empty());
    EXPECT_EQ(pc.runtime.heapBytesInUse, 0u);
    EXPECT_FALSE(pc.runtime.exitWork);
    EXPECT_EQ(DosGetVector(pc, TimerVector), (InterruptVector{SystemTimerHandler, nullptr}));
    // The player leaves counter FFFFh; a run it never started leaves the system's 65,536.
    EXPECT_EQ(pc.pit.pendingReload, path.musicPlayed ? 0xFFFFu : 65536u);
    if (path.musicPlayed && pc.opl != nullptr) {
        EXPECT_GT(run.chip.keyOns, 0) << "the music played";
        EXPECT_TRUE(run.chip.Silent()) << "every channel keyed off, every level at 3Fh";
    }
    if (pc.opl == nullptr) {
        EXPECT_EQ(run.chip.keyOns, 0);
    }
    if (path.check) {
        path.check(run);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExitPaths, ::testing::ValuesIn(Paths),
                         [](const ::testing::TestParamInfo<ExitPath>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c != '\0'; ++c) {
                                 const bool word = std::isalnum(Wrap8(*c));
                                 if (word) {
                                     name += *c;
                                 } else if (!name.empty() && name.back() != '_') {
                                     name += '_';
                                 }
                             }
                             while (!name.empty() && name.back() == '_') {
                                 name.pop_back();
                             }
                             return name;
                         });

// The headless host's frame limit ends a run that never asks for a key (the intro is far
// longer than 300 frames) with exit 3, the music stopped once on the way out.
TEST(FrameLimit, EndsTheIntroWithExitThreeAndTheMusicStoppedOnce) {
    const std::string dir = FreshTestDir("frame-limit");
    WriteTestIssue(dir);
    HostOptions options;
    options.host = HostKind::Headless;
    options.dataDir = dir;
    options.maxFrames = 300;
    options.tracePath = dir + "/trace.txt";
    EXPECT_EQ(RunHost(options), 3);
    std::istringstream trace(ReadFileBytes(options.tracePath));
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);) {
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "music stop"), 1);
    EXPECT_EQ(lines[lines.size() - 2], "music stop");
    EXPECT_EQ(lines.back(), "exit 3");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "open vx1_bgfx.dat"), 0)
        << "stopped in the intro";
}

} // namespace
