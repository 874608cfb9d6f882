// VGM files written byte by byte: each reads into the same timeline as the register log it
// stands for, and renders the same; the writer's files read back to the writes they captured.
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/vgm_file.h"
#include "support/test_host.h"
#include "vornix/opl_timeline.h"

#include "support/chip_render.h"

#include "support/gzip_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t Ym3812Hz = 3'579'545;

// The defaults describe a small valid file: a 128-byte header with one YM3812 clock at 50h, so a
// case names just what differs. The data must bring its own end command (66h), because BuildVgm
// adds none; the broken cases rely on that.
struct VgmSpec {
    std::uint32_t version = 0x151;
    std::size_t dataStart = 0x80;
    // Pairs of a header offset and the clock written there.
    std::vector<std::pair<std::size_t, std::uint32_t>> clocks = {{0x50, Ym3812Hz}};
    Bytes data = {};
    long loopAt = -1; // an index into data
};

// Stores the value low byte first, as VGM fields are. It overwrites and does not grow the vector,
// so at + 3 must already be inside it.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + Narrow<std::size_t>(i)] = LowByte(v >> (8 * i));
    }
}

// Builds the header as zeros, fills in the fields, then appends the data. The clock fields must
// lie below dataStart, since the vector is no longer than that when they are written.
Bytes BuildVgm(const VgmSpec& s) {
    Bytes b(s.dataStart, 0);
    b[0] = 'V';
    b[1] = 'g';
    b[2] = 'm';
    b[3] = ' ';
    Put32(b, 0x08, s.version);
    // The data offset counts from its own field: a start of 80h is stored as 80h - 34h = 4Ch. For
    // a 40h header the field stays 0, which readers take as data at 40h.
    if (s.dataStart != 0x40) {
        Put32(b, 0x34, Narrow<std::uint32_t>(s.dataStart - 0x34));
    }
    for (const auto& [field, clock] : s.clocks) {
        Put32(b, field, clock);
    }
    if (s.loopAt >= 0) {
        // This offset too counts from its own field: with data at 80h and loopAt 6, it is 86h -
        // 1Ch = 6Ah.
        Put32(b, 0x1C, Narrow<std::uint32_t>(s.dataStart + Narrow<std::size_t>(s.loopAt) - 0x1C));
    }
    b.insert(b.end(), s.data.begin(), s.data.end());
    // The end-of-file offset depends on the final size, so it is written after the data has been
    // appended.
    Put32(b, 0x04, Narrow<std::uint32_t>(b.size() - 4));
    return b;
}

OplLog LogOf(const std::string& text) {
    OplLog log;
    std::string error;
    EXPECT_TRUE(ParseOplLog(text, log, error)) << error;
    return log;
}

Bytes Gzip(const Bytes& in) {
    return GzipBytes(in, 9);
}

// A wait in 44,100 Hz samples is a chip sample at 3,579,545 / 72 Hz, rounded: 1000 -> 1127,
// 1735 -> 1956, 2617 -> 2950, 2634 -> 2969, 16 -> 18, 100 -> 113, 200 -> 225, 300 -> 338,
// 400 -> 451 (worked out by hand from the two rates).
struct ReadCase {
    const char* name;
    VgmSpec spec;
    // How often the looped part is played; 1 plays the data straight through.
    int loops;
    const char* log;
    const char* note; // a part of one of the notes; "" for none
};

