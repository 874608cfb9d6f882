// The sample issue's music: the committed module is its compiled text source, and the song
// has the shape it was written to have.
#include "music/music_fixture.h"
#include "vornix/module_text.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

// Holds the sample issue's music to its text source and to its intended shape. The first test
// compiles the text and compares the result with both the committed and the built module. The
// second walks the packed tracks along the song's order and collects what they use, and the third
// plays the song tick by tick, adding up timer periods until it loops.
const std::string Source = std::string(VORNIX_SOURCE_DIR) + "/issue/music/vx1_mmsx.txt";
const std::string Committed = std::string(VORNIX_SOURCE_DIR) + "/issue/vx1_mmsx.dat";
const std::string Built = std::string(VORNIX_BINARY_DIR) + "/issue/vx1_mmsx.dat";

std::vector<std::uint8_t> AsBytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

TEST(BundledModule, IsItsCompiledSourceAndDecompilesExactly) {
    std::vector<std::uint8_t> compiled;
    std::string error;
    ASSERT_TRUE(CompileModuleText(ReadFileBytes(Source), compiled, error)) << error;
    EXPECT_EQ(AsBytes(ReadFileBytes(Committed)), compiled)
        << "issue/vx1_mmsx.dat is out of date: vornix module compile " << Source;
    // The copy in the build folder is compared as well, so a stale build output fails even when
    // the committed file matches.
    EXPECT_EQ(AsBytes(ReadFileBytes(Built)), compiled);

    std::string text;
    bool exact = false;
    ASSERT_TRUE(DecompileModule(compiled, text, exact, error)) << error;
    EXPECT_TRUE(exact);
}

TEST(BundledModule, UsesEveryChannelEightInstrumentsAndEveryEffect) {
    const std::vector<std::uint8_t> image = AsBytes(ReadFileBytes(Committed));
    const MusicModule m{image.data(), image.size()};
    // The walk below reads the image with no bounds checks of its own, so it relies on this check
    // having passed first.
    ASSERT_EQ(CheckModule(m), "");
    std::array<std::uint16_t, TrackTableSize> starts{};
    BuildTrackTable(m, starts);

    std::set<int> channelsWithNotes, instruments, effects, extended;
    for (int p = 0; p < SongLength(m); ++p) {
        for (int j = 0; j < ModuleChannels; ++j) {
            std::size_t at = starts[PatternTrack(m, OrderEntry(m, p), j)];
            for (int row = 0; row < TrackRows;) {
                // A byte from RunByte up stands for that many empty rows and has no event behind
                // it: 83h skips three rows and takes one byte. Anything lower starts an event of
                // EventBytes that fills one row.
                if (image[at] >= RunByte) {
                    row += image[at] - RunByte;
                    at += 1;
                    continue;
                }
                const TrackEvent e = DecodeEvent(image[at], ModuleWord(m, at + 1));
                if (e.note != 0) {
                    channelsWithNotes.insert(j);
                }
                if (e.instrument != 0) {
                    instruments.insert(e.instrument);
                }
                // Effect 0 with parameter 0 means no effect at all, so effect 0 counts only when
                // its parameter is not zero.
                if (e.effect != 0 || e.param != 0) {
                    effects.insert(e.effect);
                }
                if (e.effect == 9) {
                    // Effect 9 keeps a second effect number in the tens of its parameter: 47 is
                    // number 4 with value 7.
                    extended.insert(e.param / 10);
                }
                row += 1;
                at += EventBytes;
            }
        }
    }
    EXPECT_EQ(channelsWithNotes.size(), 9u);
    EXPECT_GE(instruments.size(), 8u);
    EXPECT_EQ(effects, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(extended, (std::set<int>{0, 1, 2, 3, 4, 5}));
}

TEST(BundledModule, PlaysTwoToFourMinutesBeforeItLoops) {
    PlayerFixture f;
    f.Start(AsBytes(ReadFileBytes(Committed)));
    double seconds = 0;
    int lastPosition = 0;
    bool looped = false;
    bool tempoChanged = false;
    // The limit is ten minutes at 50 ticks a second, so a song that does not loop fails the
    // assertion below instead of hanging the test.
    for (int tick = 0; tick < 50 * 600 && !looped; ++tick) {
        f.Ticks(1);
        // The counter written last is the one in force for the next tick.
        seconds += static_cast<double>(f.pc->pit.pendingReload) / TimerClockHz;
        tempoChanged = tempoChanged || f.pc->pit.pendingReload != PlayerTimerCounter;
        // The position falling is taken as the loop, so a jump back to an earlier position would
        // also end the count here.
        looped = f.state->position < lastPosition;
        lastPosition = f.state->position;
    }
    ASSERT_TRUE(looped);
    EXPECT_GE(seconds, 120.0);
    EXPECT_LE(seconds, 240.0);
    EXPECT_TRUE(tempoChanged);
    EXPECT_EQ(f.pc->pit.pendingReload, PlayerTimerCounter)
        << "the tempo is back at 50 when it loops";
}

} // namespace
