// DRO 0.1, IMF and RAW captures written byte by byte: each reads into the timeline of the
// register log it stands for (waits, escapes, chip select, clock changes, truncation) and
// renders the same; broken ones are refused with their reason.
#include "platform/dro_file.h"
#include "platform/imf_file.h"
#include "platform/opl_log.h"
#include "platform/raw_file.h"
#include "vornix/opl_timeline.h"

#include "support/chip_render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the parts in the order given, so a file can be laid out field by field. An empty part
// adds nothing, which is how the case with hardware type 3 gets a header with no data behind it.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Low byte first; the casts drop everything above bit 15, so Word(0x0960) gives 60 09.
Bytes Word(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
// Low word first, so the four bytes run from least to most significant: 1000 is 03E8h and becomes
// E8 03 00 00.
Bytes Long(std::uint32_t v) {
    return Cat({Word(v & 0xFFFF), Word(v >> 16)});
}

// Must stay above the case tables' data: ReadCases is built at start-up by calls to Dro01 and Raw,
// and objects in one source file are initialised from top to bottom. Moved below the table, the
// signature would still be an unbuilt vector when Dro01 copies it.
const Bytes DroSignature = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
// A DRO 0.1 header: the version words 0, 1, the length, the data's size, the hardware as a
// 32-bit field (or one byte: `early`).
Bytes Dro01(std::uint32_t lengthMs, std::uint8_t hardware, const Bytes& data, bool early = false,
            long size = -1) {
    // A size of -1 means the data's real size; zero or more goes into the header as given, so a
    // file can claim 6 bytes and hold 2. With `early` the hardware field shrinks from four bytes
    // to one and the data starts three bytes sooner.
    return Cat({DroSignature, Word(0), Word(1), Long(lengthMs),
                Long(size >= 0 ? static_cast<std::uint32_t>(size)
                               : static_cast<std::uint32_t>(data.size())),
                early ? Bytes{hardware} : Long(hardware), data});
}

// Raw copies this while ReadCases is being initialised, so it too has to be defined before that
// table.
const Bytes RawSignature = {'R', 'A', 'W', 'A', 'D', 'A', 'T', 'A'};
// Adds no end mark: a case that wants one puts FF FF at the end of its own data.
Bytes Raw(std::uint16_t clock, const Bytes& data) {
    return Cat({RawSignature, Word(clock), data});
}

// Milliseconds are chip samples at 3,579,545 / 72 Hz, rounded (5 ms -> 249, 261 -> 12976,
// 1000 -> 49716); 560 Hz ticks: 56 -> 4972, 57 -> 5060; 700 Hz: 7 -> 497; PIT input
// cycles: 24 -> 1 (3 chip clocks each), a clock of 2400 -> 100 samples a tick.
struct ReadCase {
    // Labels the case in failure messages.
    const char* name;
    // Goes to the parser along with the bytes. It matters for IMF, where song.imf is expected at
    // 560 Hz and SONG.WLF at 700 Hz.
    const char* fileName;
    Bytes bytes;
    OplTimelineForm form;
    const char* version;
    // Register log text: a decimal sample index, then register and value in hex. The index on the
    // `end` line is the total length, which may lie past the last write, as 49716 does.
    const char* log;
    // Part of the one note the parser should leave; an empty string means it should leave none.
    const char* note;
    // Zero sets no rate, so the expected times are those of the file's own kind. At 280 Hz, 28
    // ticks last 0.1 s and end at sample 4972, just as 56 ticks do at 560 Hz.
    std::uint32_t imfRateHz = 0;
};

// The logs are worked out by hand from the bytes. DRO delays hold the wait less one: 00 04 waits 5
// ms (sample 249), then 01 FF 00 waits 256 more, 261 in all (sample 12976). In the RAW clock
// change, 2 ticks at clock 24 reach sample 2, 00 02 60 09 sets the clock to 2400, and one tick of
// 100 samples gives 102.
const ReadCase ReadCases[] = {
    {"DRO 0.1: writes, a one-byte and a two-byte delay", "a.dro",
     Dro01(0, Dro01Opl2, {0x20, 0x01, 0x00, 0x04, 0xA0, 0x41, 0x01, 0xFF, 0x00, 0xB0, 0x31}),
     OplTimelineForm::Dro, "0.1", "0 20 01\n249 A0 41\n12976 B0 31\n12976 end\n", ""},
    {"DRO 0.1: the escape writes the registers the codes take", "a.dro",
     Dro01(0, Dro01Opl2, {0x04, 0x01, 0x20, 0x04, 0x04, 0x80, 0x08, 0x40}), OplTimelineForm::Dro,
     "0.1", "0 01 20\n0 04 80\n0 08 40\n0 end\n", ""},
    {"DRO 0.1: the second chip's writes skipped, the first's after 02h", "a.dro",
     Dro01(0, Dro01DualOpl2, {0x20, 0x01, 0x03, 0x20, 0x05, 0x00, 0x04, 0x02, 0xA0, 0x41}),
     OplTimelineForm::Dro, "0.1", "0 20 01\n249 A0 41\n249 end\n", "two OPL2s"},
    {"DRO 0.1: an OPL3's second port skipped", "a.dro",
     Dro01(0, Dro01Opl3, {0x03, 0x20, 0x05, 0x02, 0x20, 0x01}), OplTimelineForm::Dro, "0.1",
     "0 20 01\n0 end\n", "OPL3"},
    {"DRO 0.1, early: a one-byte hardware field, the data right after it", "a.dro",
     Dro01(0, Dro01Opl2, {0x20, 0x01, 0x00, 0x04, 0xA0, 0x41}, true), OplTimelineForm::Dro, "0.1",
     "0 20 01\n249 A0 41\n249 end\n", ""},
    {"DRO 0.1: played to the header's length", "a.dro",
     Dro01(1000, Dro01Opl2, {0x20, 0x01, 0x00, 0x04}), OplTimelineForm::Dro, "0.1",
     "0 20 01\n49716 end\n", ""},
    {"IMF type 0 (.imf, 560 Hz): each delay after its write",
     "song.imf",
     {0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 56, 0, 0xA0, 0x41, 1, 0},
     OplTimelineForm::Imf,
     "type 0",
     "0 00 00\n0 20 01\n4972 A0 41\n5060 end\n",
     ""},
    {"IMF type 1 (.WLF, 700 Hz): its length, a tag after it",
     "SONG.WLF",
     {8, 0, 0x20, 0x01, 7, 0, 0xA0, 0x41, 0, 0, 'T', 'A', 'G'},
     OplTimelineForm::Imf,
     "type 1",
     "0 20 01\n497 A0 41\n497 end\n",
     "3 bytes after the song"},
    {"IMF at --imf-rate=280",
     "song.imf",
     {0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 28, 0},
     OplTimelineForm::Imf,
     "type 0",
     "0 00 00\n0 20 01\n4972 end\n",
     "",
     280},
    {"IMF cut inside a unit: the whole units play",
     "song.imf",
     {0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 56, 0, 0xA0, 0x41},
     OplTimelineForm::Imf,
     "type 0",
     "0 00 00\n0 20 01\n4972 end\n",
     "the last 2 bytes"},
    {"IMF known by its content, under another name",
     "song.bin",
     {0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 56, 0},
     OplTimelineForm::Imf,
     "type 0",
     "0 00 00\n0 20 01\n4972 end\n",
     "by its content"},
    {"RAW: value before register, delays in clock ticks", "a.raw",
     Raw(24, {0x01, 0x20, 100, 0x00, 0x41, 0xA0, 0xFF, 0xFF}), OplTimelineForm::Raw, "",
     "0 20 01\n100 A0 41\n100 end\n", ""},
    {"RAW: a clock change on the way", "a.raw",
     Raw(24, {0x01, 0x20, 2, 0x00, 0x00, 0x02, 0x60, 0x09, 1, 0x00, 0x41, 0xA0, 0xFF, 0xFF}),
     OplTimelineForm::Raw, "", "0 20 01\n102 A0 41\n102 end\n", ""},
    {"RAW: the second chip's writes skipped", "a.raw",
     Raw(2400, {0x02, 0x02, 0x05, 0x20, 0x01, 0x02, 1, 0x00, 0x01, 0x20, 0xFF, 0xFF}),
     OplTimelineForm::Raw, "", "100 20 01\n100 end\n", "second chip"},
    {"RAW without its end mark: to the end of the file", "a.raw", Raw(2400, {0x01, 0x20, 3, 0x00}),
     OplTimelineForm::Raw, "", "0 20 01\n300 end\n", "no end mark"},
};

TEST(CaptureFiles, ReadIntoTheRegisterLogsTimeline) {
    for (const ReadCase& c : ReadCases) {
        OplTimeline t;
        std::string error;
        // An ASSERT leaves the whole test, so a case that fails to parse also stops the cases
        // after it.
        ASSERT_TRUE(ParseOplTimeline(c.bytes, c.fileName,
                                     OplTimelineOptions{.imfRateHz = c.imfRateHz}, t, error))
            << c.name << ": " << error;
        EXPECT_EQ(t.form, c.form) << c.name;
        EXPECT_EQ(t.version, c.version) << c.name;
        OplLog want;
        ASSERT_TRUE(ParseOplLog(c.log, want, error)) << error;
        ExpectSameTimeline(t.log, want, c.name);
        if (std::string(c.note).empty()) {
            EXPECT_TRUE(t.notes.empty()) << c.name << ": " << (t.notes.empty() ? "" : t.notes[0]);
        } else {
            // Has to be an ASSERT, because the next line reads notes[0], which does not exist in
            // an empty list.
            ASSERT_EQ(t.notes.size(), 1u) << c.name;
            EXPECT_NE(t.notes[0].find(c.note), std::string::npos) << t.notes[0];
        }
    }
}

// Each case must fail to parse and also fail for its own reason; a refusal with some other message
// counts as a failure.
TEST(CaptureFiles, RefuseBrokenFiles) {
    const struct {
        const char* name;
        const char* fileName;
        Bytes bytes;
        // Matched as a substring, so the wording around it may change but this part may not.
        const char* message;
    } cases[] = {
        {"DRO 0.1 header cut short", "a.dro", Cat({DroSignature, Word(0), Word(1), Long(0)}),
         "header is cut short"},
        {"DRO 0.1 data shorter than its size", "a.dro", Dro01(0, Dro01Opl2, {0x20, 0x01}, false, 6),
         "says 6 bytes of data, it holds 2"},
        {"DRO 0.1 ending inside a two-byte delay", "a.dro",
         Dro01(0, Dro01Opl2, {0x20, 0x01, 0x01, 0x05}), "ends inside the code 01h"},
        {"DRO 0.1 ending inside an escape", "a.dro", Dro01(0, Dro01Opl2, {0x04, 0x01}),
         "ends inside the code 04h"},
        {"DRO 0.1 ending after a register", "a.dro", Dro01(0, Dro01Opl2, {0x20}),
         "ends inside the code 20h"},
        {"DRO 0.1 unknown hardware", "a.dro", Dro01(0, 3, {}), "hardware type 3"},
        {"RAW header cut short", "a.raw", Cat({RawSignature, Bytes{0x18}}), "header is cut short"},
        {"RAW cut inside a clock change", "a.raw", Raw(24, {0x00, 0x02, 0x60}),
         "ends inside a clock change"},
        {"RAW unknown control", "a.raw", Raw(24, {0x07, 0x02}), "control 7"},
        {"IMF without a whole unit", "a.imf", {0x00, 0x00, 0x20}, "no whole unit"},
    };
    for (const auto& c : cases) {
        OplTimeline t;
        std::string error;
        // Only EXPECTs are used in this loop, so one wrongly accepted file does not hide the
        // results of the rest.
        EXPECT_FALSE(ParseOplTimeline(c.bytes, c.fileName, {}, t, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

} // namespace