// In the first row, 61h E8h 03h waits 03E8h = 1000 samples, 62h waits 735, 63h 882, and 70h and
// 7Fh wait 1 and 16. The sums 1000, 1735, 2617 and 2634 give the times in the log. Sums are
// converted, not single waits: two waits of 100 end at 225, where adding 113 twice would give 226.
// In the second row the commands 81h and 8Fh wait 1 and 15 samples, which makes 16, or chip sample
// 18.
const ReadCase ReadCases[] = {
    {"a write and each wait kind",
     {.data = {0x5A, 0x01, 0x20, 0x61, 0xE8, 0x03, 0x5A, 0xB0, 0x31, 0x62, 0x5A, 0xA0,
               0x41, 0x63, 0x5A, 0xB0, 0x11, 0x70, 0x7F, 0x5A, 0x40, 0x3F, 0x66}},
     1,
     "0 01 20\n1127 B0 31\n1956 A0 41\n2950 B0 11\n2969 40 3F\n2969 end\n",
     ""},
    {"other chips' commands skipped by their lengths, a data block holding a 5Ah byte",
     {.clocks = {{0x50, Ym3812Hz}, {0x0C, Ym3812Hz}, {0x2C, 7'670'453}},
      .data = {0x50, 0x9F, 0x52, 0x2B, 0x80, 0xA0, 0x07, 0x38, 0x67, 0x66, 0x00,
               0x03, 0x00, 0x00, 0x00, 0x5A, 0x01, 0xFF, 0x5A, 0x20, 0x01, 0x81,
               0x8F, 0xC0, 0x00, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x4F,
               0xFF, 0x90, 0,    0,    0,    0,    0x5A, 0x20, 0x02, 0x66}},
     1,
     "0 20 01\n18 20 02\n18 end\n",
     "SN76489"},
    {"a YM3526 played on the YM3812; the absent YM3812's command skipped",
     {.clocks = {{0x54, Ym3812Hz}}, .data = {0x5B, 0x20, 0x01, 0x5A, 0x20, 0x07, 0x66}},
     1,
     "0 20 01\n0 end\n",
     "YM3526"},
    {"two YM3812s: the first plays",
     {.clocks = {{0x50, Ym3812Hz | VgmDualChipBit}},
      .data = {0x5A, 0x20, 0x01, 0xAA, 0x20, 0x09, 0x70, 0x5A, 0x20, 0x02, 0x66}},
     1,
     "0 20 01\n1 20 02\n1 end\n",
     "two YM3812s"},
    {"a YMF262 by its first port",
     {.clocks = {{0x5C, 4 * Ym3812Hz}},
      .data = {0x5E, 0x20, 0x01, 0x5F, 0x05, 0x01, 0x5A, 0x20, 0x03, 0x66}},
     1,
     "0 20 01\n0 end\n",
     "YMF262"},
    {"a clock other than the card's",
     {.clocks = {{0x50, 4'000'000}}, .data = {0x5A, 0x20, 0x01, 0x66}},
     1,
     "0 20 01\n0 end\n",
     "4000000 Hz"},
    {"a loop played once by default: to the end of the data",
     {.data = {0x5A, 0x20, 0x01, 0x61, 0x64, 0x00, 0x5A, 0x20, 0x02, 0x61, 0x64, 0x00, 0x66},
      .loopAt = 6},
     1,
     "0 20 01\n113 20 02\n225 end\n",
     ""},
    {"a loop played three times",
     {.data = {0x5A, 0x20, 0x01, 0x61, 0x64, 0x00, 0x5A, 0x20, 0x02, 0x61, 0x64, 0x00, 0x66},
      .loopAt = 6},
     3,
     "0 20 01\n113 20 02\n225 20 02\n338 20 02\n451 end\n",
     ""},
    {"no loop: --loops is ignored",
     {.data = {0x5A, 0x20, 0x01, 0x61, 0x64, 0x00, 0x66}},
     5,
     "0 20 01\n113 end\n",
     ""},
    {"a 256-byte header",
     {.version = 0x171, .dataStart = 0x100, .data = {0x5A, 0x20, 0x01, 0x66}},
     1,
     "0 20 01\n0 end\n",
     ""},
};

