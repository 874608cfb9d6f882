// The module text form: packing, sharing, the round trip, the errors, and the tools.
#include "music/music_fixture.h"
#include "vornix/module_text.h"

#include "platform/opl_log.h"
#include "platform/wav_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::vector<std::uint8_t>& m, std::size_t at, std::size_t n) {
    return std::vector<std::uint8_t>(m.begin() + Narrow<long>(at),
                                     m.begin() + Narrow<long>(at + n));
}

// Where the packed rows of the first stored track begin (one pattern: H = 0).
constexpr std::size_t FirstTrackRows = 1072 + 18 + 2 + 2;

// Number 2 is left out on purpose of the layout check: instrument 3 must still land in the third
// record, not directly behind the first.
const char* const ThreeInstruments = R"(
instrument 1 one
  mod 01 02 03 04 05
  car 06 07 08 09 0A
  conn 0B
instrument 3 three "Third"
  mod 00 00 00 00 00
  car 00 00 00 00 00
  conn 00
)";

// An event is a parameter byte and a little-endian word holding the note in bits 12-15, the octave
// in 9-11, the instrument in 4-8 and the effect in 0-3. A-4 with instrument 3 and effect 4 is
// A834h: note 10, octave 4, instrument 3, effect 4. The slice starts two bytes early to take in
// the track's number, and its closing 1, 0 is the number of the next track.
TEST(ModuleText, RowsPackAsEventsAndRunsOfEmptyRows) {
    const std::vector<std::uint8_t> m =
        CompileForTest(std::string(ThreeInstruments) +
                       "order 0\npattern 0 a - - - - - - - -\n"
                       "track a\n  00 C-4 one\n  01 A-4 three vol 40\n  05 C-4 1\n");
    // C-4 instrument 1 is 00h 10h 18h; A-4 instrument 3 effect 4 with 40 is 28h 34h A8h;
    // rows 2-4 are the run 83h, and the 58 rows after row 5 the run BAh.
    EXPECT_EQ(Bytes(m, FirstTrackRows - 2, 15),
              (std::vector<std::uint8_t>{0, 0, 0x00, 0x10, 0x18, 0x28, 0x34, 0xA8, 0x83, 0x00, 0x10,
                                         0x18, 0xBA, 1, 0}));
    EXPECT_EQ(m.back(), 0xC0) << "the empty track is one run of 64 rows";
    // The title takes the first 48 bytes and each instrument record 34: 23 for the name, then the
    // 11 register bytes in the order modulator, carrier, connection. Instrument 1's registers
    // therefore start at 71.
    EXPECT_EQ(Bytes(m, 48 + 23, 11),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Records are placed by instrument number, so number 3 starts at 48 + 2 * 34 = 116, and a zero
    // ends its name.
    EXPECT_EQ(Bytes(m, 48 + 2 * 34, 6), (std::vector<std::uint8_t>{'T', 'h', 'i', 'r', 'd', 0}));
    EXPECT_EQ(m[932], 1);
    EXPECT_EQ(m[933], 0);
}

// Tracks a and b have the same rows under different names, so both names must come out as stored
// track 0, with the empty track as number 1.
TEST(ModuleText, IdenticalTracksAreStoredOnce) {
    const std::vector<std::uint8_t> m =
        CompileForTest(std::string(TestInstruments) +
                       "order 0 1\npattern 0 a b - - - - - - -\npattern 1 b - a - - - - - -\n"
                       "track a\n00 C-4 tone\n08 E-4 tone\n"
                       "track b\n00 C-4 tone\n08 E-4 tone\n");
    // Two patterns of nine two-byte track numbers fill 36 bytes, which puts the little-endian
    // track count right behind them at 1108.
    EXPECT_EQ(m[1072 + 36] | m[1072 + 37] << 8, 2) << "the shared track and the empty one";
    for (int j : {0, 1}) {
        EXPECT_EQ(m[1072 + 2 * j], 0);
        // Pattern 1 is written b - a: channel 0 gets the shared track 0 and channel 1 the empty
        // track 1. The check after the loop finds track 0 again in channel 2.
        EXPECT_EQ(m[1072 + 18 + 2 * j], j == 0 ? 0 : 1);
    }
    EXPECT_EQ(m[1072 + 18 + 4], 0);
}

// The gaps matter to the round trip: instrument and pattern numbers are skipped, and length 3
// leaves the fourth order entry, pattern 3, outside the song but still in the image. The fx rows
// carry raw values, such as fx 4 99, that the named form vol with its limit of 63 would refuse.
// Row 19 picks its instrument by number, and row 20 is written out though it holds nothing.
const char* const EveryFeature = R"(; a module that uses every part of the text form
title "Every \"feature\" \x01\xFF"
reserved 01 00 7F

instrument 2 bell "Bell \\ 1"
  mod 07 1F 0F 02 01
  car 01 00 F8 F5 00
  conn 0E
instrument 26 last
  mod 1 2 3 4 5
  car 6 7 8 9 A
  conn B

order 0 1 0
order 3
length 3

pattern 0 a b - - - - - - c
pattern 1 b a c - - - - - -
pattern 3 - - - - - - - - a

track a
  00 C-4 bell  arp 47
  01 --- -     up 3
  02 D#5 -     down 2
  03 F#0 last  levels 59
  04 --- bell  vol 40
  05 B-7 bell  porta 8
  06 --- -     speed 3
  07 --- -     tempo 0
  08 --- -     tempo 127
  09 --- -     tremolo on
  10 --- -     vibrato off
  11 --- -     tremolo 7
  12 --- -     volslide +2
  13 --- -     volslide -3
  14 --- -     volstep +4
  15 --- -     volstep -9
  16 --- -     fx 9 65
  17 --- -     fx 15 127
  18 --- -     fx 4 99
  19 G-2 2
  20 ---
  63 A#3 last  jump 1
track b
  00 E-1 bell  break 10
  40 --- -     fx 6 100
track c
  07 C#6 bell
)";

