// The voice output: the register protocol, pitch values, note starts and operator levels.
#include "music/music_fixture.h"
#include "music/opl_voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Voice {
    PlayerFixture f;
    MusicModule module;
    Voice() {
        f.pc->opl = &f.opl;
        f.image =
            CompileForTest(std::string(TestInstruments) + "order 0\npattern 0 - - - - - - - - -\n");
        module = MusicModule{f.image.data(), f.image.size()};
    }
};

TEST(OplVoice, ARegisterWriteIsIndexSixReadsDataTwentyTwoReads) {
    Voice v;
    WriteOplRegister(*v.f.pc, 0xB3, 0x2A);
    EXPECT_EQ(v.f.opl.bus, RegisterWriteBus());
    EXPECT_EQ(v.f.opl.writes, (std::vector<OplWrite>{{0, 0xB3, 0x2A}}));
}

TEST(OplVoice, PitchValuesBecomeBlockAndFNumber) {
    struct PitchCase {
        int pitch;
        std::uint8_t a0, b0;
    };
    const PitchCase cases[] = {
        {2713, 0x87, 0x3E}, // F-number 647 (287h) in block 7
        {5000, 0x87, 0x3E}, // above the top: as 2713
        {-5, 0x56, 0x21},   // below 0: F-number 342 (156h) in block 0
        {343, 0xAD, 0x22},  // F-number 685 (2ADh) in block 0 ...
        {344, 0x56, 0x25},  // ... and one step up is F-number 342 in block 1
    };
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(c.pitch);
        Voice v;
        WritePitch(*v.f.pc, 2, c.pitch);
        EXPECT_EQ(v.f.opl.writes, (std::vector<OplWrite>{{0, 0xA2, c.a0}, {0, 0xB2, c.b0}}));
    }
    EXPECT_EQ(NotePitch(1, 0), 1);
    EXPECT_EQ(NotePitch(10, 4), 1611);
    EXPECT_EQ(NotePitch(12, 7), 2713);
}

TEST(OplVoice, NoteOnWritesTheInstrumentThenLevelsThenAFreshKeyOn) {
    Voice v;
    v.f.state->channels[4].instrument = 1;
    v.f.state->channels[4].volume = 63;
    // Channel 4: modulator at offset 09h, carrier at 0Ch. G-3: F-number 514 = 202h, block 3.
    NoteOn(*v.f.pc, v.module, *v.f.state, 4, 1, 8, 3, 0, 0);
    const std::vector<OplWrite> expected = {
        {0, 0x29, 0x21}, {0, 0x2C, 0x01}, {0, 0x49, 0x1A}, {0, 0x4C, 0xC5},
        {0, 0x69, 0xF2}, {0, 0x6C, 0xF3}, {0, 0x89, 0x54}, {0, 0x8C, 0x55},
        {0, 0xE9, 0x00}, {0, 0xEC, 0x01}, {0, 0x4C, 0xC5}, {0, 0x49, 0x1A},
        {0, 0xC4, 0x0C}, {0, 0xA4, 0x02}, {0, 0xB4, 0x02}, {0, 0xB4, 0x2E}};
    EXPECT_EQ(v.f.opl.writes, expected);

    v.f.opl.writes.clear();
    NoteOn(*v.f.pc, v.module, *v.f.state, 4, 0, 8, 3, 0, 0);
    EXPECT_TRUE(v.f.opl.writes.empty()) << "no instrument: nothing at all";
}

TEST(OplVoice, LevelsFollowTheVolumeCurve) {
    struct LevelCase {
        std::uint8_t instrument, volume;
        std::uint8_t carrier, modulator; // what 43h and 40h (channel 0) receive
    };
    const LevelCase cases[] = {
        {1, 63, 0xC5, 0x1A}, // full volume: the instrument's own levels
        {1, 0, 0xFF, 0x1A},  // silent carrier; frequency modulation leaves the modulator
        {1, 32, 0xD6, 0x1A}, // curve 46: 17 more attenuation
        {2, 63, 0x0A, 0x48}, // both operators sound: both scaled ...
        {2, 32, 0x1B, 0x59},  {2, 0, 0x3F, 0x7F}, // ... and both silent, key-scale bits kept
        {1, 200, 0xC5, 0x1A},                     // a volume past the curve counts as 63
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.instrument} << " at " << int{c.volume});
        Voice v;
        ChannelState& ch = v.f.state->channels[0];
        ch.instrument = c.instrument;
        ch.volume = c.volume;
        v.f.state->modulatorLevel[0] = InstrumentRegister(v.module, c.instrument, 1) & 0x3F;
        v.f.state->carrierLevel[0] = InstrumentRegister(v.module, c.instrument, 6) & 0x3F;
        UpdateLevels(*v.f.pc, v.module, *v.f.state, 0);
        EXPECT_EQ(v.f.opl.writes,
                  (std::vector<OplWrite>{{0, 0x43, c.carrier}, {0, 0x40, c.modulator}}));
    }
}

TEST(OplVoice, DepthBitsKeepTheOtherBit) {
    Voice v;
    std::uint8_t shadow = 0;
    SetDepthBit(*v.f.pc, shadow, Opl2VibratoDepth, true);
    SetDepthBit(*v.f.pc, shadow, Opl2TremoloDepth, true);
    SetDepthBit(*v.f.pc, shadow, Opl2VibratoDepth, false);
    EXPECT_EQ(v.f.opl.writes,
              (std::vector<OplWrite>{{0, 0xBD, 0x40}, {0, 0xBD, 0xC0}, {0, 0xBD, 0x80}}));
    EXPECT_EQ(shadow, 0x80);
}

} // namespace
