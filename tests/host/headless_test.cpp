/*
 * Covers option parsing, the usage text and the key script parser by calling them in process, then
 * runs the built reader through a shell to see the same pieces work together. The end-to-end runs
 * pass their options and key script on a command line and judge the result by exit code, captured
 * output, trace file and screenshot. Each run writes into a directory obtained from FreshTestDir,
 * and files are read back only once the process has ended. Where a later line indexes into a
 * result, an ASSERT on its size or dimensions comes first.
 */
#include "host/headless_host.h"
#include "host/host_options.h"
#include "host/png_image.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

TEST(HostOptions, HostOptionsComeFirstAndTheRestIsTheCommandTail) {
    struct Case {
        std::vector<std::string> args;
        std::string tail;
        bool fullscreen;
    };
    // Host options stop at the first word that is not one, or at "--", which is itself dropped. So
    // {"--fullscreen", "--", "nosound", "x"} sets the flag and leaves "nosound x", joined with one
    // space, while "--fullscreen" after "nosound" stays in the tail and sets nothing.
    const std::vector<Case> cases = {
        {{}, "", false},
        {{"nosound"}, "nosound", false},
        {{"--fullscreen", "nosound"}, "nosound", true},
        {{"--", "--fullscreen"}, "--fullscreen", false},
        {{"--fullscreen", "--", "nosound", "x"}, "nosound x", true},
        {{"nosound", "--fullscreen"}, "nosound --fullscreen", false},
    };
    for (const Case& c : cases) {
        const HostOptions o = ParseHostOptions(c.args);
        EXPECT_TRUE(o.error.empty()) << o.error;
        EXPECT_EQ(o.commandTail, c.tail);
        EXPECT_EQ(o.fullscreen, c.fullscreen);
    }
    const HostOptions o = ParseHostOptions(
        {"--headless", "--data-dir=/x", "--scale=3", "--shot=70:a.png", "--shot=140:b.png",
         "--seed=42", "--max-frames=900", "--trace=t.txt", "--keys=Enter Esc"});
    EXPECT_EQ(o.host, HostKind::Headless);
    EXPECT_EQ(o.dataDir, "/x");
    EXPECT_EQ(o.scale, 3);
    // Repeated --shot options add up in the order given; the second, "140:b.png", splits at the
    // colon into frame 140 and path "b.png".
    ASSERT_EQ(o.shots.size(), 2u);
    EXPECT_EQ(o.shots[1].frame, 140u);
    EXPECT_EQ(o.shots[1].path, "b.png");
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.maxFrames, 900u);
    EXPECT_EQ(o.keys, "Enter Esc");
    // A flag takes no value, an option with an argument needs one; where the value may not be
    // empty, "=" alone is malformed too.
    for (const char* bad :
         {"--bogus", "--scale=0", "--scale=17", "--scale", "--shot=x.png",
          "--max-frames=", "--seed=-1", "--seed", "--help=1", "--headless=yes", "--keys",
          "--data-dir=", "--trace=", "--wav", "--opl-log=", "--shot-at-exit="}) {
        // Each bad option is parsed alone, so an error can only come from that one.
        EXPECT_FALSE(ParseHostOptions({bad}).error.empty()) << bad;
    }
    EXPECT_TRUE(ParseHostOptions({"--keys="}).error.empty()) << "an empty key script is one";
    // The whole message is pinned: it quotes the value after "=", not the complete option.
    EXPECT_EQ(ParseHostOptions({"--shot=0:a.png"}).error,
              "--shot wants N:FILE with N >= 1, not '0:a.png'");
}