TEST(ModuleText, DecompilingAndCompilingAgainGivesTheSameBytes) {
    std::vector<std::string> texts = {EveryFeature};
    texts.push_back(std::string(TestInstruments) + "order 0\npattern 0 - - - - - - - - -\n");
    // A song of length 0 still has an order entry, a pattern and a track, and the text has to
    // bring all of them back.
    texts.push_back(std::string(TestInstruments) + "order 0\nlength 0\n"
                                                   "pattern 0 a - - - - - - - -\n"
                                                   "track a\n00 C-4 tone\n");
    for (const std::string& text : texts) {
        const std::vector<std::uint8_t> module = CompileForTest(text);
        std::string decompiled, error;
        bool exact = false;
        ASSERT_TRUE(DecompileModule(module, decompiled, exact, error)) << error;
        EXPECT_TRUE(exact) << decompiled;
        EXPECT_EQ(CompileForTest(decompiled), module) << decompiled;
    }
}

TEST(ModuleText, AModulePackedDifferentlyDecompilesToOneThatPlaysTheSame) {
    const std::string text = std::string(TestInstruments) +
                             "order 0\npattern 0 a - - - - - - - -\n"
                             "track a\n00 C-4 tone arp 37\n10 G-4 tone up 3\n";
    std::vector<std::uint8_t> packed = CompileForTest(text);
    // The empty track's one run C0h as two runs of 32 rows.
    ASSERT_EQ(packed.back(), 0xC0);
    // A run byte is 80h plus its rows, so C0h is 64 rows and two A0h bytes are 32 + 32: the same
    // music in one byte more.
    packed.back() = 0xA0;
    packed.push_back(0xA0);
    std::string decompiled, error;
    bool exact = true;
    ASSERT_TRUE(DecompileModule(packed, decompiled, exact, error)) << error;
    EXPECT_FALSE(exact);
    const std::vector<std::uint8_t> again = CompileForTest(decompiled);
    // Compiling brings back the usual packing, so the result matches the module from the original
    // text rather than the altered one.
    EXPECT_EQ(again, CompileForTest(text));

    PlayerFixture original, recompiled;
    original.Start(packed);
    recompiled.Start(again);
    original.Ticks(200);
    recompiled.Ticks(200);
    // Writes compare by tick, register and value, so this holds the two modules to the same timing
    // over 200 ticks as well as to the same sound.
    EXPECT_EQ(original.opl.writes, recompiled.opl.writes);
}

