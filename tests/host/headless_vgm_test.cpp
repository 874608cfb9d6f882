// The headless run's --vgm capture: the same writes as its --opl-log, each within one chip
// sample (the VGM's 44,100 Hz clock is the coarser), and the tag naming the run.
#include "host/headless_host.h"
#include "platform/opl_log.h"
#include "platform/vgm_file.h"
#include "support/test_host.h"

#include "support/chip_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One run writes both captures, so a difference between them comes from the formats and not from
// two separate runs. The log is the reference that the parsed VGM is held against.
TEST(HeadlessVgm, TheVgmHoldsTheRegisterLogsWritesAndTheTag) {
    const std::string dir = FreshTestDir("headless_vgm");
    HostOptions options;
    options.host = HostKind::Headless;
    options.dataDir = std::string(VORNIX_SOURCE_DIR) + "/issue";
    options.keys = "wait:20 Esc End Enter Esc";
    options.seedGiven = true;
    options.seed = 7;
    options.maxFrames = 100000;
    options.oplLogPath = dir + "/run.log";
    options.vgmPath = dir + "/run.vgm";
    ASSERT_EQ(RunHost(options), 0);

    OplLog log;
    std::string error;
    ASSERT_TRUE(ParseOplLog(ReadFileBytes(options.oplLogPath), log, error)) << error;
    const std::string text = ReadFileBytes(options.vgmPath);
    const std::vector<std::uint8_t> vgm(text.begin(), text.end());
    OplLog back;
    std::vector<std::string> notes;
    ASSERT_TRUE(ParseVgm(vgm, 1, back, notes, error)) << error;
    EXPECT_TRUE(notes.empty());
    // A minimum count comes first, because two almost empty captures would also agree with each
    // other.
    ASSERT_GT(log.writes.size(), 1000u);
    // One VGM tick lasts about 49,716 / 44,100 = 1.13 chip samples, so not every time can come
    // back exactly.
    ASSERT_TRUE(SameWritesWithinOneSample(back, log));

    Gd3Tag tag;
    ASSERT_TRUE(ParseVgmGd3(vgm, tag, error)) << error;
    EXPECT_EQ(tag.title, "VORNIX Sys - issue 1 theme");
    EXPECT_EQ(tag.game, "VORNIX Sys");
    EXPECT_EQ(tag.system, "IBM PC");
    EXPECT_EQ(tag.ripper, "vornixsys");
    // These fields must be present but empty; the run fills in only the four above.
    EXPECT_EQ(tag.author, "");
    EXPECT_EQ(tag.date, "");
    EXPECT_EQ(tag.notes, "");
}

} // namespace
