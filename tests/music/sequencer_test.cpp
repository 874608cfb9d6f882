// The sequencer on small modules: the exact register writes of each effect, with the tick
// they fall on. The first row is read on tick 6 (speed 6), the next rows every 6 ticks.
#include "music/music_fixture.h"
#include "music/sequencer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pitch registers follow the channel number, so channel 1 uses the channel 0 register plus one.
// The level registers belong to operators, which the OPL2 does not number in channel order, so
// Mod0 and Car0 take their offsets from the operator functions.
constexpr std::uint8_t A0 = Opl2FNumberLow, A1 = Opl2FNumberLow + 1, B0 = Opl2KeyBlock,
                       B1 = Opl2KeyBlock + 1, Mod0 = Opl2Levels + Opl2ModulatorOffset(0),
                       Car0 = Opl2Levels + Opl2CarrierOffset(0), Depth = Opl2DepthRhythm;

// One independent run: the module plays from its start, and the recorded writes are filtered by
// register and tick before they are compared. A write that the filter drops can change without the
// case failing.
struct SequencerCase {
    const char* what;
    std::string module; // order, patterns and tracks; the test instruments are added
    // Ticks count from 1 and this one is still played. At speed 6, row r of the first pattern
    // falls on tick 6 + 6r. A pattern has 64 rows, so the second position, or the restart of a
    // one-pattern song, comes at 6 + 64 * 6 = 390. A break on row 1 of that second pattern is read
    // at 396 and takes effect at 402.
    int ticks;
    // Left empty where the point is that the other registers stay silent: an instrument without a
    // note may write its two levels and nothing more, so a stray pitch write has to fail the case.
    std::vector<std::uint8_t> regs; // the registers compared (all when empty)
    // This tick itself is compared. A 1 drops whatever was recorded before the first tick; a 12
    // begins with row 1 at speed 6 and leaves out the first note's own writes.
    int fromTick;                   // writes before this tick are not compared
    // The order within a tick counts, and a value written twice is listed twice. In the portamento
    // case the F-number climbs from 343 by 10 a step. The ninth step, on tick 21, would give 433,
    // so it is held at E-4's 432 = 1B0h and A0 gets B0h from then on.
    std::vector<OplWrite> expected;
};

// One channel-0 track as the whole song.
std::string Solo(const std::string& rows) {
    // Track a plays on channel 0 and the other eight channels have no track. Rows the text does
    // not name still take their time as empty rows, so a song with a single note on row 0 restarts
    // only at tick 390.
    return "order 0\npattern 0 a - - - - - - - -\ntrack a\n" + rows;
}

// Builds writes that repeat on consecutive ticks. Both ends are included and the order of w is
// kept inside each tick: ticks 7 to 11 with an A0 and a B0 pair give ten writes. A start beyond
// the end gives none.
std::vector<OplWrite> Each(int from, int to, std::vector<std::pair<std::uint8_t, std::uint8_t>> w) {
    std::vector<OplWrite> out;
    for (int t = from; t <= to; ++t) {
        for (const auto& [reg, value] : w) {
            out.push_back(OplWrite{t, reg, value});
        }
    }
    return out;
}