TEST(ModuleText, MistakesAreReportedWithTheirLine) {
    struct Mistake {
        std::string body; // after the test instruments (9 lines)
        const char* message;
    };
    const std::string head = "order 0\npattern 0 a - - - - - - - -\ntrack a\n";
    const Mistake cases[] = {
        {"orders 0\n", "line 10: unknown keyword 'orders'"},
        {head + "00 H-4 tone\n", "line 13: a note is written like C-4"},
        {head + "00 C-8 tone\n", "line 13: a note is written like C-4"},
        {head + "05 C-4 tone\n03 D-4 tone\n", "line 14: row 3 comes after row 5"},
        {head + "64 C-4 tone\n", "line 13: a row must be a number from 0 to 63"},
        {head + "00 C-4 flute\n", "line 13: no instrument is called 'flute'"},
        {head + "00 C-4 tone vol 64\n",
         "line 13: the effect's value must be a number from 0 to 63"},
        {head + "00 C-4 tone tempo 20\n", "line 13: tempo is 0"},
        {head + "00 C-4 tone warp 3\n", "line 13: unknown effect 'warp'"},
        {head + "00 C-4 tone volslide 3\n", "line 13: volslide takes a signed digit"},
        {head + "00 C-4 tone up\n", "line 13: effect 'up' takes 1 value"},
        {"order 0\npattern 0 a - - - - - - -\n", "line 11: a pattern is: pattern NUMBER and nine"},
        {"order 0\npattern 0 x - - - - - - - -\n", "line 11: no track is called 'x'"},
        {"order 0 2\npattern 0 - - - - - - - - -\n", "line 10: position 1 plays pattern 2"},
        {"order 0\nlength 2\npattern 0 - - - - - - - - -\n", "line 11: the length is 2"},
        {"title \"" + std::string(49, 'x') + "\"\n", "line 10: the title has at most 48 bytes"},
        {"instrument 5 flute\n  mod 00 00 00 00 00\norder 0\n",
         "line 12: instrument 'flute' needs"},
        {"instrument 1 again\n", "line 10: instrument 1 is already defined on line 2"},
        {"title \"open\n", "line 10: a text in quotes is not closed"},
    };
    for (const Mistake& c : cases) {
        SCOPED_TRACE(c.body);
        std::vector<std::uint8_t> module;
        SourceError error;
        EXPECT_FALSE(CompileModuleText(std::string(TestInstruments) + c.body, module, error));
        const std::string text = FormatSourceError(error);
        // Searching backwards from position 0 can match only at the very start, so the expected
        // text is a prefix and the rest of the message is left open.
        EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
    }
}

// Every broken line is listed, in line order; the lines that belong to a broken keyword line
// are passed over, a broken row leaves its track open, and the module as a whole is judged
// only when no line is broken.
TEST(ModuleText, EveryBrokenLineIsListed) {
    struct Listing {
        std::string body; // after the test instruments (9 lines)
        std::vector<std::string> messages;
    };
    const Listing cases[] = {
        {"order 0\ntitle open\nbogus 1\npattern 0 a - - - - - - - -\ntrack a\n00 H-4 tone\n"
         "01 C-4 tone\n05 C-4 tone warp 1\ntrack a\n00 C-9\n01 C-4 zzz\n",
         {"line 11: write the title", "line 12: unknown keyword 'bogus'",
          "line 15: a note is written like C-4", "line 17: unknown effect 'warp'",
          "line 18: track 'a' is already defined"}},
        {"instrument 1 again\n  mod 00 00 00 00 00\n  car 00 00 00 00 00\n  conn 00\n"
         "title \"open\norder 0\npattern 0 - - - - - - - - -\n",
         {"line 10: instrument 1 is already defined", "line 14: a text in quotes is not closed"}},
        {"order 0\npattern 0 x - - - - - - - -\n", {"line 11: no track is called 'x'"}},
        {"order 0\npattern 0 x - - - - - - - -\nlength 200\n",
         {"line 12: the length must be a number"}},
    };
    for (const Listing& c : cases) {
        SCOPED_TRACE(c.body);
        std::vector<std::uint8_t> module;
        std::vector<SourceError> errors;
        EXPECT_FALSE(CompileModuleText(std::string(TestInstruments) + c.body, module, errors));
        // This has to stop the test on a mismatch, since the loop below indexes the expected
        // messages by the number of errors.
        ASSERT_EQ(errors.size(), c.messages.size());
        for (std::size_t i = 0; i < errors.size(); ++i) {
            const std::string text = FormatSourceError(errors[i]);
            EXPECT_EQ(text.rfind(c.messages[i], 0), 0u) << text;
        }
    }
}

