// DRO 2.0 files written byte by byte: each reads into the timeline of the register log it
// stands for and renders the same; broken ones are refused with their reason.
#include "platform/dro_file.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "vornix/opl_timeline.h"

#include "support/chip_render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaults give a header the reader accepts, so a test names just the fields it changes.
struct DroSpec {
    std::uint16_t major = 2;
    std::uint16_t minor = 0;
    std::uint8_t hardware = DroOpl2;
    std::uint8_t format = 0;
    std::uint8_t compression = 0;
    // A pair with this code is a delay of value + 1 ms, so 3, 4 waits 5 ms and 3, 0 still waits 1.
    std::uint8_t shortDelay = 3;
    // The same in steps of 256 ms: 4, 0 waits 256 ms and 4, 1 waits 512.
    std::uint8_t longDelay = 4;
    // A pair's code is an index into this table: code 1 writes register A0h. Bit 7 picks the
    // second chip, so 0x81 is that chip's A0h.
    Bytes codemap = {0x20, 0xA0, 0xB0};
    Bytes pairs;         // code, value, code, value...
    long pairCount = -1; // the header's count; -1: the pairs given
    std::uint32_t lengthMs = 0;
};

Bytes BuildDro(const DroSpec& s) {
    Bytes b = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
    auto put16 = [&b](std::uint32_t v) {
        b.push_back(LowByte(v));
        b.push_back(HighByte(v));
    };
    put16(s.major);
    put16(s.minor);
    // The header counts pairs, not bytes. A count given in the spec overrides the real one, which
    // lets a test claim 3 pairs and supply 1.
    const std::uint32_t pairs = s.pairCount >= 0 ? Narrow<std::uint32_t>(s.pairCount)
                                                 : Narrow<std::uint32_t>(s.pairs.size() / 2);
    put16(pairs & 0xFFFF);
    put16(pairs >> 16);
    put16(s.lengthMs & 0xFFFF);
    put16(s.lengthMs >> 16);
    b.push_back(s.hardware);
    b.push_back(s.format);
    b.push_back(s.compression);
    b.push_back(s.shortDelay);
    b.push_back(s.longDelay);
    // One byte holds even the 129 entries of the refused codemap; the seven index bits of a code
    // reach 128 at most.
    b.push_back(Narrow<std::uint8_t>(s.codemap.size()));
    b.insert(b.end(), s.codemap.begin(), s.codemap.end());
    b.insert(b.end(), s.pairs.begin(), s.pairs.end());
    return b;
}

// Milliseconds are chip samples at 3,579,545 / 72 Hz, rounded: 5 ms -> 249, 261 -> 12976,
// 262 -> 13026, 774 -> 38480 (worked out by hand).
struct ReadCase {
    const char* name;
    DroSpec spec;
    const char* log;
    // Text to be found in the single note; empty means the reader must leave no note at all.
    const char* note;
};

// In the first case the delays add up to 5, 261, 262 and 774 ms, and each sum is converted as a
// whole. Rounding every delay by itself would end at 249 + 12727 + 50 + 25455 = 38481, one sample
// late.
const ReadCase ReadCases[] = {
    {"writes, short and long delays",
     {.pairs = {0, 0x01, 3, 4, 1, 0x41, 4, 0, 2, 0x31, 3, 0, 0, 0x02, 4, 1}},
     "0 20 01\n249 A0 41\n12976 B0 31\n13026 20 02\n38480 end\n",
     ""},
    {"two OPL2s: the second chip's writes skipped",
     {.hardware = DroDualOpl2, .pairs = {0, 0x01, 0x80, 0x05, 3, 4, 0x81, 0x07, 1, 0x41}},
     "0 20 01\n249 A0 41\n249 end\n",
     "two OPL2s"},
    {"an OPL3: the first port's writes played",
     {.hardware = DroOpl3, .pairs = {0x82, 0x05, 0, 0x01, 3, 4}},
     "0 20 01\n249 end\n",
     "OPL3"},
    {"the header's length past the last delay: the song plays to it",
     {.pairs = {0, 0x01, 3, 4}, .lengthMs = 774},
     "0 20 01\n38480 end\n",
     ""},
    {"the header's length short of the last delay: to the last delay",
     {.pairs = {0, 0x01, 3, 4}, .lengthMs = 1},
     "0 20 01\n249 end\n",
     ""},
};

TEST(DroFile, ReadsWritesAndDelaysIntoTheRegisterLogsTimeline) {
    for (const ReadCase& c : ReadCases) {
        OplTimeline t;
        std::string error;
        ASSERT_TRUE(ParseOplTimeline(BuildDro(c.spec), 1, t, error)) << c.name << error;
        EXPECT_EQ(t.form, OplTimelineForm::Dro) << c.name;
        OplLog want;
        ASSERT_TRUE(ParseOplLog(c.log, want, error)) << error;
        ExpectSameTimeline(t.log, want, c.name);
        if (std::string(c.note).empty()) {
            EXPECT_TRUE(t.notes.empty()) << c.name;
        } else {
            ASSERT_EQ(t.notes.size(), 1u) << c.name;
            EXPECT_NE(t.notes[0].find(c.note), std::string::npos) << t.notes[0];
        }
    }
}

TEST(DroFile, MillisecondsNeverDrift) {
    // 72,000 ms are 3,579,545 chip samples exactly.
    EXPECT_EQ(ChipSampleAtMs(72'000), 3'579'545u);
    // 72,000,216,000 ms does not fit 32 bits, so this also checks the conversion's 64-bit range.
    EXPECT_EQ(ChipSampleAtMs(72'000ull * 1'000'003), 3'579'545ull * 1'000'003);
    // 49,715.9 rounds up; cutting off the fraction would give 49,715.
    EXPECT_EQ(ChipSampleAtMs(1000), 49'716u);
}

TEST(DroFile, RefusesBrokenFiles) {
    Bytes cutHeader = BuildDro({});
    // The fixed header is 26 bytes with the codemap's length; 20 of them end right before the
    // hardware type.
    cutHeader.resize(20);
    // Each message is looked for as a part of the error. Pairs count from 0 there, so the second
    // one is pair 1, and a second-chip code is quoted with its bit 7: 0x85 is 133, though its
    // index is 5.
    const struct {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"bad signature", {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'X', 2, 0, 0, 0}, "no 'DBRAWOPL'"},
        {"a version between", BuildDro({.major = 1, .minor = 0, .pairs = {}}),
         "DRO version 1.0 is not read"},
        {"header cut short", cutHeader, "header is cut short"},
        {"more pairs than the file holds", BuildDro({.pairs = {0, 1}, .pairCount = 3}),
         "its header says 3 pairs, it holds 1"},
        {"a code outside the codemap", BuildDro({.pairs = {0, 1, 7, 1}}),
         "pair 1 has the register code 7, outside the codemap of 3"},
        {"a second-chip code outside the codemap", BuildDro({.pairs = {0x85, 1}}),
         "register code 133"},
        {"compressed", BuildDro({.compression = 1, .pairs = {}}), "compression 1 is not read"},
        {"unknown hardware", BuildDro({.hardware = 3, .pairs = {}}), "hardware type 3"},
        {"a codemap too long", BuildDro({.codemap = Bytes(129, 0x20), .pairs = {}}), "129 entries"},
    };
    for (const auto& c : cases) {
        OplLog log;
        std::vector<std::string> notes;
        std::string error;
        std::string version;
        EXPECT_FALSE(ParseDro(c.bytes, log, notes, version, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

} // namespace
