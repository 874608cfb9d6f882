/*
 * Runs the whole shell against a recording host and checks what it traced, when, and with which
 * exit code. ShellRun does this in its constructor: it writes a test issue, queues the keys, runs
 * the program to its end and leaves the trace to be searched with IndexOf and TimeOf. The two
 * tests of missing files set up the host and Pc themselves, because their folder has to stay
 * empty. The command line rules are checked directly, without a run.
 */
#include "platform/keys.h"
#include "shell/shell.h"
#include "support/issue_fixture.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(CommandLine, OnlyNosoundOrNOSOUNDAsFirstWordSwitchesTheMusicOff) {
    // The bool is whether the music stays on. Only the first word counts, and it must be all lower
    // case or all capitals, so "Nosound" leaves the music on.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"   ", true},
        {"nosound", false},
        {"NOSOUND", false},
        {"  nosound", false},
        {"\tNOSOUND extra", false},
        {"nosound   ", false},
        {"Nosound", true},
        {"noSOUND", true},
        {"nosound1", true},
        {"nosoun", true},
        {"other nosound", true},
        {"--fullscreen", true},
        {std::string("\x01nosound", 8), false}, // codes up to 32 count as blanks
    };
    for (const auto& [tail, enabled] : cases) {
        EXPECT_EQ(SoundEnabledFor(tail), enabled) << "'" << tail << "'";
    }
    EXPECT_EQ(FirstWord("  ab cd"), "ab");
}

const KeyWord Enter = KeyEnter;
const KeyWord Esc = KeyEsc;
const KeyWord Tab = KeyTab;
const KeyWord End = ExtendedKey(ScanEnd);

// host is declared before pc because pc is built with its address; members are initialised in the
// order of their declaration. An exitCode of -1 means the program returned without ending itself.
struct ShellRun {
    RecordingHost host;
    std::unique_ptr<Pc> pc = std::make_unique<Pc>(&host);
    int exitCode = -1;

    ShellRun(const std::string& dir, const Variant& variant, std::vector<KeyWord> keys,
             const std::string& tail = "") {
        WriteTestIssue(dir);
        pc->runtime.dataDir = dir;
        pc->runtime.commandTail = tail;
        host.keys.assign(keys.begin(), keys.end());
        exitCode = RunUntilEnd([&] { RunVornixSys(*pc, variant); });
    }
    // Gives the time of the first line equal to the text, and 0 when there is none. As 0 is also a
    // real time, check with IndexOf that the line exists.
    Ticks TimeOf(const std::string& line) const {
        const auto at = std::find(host.trace.begin(), host.trace.end(), line);
        return at == host.trace.end() ? 0 : host.traceTimes[at - host.trace.begin()];
    }
    // Whole lines are compared, so "selected 1" doesn't match "selected 15". Where a line occurs
    // more than once, the first one counts.
    std::ptrdiff_t IndexOf(const std::string& line) const {
        const auto at = std::find(host.trace.begin(), host.trace.end(), line);
        return at == host.trace.end() ? -1 : at - host.trace.begin();
    }
};

// The frame boundary that a wait for `frames` retraces starting at `t` ends on.
Ticks AfterRetraces(Ticks t, int frames) {
    // The division drops the part of a frame already gone: 3 retraces from the middle of frame 2
    // end at the start of frame 5. From an exact boundary, 3 full frames pass.
    return (t / TicksPerFrame + frames) * TicksPerFrame;
}