// The command goes through the shell, so callers can put redirections in the arguments. The result
// is the tool's exit code, or -1 when it did not end by a normal exit, which keeps a crash apart
// from a reported failure of 1.
int RunTool(const std::string& arguments) {
    const int status = std::system((std::string(VORNIX_TOOL_PATH) + " " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ModuleText, TheToolCompilesDecompilesAndRenders) {
    const std::string dir = FreshTestDir("music/tool");
    WriteFileBytes(dir + "/song.txt", std::string(TestInstruments) +
                                          "order 0\npattern 0 a - - - - - - - -\n"
                                          "track a\n00 C-4 tone\n32 E-4 tone\n");
    ASSERT_EQ(RunTool("module compile " + dir + "/song.txt " + dir + "/song.dat >" + dir +
                      "/compile.out"),
              0);
    // The two tracks are track a and the empty track that the other eight channels share.
    EXPECT_EQ(ReadFileBytes(dir + "/compile.out"),
              "vornix module: wrote " + dir +
                  "/song.dat: " + std::to_string(ReadFileBytes(dir + "/song.dat").size()) +
                  " bytes, 1 positions, 1 patterns, 2 tracks\n");
    ASSERT_EQ(RunTool("module decompile " + dir + "/song.dat " + dir + "/again.txt"), 0);
    ASSERT_EQ(RunTool("module compile " + dir + "/again.txt " + dir + "/again.dat"), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/again.dat"), ReadFileBytes(dir + "/song.dat"));

    ASSERT_EQ(RunTool("music-render " + dir + "/song.dat " + dir + "/song.wav --seconds=2 " +
                      "--opl-log=" + dir + "/song.log >" + dir + "/render.out"),
              0);
    EXPECT_EQ(ReadFileBytes(dir + "/render.out"),
              "vornix music-render: wrote " + dir +
                  "/song.wav: " + std::to_string(ReadFileBytes(dir + "/song.wav").size()) +
                  " bytes, 2.00 s, 99432 samples at 49716 Hz, of a song of 1 positions and 1 "
                  "patterns\nvornix music-render: wrote " +
                  dir + "/song.log: the chip's register writes\n");
    WavData wav;
    std::string error;
    ASSERT_TRUE(ParseWav(ReadFileBytes(dir + "/song.wav"), wav, error)) << error;
    EXPECT_EQ(wav.rateHz, 49716u);
    EXPECT_EQ(wav.channels, 1);
    // Two seconds come to 2 * 3,579,545 / 72 = 99,431.8 samples, rounded up to 99,432.
    EXPECT_EQ(wav.samples.size(), 99432u) << "two seconds at 3,579,545 / 72 per second";
    OplLog log;
    ASSERT_TRUE(LoadOplLog(dir + "/song.log", log, error)) << error;
    EXPECT_EQ(log.totalSamples, 99432u);
    // The reset is 257 writes: the probe's preset, 255 registers from 01h to FFh, and register 01h
    // once more. A note start is 16, and the note on row 32 lies beyond the two seconds rendered.
    ASSERT_EQ(log.writes.size(), 257u + 16u) << "the reset, then the first note";
    EXPECT_EQ(log.writes[0].reg, 0x02) << "the chip probe comes first";
    // Each write takes its time on the bus (its 28 status reads): no two land before the same
    // sample, so a key-off and the key-on after it are both seen.
    for (std::size_t i = 1; i < log.writes.size(); ++i) {
        ASSERT_GT(log.writes[i].sample, log.writes[i - 1].sample) << "write " << i;
    }

    WriteFileBytes(dir + "/bad.txt", "order 0\nlength x\nbogus\n");
    EXPECT_EQ(
        RunTool("module compile " + dir + "/bad.txt " + dir + "/bad.dat 2>" + dir + "/bad.out"), 1);
    // Both broken lines are reported in one run, each with the file's path, and the count in the
    // last line matches them.
    EXPECT_EQ(ReadFileBytes(dir + "/bad.out"),
              dir + "/bad.txt: line 2: the length must be a number from 0 to 128, not 'x'\n" + dir +
                  "/bad.txt: line 3: unknown keyword 'bogus'\nvornix module: " + dir +
                  "/bad.txt: 2 error(s), nothing written\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.dat"));
    // The same path is reused as a module too short to play, so this must come after the check
    // that the failed compile wrote no file.
    WriteFileBytes(dir + "/bad.dat", "short");
    EXPECT_EQ(RunTool("music-render " + dir + "/bad.dat " + dir +
                      "/bad.wav --seconds=1 "
                      "2>/dev/null"),
              1);
}

} // namespace