// --help comes from the option table: every option once, with its argument, the host's own
// under the host's title; the key script's key names from the key table.
TEST(HostOptions, TheUsageListsEveryOptionOfTheTableUnderItsHosts) {
    const std::string usage = HostUsage();
    const std::size_t headlessTitle = usage.find("\nHeadless only:\n");
    ASSERT_NE(headlessTitle, std::string::npos) << usage;
    for (const HostOption& option : HostOptionTable()) {
        // The line start and the trailing space anchor the match, so "--shot=" cannot be found
        // inside "--shot-at-exit=". A flag has no argument and its pattern ends in two spaces, so
        // the usage must leave at least two after it.
        const std::string shown = "\n  " + std::string(option.name) +
                                  (option.argument.empty() ? " " : "=") +
                                  std::string(option.argument) + " ";
        const std::size_t at = usage.find(shown);
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(usage.find(shown, at + 1), std::string::npos) << shown << " twice";
        // Comparing the two conditions checks both directions: a headless-only option must come
        // after the title, and an option with any other host mask before it.
        EXPECT_EQ(at > headlessTitle, option.hosts == HostBit(HostKind::Headless)) << shown;
    }
    // The words as one line, however they are wrapped.
    std::string words;
    for (const char c : usage) {
        if (c != ' ' && c != '\n') {
            words += c;
        } else if (!words.empty() && words.back() != ' ') {
            // A run of spaces and newlines becomes one space, and leading ones are dropped, so
            // "a\n   b" reads "a b".
            words += ' ';
        }
    }
    std::string keyNames;
    for (const NamedKey& key : NamedKeys) {
        // The separator goes before each name, so the expected text is the whole table in its own
        // order, starting at a word boundary.
        keyNames += ' ';
        keyNames += key.name;
    }
    EXPECT_NE(words.find(keyNames + ", single characters"), std::string::npos) << words;
    EXPECT_NE(usage.find("(49,716 Hz)"), std::string::npos);
    EXPECT_EQ(usage.find('{'), std::string::npos) << "no placeholder is left";
}

TEST(KeyScript, ReadsNamesCharactersWaitsAndShots) {
    std::vector<ScriptItem> items;
    std::string error;
    ASSERT_TRUE(ParseKeyScript("Enter Up  PgDn G ä wait:35 shot:m.png CtrlBreak ,", items, error))
        << error;
    // The double space before PgDn yields no empty item, and "ä", two bytes in UTF-8, counts as
    // one.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].word, KeyEnter);
    EXPECT_EQ(items[1].word, ExtendedKey(ScanUp));
    EXPECT_EQ(items[2].word, ExtendedKey(ScanPageDown));
    EXPECT_EQ(items[3].word, MakeKeyWord('G', 0));
    EXPECT_EQ(items[4].word, MakeKeyWord(0x84, 0));
    EXPECT_EQ(items[5].kind, ScriptItem::Kind::Wait);
    EXPECT_EQ(items[5].frames, 35u);
    EXPECT_EQ(items[6].kind, ScriptItem::Kind::Shot);
    EXPECT_EQ(items[6].path, "m.png");
    EXPECT_EQ(items[7].kind, ScriptItem::Kind::Break);
    EXPECT_EQ(items[8].word, MakeKeyWord(',', 0));
}

TEST(KeyScript, RefusesWhatItCannotReadWithTokenAndPosition) {
    // Tokens and characters count from 1, and a newline or tab is one character: in "Enter\n\tEsc
    // bogus", Esc starts at 8 and bogus at 12. The last script needs its explicit length, since a
    // plain literal would end at the NUL and lose the second token.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Enter Entr", "token 2 'Entr' at character 7"},
        {"wait:x", "token 1 'wait:x' at character 1"},
        {"Up wait:", "token 2 'wait:' at character 4"},
        {"shot:", "token 1 'shot:' at character 1"},
        {"ab", "token 1 'ab' at character 1"},
        {"Tab \xE2\x82\xAC", "token 2"}, // the euro sign has no code page 437 code
        {"wait:99999999999999999999", "token 1 'wait:99999999999999999999'"}, // too many frames
        {"wait:-1", "token 1 'wait:-1' at character 1"},
        {"Enter\n\tEsc bogus", "token 3 'bogus' at character 12"},
        {std::string("Up \0", 4), "token 2"},
    };
    for (const auto& [script, expected] : cases) {
        std::vector<ScriptItem> items;
        std::string error;
        EXPECT_FALSE(ParseKeyScript(script, items, error)) << script;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

struct ProcessResult {
    int exitCode = -1;
    std::string output;
};

// The shell splits args, so a key script with spaces must arrive in single quotes. Standard error
// is merged into the output, which lets callers look for messages there.
ProcessResult RunReader(const std::string& args) {
    const std::string outPath = FreshTestDir("reader-out") + "/stdout.txt";
    const std::string command =
        std::string(VORNIX_READER_PATH) + " " + args + " >" + outPath + " 2>&1";
    const int status = std::system(command.c_str());
    ProcessResult result;
    // std::system returns a wait status, not an exit code; -1 marks a shell that did not exit
    // normally.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = ReadFileBytes(outPath);
    return result;
}

// Index-5 pixels per text row of a screenshot.
std::vector<int> HighlightPixelsPerRow(const IndexedImage& image) {
    // Text rows count from 1, so entry 0 stays unused: y 32 to 39 falls in row 5 and y 199 in row
    // 25. The image may be at most 200 pixels high.
    std::vector<int> rows(26, 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.pixels[Narrow<std::size_t>(y) * image.width + x] == 5) {
                ++rows[y / 8 + 1];
            }
        }
    }
    return rows;
}