TEST(Shell, RunsItsStepsInOrderWithTheVariantsPauses) {
    for (const Variant* variant : {&Variant106b, &Variant105b}) {
        // Enter and Esc read the first entry, End and Enter open the last one, and the final Esc
        // leaves the program.
        ShellRun run(FreshTestDir("shell-order"), *variant, {Enter, Esc, End, Enter, Esc});
        EXPECT_EQ(run.exitCode, 0);
        const std::string banner =
            "write 1 1 7 \"VORNIX Sys v" + std::string(variant->versionText) + "\"";
        const std::vector<std::string> order = {
            banner,
            "sound on",
            "mode 13h",
            "open vx1_mgfx.dat",
            "open vx1_bgfx.dat",
            "write 13 3 5 \"(editorial  \"",
            "write 13 3 5 \"(EDITORIAL) \"",
            "write 13 3 1 \"   editorial\"",
            "selected 1",
            "open vx1_data.dat",
            "write 1 4 7 \"─────────────────────═ Artikel vx1d_edi\"",
            "selected 15",
            "mode 3",
            "exit 0"};
        // Starting at -1 lets the first step sit at index 0, while a missing step, also -1, fails
        // the comparison.
        std::ptrdiff_t last = -1;
        for (const std::string& step : order) {
            const std::ptrdiff_t at = run.IndexOf(step);
            EXPECT_GT(at, last) << step;
            last = at;
        }
        // The loop has already found the banner, so this 0 is its time and not TimeOf's answer for
        // a missing line.
        EXPECT_EQ(run.TimeOf(banner), 0u);
        const Ticks modeSet = run.TimeOf("mode 13h");
        EXPECT_EQ(modeSet, variant->bannerPauseMs * TicksPerMs);
        const Ticks intro = run.TimeOf("open vx1_mgfx.dat");
        EXPECT_EQ(intro - modeSet, variant->blackPauseMs * TicksPerMs);
        // Fade-in of 192 retraces, the pause, then the 64 frames of the fade-out.
        const Ticks menu = run.TimeOf("open vx1_bgfx.dat");
        // The pause is counted in milliseconds and may end inside a frame, so the fade-out's
        // retraces are counted from there by a second AfterRetraces rather than added to the 192.
        EXPECT_EQ(menu, AfterRetraces(
                            AfterRetraces(intro, 192) + variant->introPauseMs * TicksPerMs, 64));
        EXPECT_EQ(run.pc->keyboard.delayCode, 0);
        EXPECT_EQ(run.pc->keyboard.rateCode, 0);
        EXPECT_EQ(run.pc->vga.videoMode, TextMode3);
        EXPECT_NE(run.host.terminal.find("VORNIX Sys v" + std::string(variant->versionText) + "\n"),
                  std::string::npos);
    }
}

TEST(Shell, WritesTheBannerWithAndWithoutMusic) {
    // Tab opens the hidden page, which is traced as selection 99. The tail starts with a blank,
    // which must not hide the word.
    ShellRun run(FreshTestDir("shell-nosound"), BuildVariant, {Tab, Esc, End, Enter, Esc},
                 " nosound");
    EXPECT_EQ(run.exitCode, 0);
    // BuildVariant may be either version, so either banner will do.
    EXPECT_EQ(run.IndexOf("write 1 1 7 \"VORNIX Sys v1.06b\"") >= 0 ||
                  run.IndexOf("write 1 1 7 \"VORNIX Sys v1.05b\"") >= 0,
              true);
    EXPECT_GE(run.IndexOf("sound off"), 0);
    EXPECT_GE(run.IndexOf("selected 99"), 0);
}

TEST(Shell, AMissingModuleGivesTheSoundErrorUnderTheBanner) {
    const std::string dir = FreshTestDir("shell-nomodule");
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);
    pc->runtime.dataDir = dir;
    // The folder holds no picture either, yet the sound error is expected: the module is needed
    // before the intro picture.
    EXPECT_EQ(RunUntilEnd([&] { RunVornixSys(*pc); }), 1);
    EXPECT_EQ(pc->vga.videoMode, TextMode3);
    EXPECT_EQ(host.terminal.rfind("VORNIX Sys v", 0), 0u);
    EXPECT_NE(host.terminal.find("\nSOUND ERROR:\n"
                                 "wrong soundcard (not adlib-compatible) ?!? WiN9x/2000 ?!?!\n"
                                 "please start with 'nosound' parameter next time!\n"
                                 "thanx..\n"),
              std::string::npos)
        << host.terminal;
}

TEST(Shell, AMissingIntroPictureEndsWithItsMessageInTextMode) {
    const std::string dir = FreshTestDir("shell-nopic");
    RecordingHost host;
    auto pc = std::make_unique<Pc>(&host);
    pc->runtime.dataDir = dir;
    // Without music the module isn't needed, so the run gets as far as the missing picture.
    pc->runtime.commandTail = "nosound";
    const int code = RunUntilEnd([&] { RunVornixSys(*pc); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(pc->vga.videoMode, TextMode3);
    EXPECT_NE(host.terminal.find("Can't find picvx1_mgfx.dat"), std::string::npos);
}

} // namespace