// Puts the lists one behind the other without sorting or merging, so a part written out by hand
// can be followed by an Each for the ticks on which the values no longer change.
std::vector<OplWrite> Join(std::initializer_list<std::vector<OplWrite>> parts) {
    std::vector<OplWrite> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// C-4 is pitch 1377 (F-number 343 = 157h in block 4): A0h 57h, B0h 31h with key-on; a
// NoteOn writes A0h, then B0h without key-on (01h), then with it.
const std::vector<SequencerCase> Cases = {
    {"speed 1: every tick is a row tick; no arpeggio, slides and volume slides once a row, "
     "portamento only on rows with a note",
     Solo("00 C-4 tone speed 1\n01 --- - arp 47\n02 --- - up 10\n03 --- - up 10\n"
          "04 --- - volslide -9\n05 --- - porta 20\n06 D-4 - porta 20\n07 --- - porta 20\n"),
     14,
     {A0, B0, Mod0, Car0},
     1,
     {{6, Mod0, 0x1A},  {6, Car0, 0xC5},  {6, Car0, 0xC5},  {6, Mod0, 0x1A},  {6, A0, 0x57},
      {6, B0, 0x01},    {6, B0, 0x31},    {7, Car0, 0xC5},  {7, Mod0, 0x1A},  {8, Car0, 0xC5},
      {8, Mod0, 0x1A},  {8, A0, 0x61},    {8, B0, 0x31},    {9, Car0, 0xC5},  {9, Mod0, 0x1A},
      {9, A0, 0x6B},    {9, B0, 0x31},    {10, Car0, 0xC5}, {10, Mod0, 0x1A}, {10, Car0, 0xC9},
      {10, Mod0, 0x1A}, {11, Car0, 0xC9}, {11, Mod0, 0x1A}, {12, Car0, 0xC9}, {12, Mod0, 0x1A},
      {12, A0, 0x7F},   {12, B0, 0x31},   {13, Car0, 0xC9}, {13, Mod0, 0x1A}}},
    {"speed 3 takes effect on its own row",
     Solo("00 C-4 tone speed 3\n01 D-4 tone\n"),
     9,
     {A0},
     1,
     {{6, A0, 0x57}, {9, A0, 0x81}}},
    {"a slide up stops at pitch 2713 (F-number 647, block 7); a slide down starts from there",
     Solo("00 B-7 tone up 5\n01 --- - down 100\n"),
     13,
     {A0, B0},
     1,
     Join({{{6, A0, 0x87}, {6, B0, 0x3E}, {6, A0, 0x87}, {6, B0, 0x02}, {6, B0, 0x3E}},
           Each(7, 11, {{A0, 0x87}, {B0, 0x3E}}),
           {{12, A0, 0x23}, {12, B0, 0x3E}, {13, A0, 0xBF}, {13, B0, 0x3D}}})},
    {"a slide down holds at pitch 0; a slide up by 0 keeps it there",
     Solo("00 C-0 tone down 1\n01 --- - up 0\n"),
     13,
     {A0, B0},
     1,
     Join({{{6, A0, 0x56}, {6, B0, 0x21}, {6, A0, 0x57}, {6, B0, 0x01}, {6, B0, 0x21}},
           Each(7, 13, {{A0, 0x56}, {B0, 0x21}})})},
    {"a slide on a new note: the slid pitch, then the note starts unslid; the next tick has "
     "moved twice",
     Solo("00 C-4 tone up 4\n"),
     7,
     {A0, B0},
     1,
     {{6, A0, 0x5B},
      {6, B0, 0x31},
      {6, A0, 0x57},
      {6, B0, 0x01},
      {6, B0, 0x31},
      {7, A0, 0x5F},
      {7, B0, 0x31}}},
    {"arpeggio 47: base, +4, +7, base, +4 on the ticks after the row; parameter 0 is nothing",
     Solo("00 C-4 tone arp 47\n01 --- - arp 0\n"),
     18,
     {A0, B0},
     1,
     {{6, A0, 0x57},
      {6, B0, 0x01},
      {6, B0, 0x31},
      {7, A0, 0x57},
      {7, B0, 0x31},
      {8, A0, 0xB0},
      {8, B0, 0x31},
      {9, A0, 0x02},
      {9, B0, 0x32},
      {10, A0, 0x57},
      {10, B0, 0x31},
      {11, A0, 0xB0},
      {11, B0, 0x31}}},
    {"arpeggio above B-7 stays at B-7",
     Solo("00 B-7 tone arp 12\n"),
     9,
     {A0, B0},
     7,
     Each(7, 9, {{A0, 0x87}, {B0, 0x3E}})},
    {"portamento: a step on the note's row; without a note no step on the row, then on "
     "toward the last target, never past it",
     Solo("00 C-4 tone\n01 E-4 - porta 10\n02 --- - porta 0\n"),
     23,
     {A0, B0},
     12,
     {{12, A0, 0x61}, {12, B0, 0x31}, {13, A0, 0x6B}, {13, B0, 0x31}, {14, A0, 0x75},
      {14, B0, 0x31}, {15, A0, 0x7F}, {15, B0, 0x31}, {16, A0, 0x89}, {16, B0, 0x31},
      {17, A0, 0x93}, {17, B0, 0x31}, {19, A0, 0x9D}, {19, B0, 0x31}, {20, A0, 0xA7},
      {20, B0, 0x31}, {21, A0, 0xB0}, {21, B0, 0x31}, {22, A0, 0xB0}, {22, B0, 0x31},
      {23, A0, 0xB0}, {23, B0, 0x31}}},
    {"pitch effects on a channel that never had a note do nothing",
     "order 0\npattern 0 - b - - - - - - -\ntrack b\n00 --- - up 5\n01 E-4 tone porta 10\n"
     "02 --- - arp 37\n03 --- - down 3\n",
     30,
     {A1, B1},
     1,
     {}},
    {"an instrument without a note: its levels at once at volume 63, the note not restarted",
     Solo("00 C-4 tone vol 30\n01 --- organ\n"),
     12,
     {},
     12,
     {{12, Car0, 0x05}, {12, Mod0, 0x5A}}},
    {"a note without an instrument is not started, but a slide bends from its pitch",
     Solo("00 C-4 tone\n01 E-4 -\n02 G-4 - up 2\n"),
     19,
     {},
     12,
     {{18, A0, 0x04}, {18, B0, 0x32}, {19, A0, 0x06}, {19, B0, 0x32}}},
    {"volume slides up: 92u on every tick, 94u once, both stop at 63; a note with effect 4 "
     "starts at that volume (levels written before it have no note's base levels yet)",
     Solo("00 C-4 tone vol 20\n01 --- - volslide +5\n02 --- - volstep +9\n"
          "03 --- - volslide +5\n"),
     29,
     {Car0},
     1,
     Join({{{6, Car0, 0xDC},
            {6, Car0, 0xC5},
            {6, Car0, 0xE1},
            {12, Car0, 0xE1},
            {12, Car0, 0xDC},
            {13, Car0, 0xD8},
            {14, Car0, 0xD4},
            {15, Car0, 0xD1},
            {16, Car0, 0xCE},
            {17, Car0, 0xCB},
            {18, Car0, 0xCB},
            {18, Car0, 0xC6},
            {24, Car0, 0xC6},
            {24, Car0, 0xC5}},
           Each(25, 29, {{Car0, 0xC5}})})},
    {"volume slides down: 95u once, 93u on every tick, both stop at 0",
     Solo("00 C-4 tone\n01 --- - volstep -9\n02 --- - volslide -9\n03 --- - volslide -9\n"),
     30,
     {Car0},
     12,
     Join({{{12, Car0, 0xC5},
            {12, Car0, 0xC9},
            {18, Car0, 0xC9},
            {18, Car0, 0xCE},
            {19, Car0, 0xD3},
            {20, Car0, 0xDA},
            {21, Car0, 0xE3},
            {22, Car0, 0xF0},
            {23, Car0, 0xFF},
            {24, Car0, 0xFF},
            {24, Car0, 0xFF}},
           Each(25, 29, {{Car0, 0xFF}})})},
    {"depth bits through their shadow; extended sub-commands 6 and 10 do nothing",
     Solo("00 C-4 tone tremolo on\n01 --- - vibrato 5\n02 --- - tremolo off\n"
          "03 --- - fx 9 105\n04 --- - fx 9 65\n05 --- - vibrato off\n"),
     36,
     {Depth, Car0},
     1,
     {{6, Depth, 0x80},
      {6, Car0, 0xC5},
      {6, Car0, 0xC5},
      {12, Car0, 0xC5},
      {12, Depth, 0xC0},
      {18, Car0, 0xC5},
      {18, Depth, 0x40},
      {24, Car0, 0xC5},
      {30, Car0, 0xC5},
      {36, Car0, 0xC5},
      {36, Depth, 0x00}}},
    {"effect 3: tens the carrier, units the modulator, 0 keeps the instrument's; only 6 bits of "
     "a tens digit above 9 count",
     Solo("00 C-4 tone levels 35\n01 D-4 tone levels 5\n02 E-4 tone levels 0\n"
          "03 F-4 tone levels 120\n"),
     24,
     {Mod0, Car0},
     1,
     {{6, Mod0, 0x1A},
      {6, Car0, 0xC5},
      {6, Car0, 0xEA},
      {6, Mod0, 0x1C},
      {12, Mod0, 0x1A},
      {12, Car0, 0xC5},
      {12, Car0, 0xC5},
      {12, Mod0, 0x1C},
      {18, Mod0, 0x1A},
      {18, Car0, 0xC5},
      {18, Car0, 0xC5},
      {18, Mod0, 0x1A},
      {24, Mod0, 0x1A},
      {24, Car0, 0xC5},
      {24, Car0, 0xEB},
      {24, Mod0, 0x1A}}},
    {"a volume above 63 counts as 63",
     Solo("00 C-4 tone fx 4 100\n"),
     6,
     {Car0},
     1,
     {{6, Car0, 0xC0}, {6, Car0, 0xC5}, {6, Car0, 0xC5}}},
    {"the song starts again after its last row",
     Solo("00 C-4 tone\n"),
     390,
     {A0},
     1,
     {{6, A0, 0x57}, {390, A0, 0x57}}},
    {"a break on the last position goes on at position 0, row 0",
     "order 0 1\npattern 0 a - - - - - - - -\npattern 1 b - - - - - - - -\n"
     "track a\n00 C-4 tone\ntrack b\n00 D-4 tone\n01 --- - break 0\n",
     402,
     {A0},
     1,
     {{6, A0, 0x57}, {390, A0, 0x81}, {402, A0, 0x57}}},
    {"a break to row 10: the rest of the row has no tick actions, and a run of empty rows over "
     "row 10 holds its channel until it ends",
     "order 0 1\npattern 0 a e - - - - - - -\npattern 1 c d - - - - - - -\n"
     "track a\n01 --- - break 10\ntrack e\n00 C-4 tone\n01 --- - arp 47\n"
     "track c\n05 C-4 tone\n10 D-4 tone\n12 E-4 tone\ntrack d\n00 F-4 tone\n15 G-4 tone\n",
     48,
     {A0, A1},
     12,
     {{18, A0, 0x81}, {30, A0, 0xB0}, {48, A1, 0x02}}},
    {"a jump and a break on one row: channel 7's break wins over channel 2's jump",
     "order 0 1 2 3\npattern 0 - - x - - - - y -\npattern 1 p - - - - - - - -\n"
     "pattern 2 - - - - - - - - -\npattern 3 q - - - - - - - -\n"
     "track x\n00 --- - jump 3\ntrack y\n00 --- - break 5\n"
     "track p\n05 C-4 tone\ntrack q\n00 E-4 tone\n05 G-4 tone\n",
     12,
     {A0},
     1,
     {{12, A0, 0x57}}},
    {"a break and a jump on one row: channel 7's jump wins over channel 2's break",
     "order 0 1 2 3\npattern 0 - - y - - - - x -\npattern 1 p - - - - - - - -\n"
     "pattern 2 - - - - - - - - -\npattern 3 q - - - - - - - -\n"
     "track x\n00 --- - jump 3\ntrack y\n00 --- - break 5\n"
     "track p\n05 C-4 tone\ntrack q\n00 E-4 tone\n05 G-4 tone\n",
     12,
     {A0},
     1,
     {{12, A0, 0xB0}}},
    {"a jump past the end goes on at position 0, row 0",
     "order 0 1\npattern 0 a - - - - - - - -\npattern 1 b - - - - - - - -\n"
     "track a\n00 C-4 tone\n01 --- - jump 9\ntrack b\n00 D-4 tone\n",
     18,
     {A0},
     1,
     {{6, A0, 0x57}, {18, A0, 0x57}}},
};

TEST(Sequencer, EffectsWriteTheirRegistersOnTheirTicks) {
    for (const SequencerCase& c : Cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case keeps the song position and the recorded writes of one case
        // out of the next.
        PlayerFixture f;
        f.Start(CompileForTest(TestInstruments + c.module));
        f.Ticks(c.ticks);
        // This is a copy in both branches, so the tick filter below leaves the fixture's own log
        // as it was.
        std::vector<OplWrite> got = c.regs.empty() ? f.opl.writes : f.WritesTo(c.regs);
        // Only the early end needs cutting, because play stops at c.ticks and nothing later is
        // recorded.
        std::erase_if(got, [&](const OplWrite& w) { return w.tick < c.fromTick; });
        std::vector<OplWrite> expected = c.expected;
        // Writes of one tick compare as equal here, and the stable sort keeps them in the order
        // the case lists them. An unstable sort could swap the 01h and 31h writes to B0, which are
        // a key-off and a key-on. The recorded list is not sorted, so a wrong order there still
        // shows.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const OplWrite& a, const OplWrite& b) { return a.tick < b.tick; });
        // Comparing whole vectors also compares their lengths, so an extra write fails as surely
        // as a missing one.
        EXPECT_EQ(got, expected);
    }
}

TEST(Sequencer, TempoEffectsSetTheTimerCounter) {
    struct TempoCase {
        int param;
        // The timer divides 1,193,180 Hz by this counter. The division that gives the counter
        // drops the fraction: tempo 32 gives 37286 and tempo 127 gives 9395.
        std::uint32_t counter;
    };
    // Tempo 50 gives 23863 = 5D37h, the same counter the test finds before the row is read. That
    // case therefore shows that the value holds, while the others show that it changes.
    const TempoCase cases[] = {
        {0, 0xFFFF},          // the standard rate, about 18.2 a second
        {50, 23863},          // back to the start rate: 1,193,180 / 50
        {32, 1193180 / 32},   // the slowest tempo
        {127, 1193180 / 127}, // the fastest
    };
    for (const TempoCase& c : cases) {
        SCOPED_TRACE(c.param);
        PlayerFixture f;
        f.Start(CompileForTest(TestInstruments +
                               Solo("00 --- - tempo " + std::to_string(c.param) + "\n")));
        f.Ticks(5);
        // Row 0 is read on the sixth tick, so after five the start rate must still stand. Checking
        // on both sides of that tick ties the change to the effect and not to loading the song.
        EXPECT_EQ(f.pc->pit.pendingReload, 0x5D37u);
        f.Ticks(1);
        EXPECT_EQ(f.pc->pit.pendingReload, c.counter);
        // A tempo changes how long a tick lasts, not how many ticks make up a row.
        EXPECT_EQ(f.state->ticksPerRow, 6) << "a tempo leaves the speed alone";
    }
}

TEST(Sequencer, WithoutAChipNothingAdvances) {
    PlayerFixture f;
    // Set before Start, so that a probe made while starting already reads this status.
    f.opl.status = 0xFF; // the probe's status read says: no chip
    f.Start(CompileForTest(TestInstruments + Solo("00 C-4 tone\n")));
    // Twenty ticks reach past rows 0, 1 and 2 (ticks 6, 12 and 18), so a running sequencer would
    // have started the C-4 note by now.
    f.Ticks(20);
    EXPECT_TRUE(f.opl.writes.empty());
    EXPECT_EQ(f.state->countdown, 6);
    // The interrupt controller holds back further timer interrupts until the current one is
    // acknowledged, so the handler has to do this once per tick even with no music to play.
    EXPECT_EQ(f.pc->pic.endOfInterrupts, 20u) << "the handler still ends every interrupt";
}

} // namespace