TEST(VgmFile, ReadsEachCommandAndWaitIntoTheRegisterLogsTimeline) {
    for (const ReadCase& c : ReadCases) {
        OplLog log;
        std::vector<std::string> notes;
        std::string error;
        ASSERT_TRUE(ParseVgm(BuildVgm(c.spec), c.loops, log, notes, error)) << c.name << error;
        ExpectSameTimeline(log, LogOf(c.log), c.name);
        // A row without a note demands that the reader gives none at all; a row with one needs a
        // single match and tolerates others. The loop tests for an empty note again because
        // find("") succeeds in any string.
        bool noted = std::string(c.note).empty() && notes.empty();
        for (const std::string& n : notes) {
            noted = noted || (!std::string(c.note).empty() && n.find(c.note) != std::string::npos);
        }
        EXPECT_TRUE(noted) << c.name << ": " << (notes.empty() ? "no note" : notes.front());
    }
}

struct BrokenCase {
    const char* name;
    Bytes bytes;
    const char* message; // a part of the error
};

// Takes its bytes by value, as WithField does, so the good file can be reused for the next row.
Bytes Truncated(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

Bytes WithField(Bytes b, std::size_t field, std::uint32_t value) {
    Put32(b, field, value);
    return b;
}

TEST(VgmFile, RefusesBrokenFilesAndFilesWithoutAnOplChip) {
    const Bytes good = BuildVgm({.data = {0x5A, 0x20, 0x01, 0x66}});
    // The numbers in the messages follow from the file: an offset of 1000h from 34h is 4096 + 52 =
    // 4148, and the first command lies at 80h = 128. The bad loop offset points to 1Ch + 10h =
    // 2Ch, inside the header. In the last row eight two-byte commands fill 40h to 4Fh, so the
    // bytes 5A 01 20 00 land on 50h, where they would read as a clock of 2,097,498 Hz.
    const BrokenCase cases[] = {
        {"bad signature", {'V', 'g', 'm', '!', 0, 0, 0, 0}, "no 'Vgm ' signature"},
        {"header cut short", Truncated(good, 0x30), "header is cut short"},
        {"data offset past the end", WithField(good, 0x34, 0x1000), "data offset (4148)"},
        {"a write cut short", Truncated(good, good.size() - 2), "5Ah at byte 128 is cut short"},
        {"a wait cut short", BuildVgm({.data = {0x61, 0x10}}), "61h at byte 128 is cut short"},
        {"a data block longer than the file",
         BuildVgm({.data = {0x67, 0x66, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x66}}),
         "67h at byte 128 is cut short"},
        {"no end of data", BuildVgm({.data = {0x5A, 0x20, 0x01}}), "without its end command"},
        {"an unknown command", BuildVgm({.data = {0x00, 0x66}}), "unknown VGM command 00h"},
        {"a loop offset outside the data", WithField(good, 0x1C, 0x10), "loop offset"},
        {"only an SN76489 and a YM2612",
         BuildVgm({.clocks = {{0x0C, Ym3812Hz}, {0x2C, 7'670'453}}, .data = {0x50, 0x9F, 0x66}}),
         "no OPL2-compatible chip in the VGM: it has SN76489 (3579545 Hz), YM2612 (7670453 Hz)"},
        {"no chip at all", BuildVgm({.clocks = {}, .data = {0x66}}), "names no chip"},
        // The data starts at 40h: what lies at 50h is data, not a YM3812's clock.
        {"a header too short for the YM3812's field",
         BuildVgm({.dataStart = 0x40,
                   .clocks = {{0x0C, Ym3812Hz}},
                   .data = {0x50, 0x9F, 0x50, 0x9F, 0x50, 0x9F, 0x50, 0x9F, 0x50, 0x9F, 0x50,
                            0x9F, 0x50, 0x9F, 0x50, 0x9F, 0x5A, 0x01, 0x20, 0x00, 0x66}}),
         "it has SN76489"},
    };
    for (const BrokenCase& c : cases) {
        OplLog log;
        std::vector<std::string> notes;
        std::string error;
        EXPECT_FALSE(ParseVgm(c.bytes, 1, log, notes, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(VgmFile, TimelineConversionIsExactAndDoesNotOverflow) {
    // 3,579,545 chip samples are 72 * 44,100 = 3,175,200 VGM samples exactly, at any size.
    EXPECT_EQ(VgmSamplesAt(3'579'545), 3'175'200u);
    EXPECT_EQ(ChipSampleAtVgm(3'175'200), 3'579'545u);
    // Multiplying this sample number by 3,175,200 before dividing gives about 1.14e19, more than a
    // signed 64-bit integer can hold.
    EXPECT_EQ(VgmSamplesAt(3'579'545ull * 1'000'003), 3'175'200ull * 1'000'003);
    EXPECT_EQ(ChipSampleAtVgm(3'175'200ull * 1'000'003), 3'579'545ull * 1'000'003);
    // The exact value is 49,715.9, so this also tells rounding from cutting off.
    EXPECT_EQ(ChipSampleAtVgm(44'100), 49'716u); // one second
    // The chip's clock is the finer one, so a VGM time survives the trip through it: 4 becomes
    // 4.51, rounded to 5, and 5 goes back as 4.44, rounded to 4.
    for (std::uint64_t v = 0; v < 20'000; ++v) {
        ASSERT_EQ(VgmSamplesAt(ChipSampleAtVgm(v)), v) << v;
    }
}

TEST(VgmFile, GzippedVgmReadsAsTheVgmAndABrokenGzipIsRefused) {
    const Bytes vgm = BuildVgm({.data = {0x5A, 0x20, 0x01, 0x62, 0x5A, 0x20, 0x02, 0x66}});
    OplTimeline plain, zipped;
    std::string error;
    ASSERT_TRUE(ParseOplTimeline(vgm, 1, plain, error)) << error;
    ASSERT_TRUE(ParseOplTimeline(Gzip(vgm), 1, zipped, error)) << error;
    EXPECT_EQ(zipped.form, OplTimelineForm::Vgm);
    EXPECT_TRUE(zipped.gzipped);
    // The 62h command waits 735 samples, which is 828.6 chip samples, rounded to 829.
    ExpectSameTimeline(zipped.log, LogOf("0 20 01\n829 20 02\n829 end\n"), "vgz");
    ExpectSameTimeline(plain.log, zipped.log, "vgm and vgz");

    // A gzip header takes at least 10 bytes, so 20 keep the signature but lose the end of the
    // stream, and the bytes are still recognised as gzip.
    const Bytes cut = Truncated(Gzip(vgm), 20);
    EXPECT_FALSE(ParseOplTimeline(cut, 1, zipped, error));
    EXPECT_NE(error.find("gzip stream is broken or cut short"), std::string::npos) << error;
}

Bytes ReadBytes(const std::string& path) {
    const std::string s = ReadFileBytes(path);
    return Bytes(s.begin(), s.end());
}

// Sends the log through the writer in its stored order and reads the file back only after the
// close, which is given the log's full length.
Bytes WriteThrough(const OplLog& log, const Gd3Tag& tag, const std::string& path) {
    VgmWriter w;
    EXPECT_TRUE(OpenVgmWriter(w, path, tag));
    for (const OplLogWrite& write : log.writes) {
        WriteVgm(w, write.sample, write.reg, write.value);
    }
    EXPECT_TRUE(CloseVgmWriter(w, log.totalSamples));
    return ReadBytes(path);
}

// The inverse of Put32; at + 3 must lie inside the bytes.
std::uint32_t Field(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// Writes on times a VGM can hold (chip samples taken from 44,100 Hz times) come back exactly,
// over waits of every length the writer splits (one frame, 16 samples, more than 65,535).
TEST(VgmWriter, WritesOnVgmTimesComeBackExactlyAndRenderTheSame) {
    OplLog log;
    std::uint64_t v = 0;
    std::uint8_t value = 0;
    for (const std::uint64_t wait : {0, 1, 16, 17, 735, 882, 65'535, 65'552, 100'000, 3}) {
        v += wait;
        // The changing value makes a lost or swapped write visible. The second write at the same
        // time checks that two writes with no wait between them keep their order.
        log.writes.push_back({ChipSampleAtVgm(v), 0xA0, value++});
        log.writes.push_back({ChipSampleAtVgm(v), 0xB0, 0x31});
    }
    // The waits add up to 232,741, so the file must last 237,741 samples, with 5000 of them after
    // the last write.
    log.totalSamples = ChipSampleAtVgm(v + 5000);
    const std::string dir = FreshTestDir("vgm_writer_exact");
    const Bytes file = WriteThrough(log, Gd3Tag{}, dir + "/exact.vgm");

    EXPECT_EQ(Field(file, 0x08), 0x151u);
    EXPECT_EQ(Field(file, 0x50), Ym3812Hz);
    EXPECT_EQ(Field(file, 0x04), file.size() - 4);
    EXPECT_EQ(Field(file, 0x18), v + 5000);
    EXPECT_EQ(Field(file, 0x1C), 0u) << "no loop";
    OplLog back;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(ParseVgm(file, 1, back, notes, error)) << error;
    EXPECT_TRUE(notes.empty());
    ExpectSameTimeline(back, log, "round trip");
}

// Any chip-sample time comes back within one chip sample (44,100 Hz is the coarser clock),
// in the order written.
TEST(VgmWriter, AnyWriteComesBackInOrderWithinOneChipSample) {
    OplLog log;
    for (std::uint64_t s = 0; s < 400; ++s) {
        // The times run 0, 2, 4, 7, 9, in steps of 2 or 3 chip samples, and mostly fall between
        // VGM samples. Chip sample 4 is 3.55 VGM samples; rounded to 4 that is 4.51 chip samples,
        // which reads back as 5.
        log.writes.push_back({s * 7 / 3, LowByte(0x20 + s % 0x16), LowByte(s)});
    }
    log.totalSamples = 2000;
    const std::string dir = FreshTestDir("vgm_writer_any");
    OplLog back;
    std::vector<std::string> notes;
    std::string error;
    ASSERT_TRUE(ParseVgm(WriteThrough(log, Gd3Tag{}, dir + "/any.vgm"), 1, back, notes, error))
        << error;
    EXPECT_TRUE(SameWritesWithinOneSample(back, log));
}

TEST(VgmWriter, Gd3TagHoldsEachTextInUtf16) {
    const Gd3Tag tag{.title = "Thema – über alles \U0001F3B5",
                     .game = "VORNIX Sys",
                     .system = "IBM PC",
                     .author = "someone",
                     .date = "1999",
                     .ripper = "vornix music-render",
                     .notes = "n"};
    const std::string dir = FreshTestDir("vgm_gd3");
    const Bytes file = WriteThrough(LogOf("0 01 20\n10 end\n"), tag, dir + "/tag.vgm");
    Gd3Tag back;
    std::string error;
    ASSERT_TRUE(ParseVgmGd3(file, back, error)) << error;
    EXPECT_EQ(back.title, tag.title);
    EXPECT_EQ(back.game, tag.game);
    EXPECT_EQ(back.system, tag.system);
    EXPECT_EQ(back.author, tag.author);
    EXPECT_EQ(back.date, tag.date);
    EXPECT_EQ(back.ripper, tag.ripper);
    EXPECT_EQ(back.notes, tag.notes);
    // The astral character is a surrogate pair: D83C DFB5.
    const std::size_t gd3 = 0x14 + Field(file, 0x14);
    // Each UTF-16 unit is stored low byte first. Looking at the raw bytes catches an error that
    // writer and reader share, which the comparisons above would miss.
    const Bytes pair = {0x3C, 0xD8, 0xB5, 0xDF};
    EXPECT_NE(std::search(file.begin() + Narrow<long>(gd3), file.end(), pair.begin(), pair.end()),
              file.end());
}

} // namespace