TEST(Headless, RunsTheBundledIssueFromBannerToMenuToExit) {
    const std::string dir = FreshTestDir("headless-e2e");
    const std::string trace = dir + "/trace.txt";
    const std::string shot = dir + "/menu.png";
    // The shot comes before the first Enter, so it catches the menu. The frame limit ends a run
    // that would otherwise hang, and the expected exit code 0 then fails.
    const ProcessResult run = RunReader(
        std::string("--headless --data-dir=") + VORNIX_SOURCE_DIR + "/issue --trace=" + trace +
        " --max-frames=20000 --keys='Down Down wait:10 shot:" + shot +
        " Enter Esc End Enter Esc' nosound");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Searching backwards from position 0 can match only there, which makes this a starts-with
    // test.
    EXPECT_EQ(run.output.rfind("VORNIX Sys v", 0), 0u) << run.output;
    const std::vector<std::string> lines = Lines(ReadFileBytes(trace));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("write 1 1 7 \"VORNIX Sys v", 0), 0u);
    EXPECT_EQ(lines.back(), "exit 0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "write 13 5 5 \"(DIE HILFE-SEITE!) \""),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "selected 3"), lines.end());
    EXPECT_EQ(lines[lines.size() - 2], "mode 3");

    IndexedImage image;
    ASSERT_TRUE(ReadIndexedPng(shot, image));
    // HighlightPixelsPerRow relies on this size: 200 lines of 8-pixel rows give exactly the 25
    // rows checked below.
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    const std::vector<int> rows = HighlightPixelsPerRow(image);
    for (int row = 1; row <= 25; ++row) {
        if (row == 5) {
            EXPECT_GT(rows[row], 50) << "the highlight is drawn in index 5 on row 5";
        } else {
            EXPECT_EQ(rows[row], 0) << "no index 5 on row " << row;
        }
    }
    // The palette in the shot is the DAC's, entry 5 pulsing between (39,29,9) and (61,51,31).
    EXPECT_GE(image.palette[15], Dac6To8(39));
    // The palette holds three bytes per entry, so 5 * 3 = 15 is the red of entry 5. Only red is
    // checked, and as a range because the pulse may be at any point when the shot is taken.
    EXPECT_LE(image.palette[15], Dac6To8(61));
}

// Exit code 3 means the run was cut short, by an exhausted script or by the frame limit; 2 means
// the script itself could not be read.
TEST(Headless, EndsARunThatWaitsForKeysItWillNotGet) {
    const ProcessResult used = RunReader(std::string("--headless --data-dir=") + VORNIX_SOURCE_DIR +
                                         "/issue --keys=Down nosound");
    EXPECT_EQ(used.exitCode, 3);
    EXPECT_NE(used.output.find("key script is used up"), std::string::npos) << used.output;
    const ProcessResult limited = RunReader(std::string("--headless --data-dir=") +
                                            VORNIX_SOURCE_DIR + "/issue --max-frames=100");
    EXPECT_EQ(limited.exitCode, 3);
    EXPECT_NE(limited.output.find("--max-frames=100"), std::string::npos) << limited.output;
    const ProcessResult badScript = RunReader(std::string("--headless --data-dir=") +
                                              VORNIX_SOURCE_DIR + "/issue --keys='Enter Entr'");
    EXPECT_EQ(badScript.exitCode, 2);
    EXPECT_NE(badScript.output.find("'Entr'"), std::string::npos);
}

} // namespace
