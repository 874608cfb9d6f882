// vornix opl-render as a command: the forms it reads told apart by content, whatever the file
// is called, and what it refuses before rendering anything.
#include "vornix/commands.h"

#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/vgm_file.h"
#include "platform/wav_file.h"

#include "support/chip_render.h"

#include "vornix/opl_timeline.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A short note on channel 0: the carrier alone, keyed at sample 441 and released at 4410
// (both on the 44,100 Hz grid a VGM holds exactly).
constexpr const char* NoteLog = "0 01 20\n"
                                "2 23 21\n"
                                "4 43 00\n"
                                "6 63 F0\n"
                                "8 83 0F\n"
                                "10 A0 44\n"
                                "497 B0 32\n"
                                "4972 B0 12\n"
                                "9944 end\n";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::int16_t> RenderText(const std::string& text) {
    OplLog log;
    std::string error;
    EXPECT_TRUE(ParseOplLog(text, log, error)) << error;
    return RenderFromReset(log);
}

class OplRenderCommand : public testing::Test {
  protected:
    void SetUp() override {
        // One folder for each test: ctest runs them side by side.
        dir = fs::path(testing::TempDir()) /
              (std::string("opl_render_test_") +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::int16_t> Rendered(const fs::path& wavPath) {
        WavData wav;
        std::string error;
        EXPECT_TRUE(ParseWav(ReadAll(wavPath), wav, error)) << error;
        return wav.samples;
    }

    fs::path dir;
};

TEST_F(OplRenderCommand, ReadsAVgmByItsContentAsTheSameWrites) {
    OplLog log;
    std::string error;
    ASSERT_TRUE(ParseOplLog(NoteLog, log, error)) << error;
    const fs::path vgm = dir / "note.log"; // a VGM under a register log's name
    VgmWriter writer;
    ASSERT_TRUE(OpenVgmWriter(writer, vgm.string(), Gd3Tag{}));
    for (const OplLogWrite& w : log.writes) {
        WriteVgm(writer, w.sample, w.reg, w.value);
    }
    ASSERT_TRUE(CloseVgmWriter(writer, log.totalSamples));

    const fs::path wav = dir / "note.wav";
    ASSERT_EQ(CommandOplRender({vgm.string(), wav.string()}), 0);
    const std::vector<std::int16_t> fromVgm = Rendered(wav);
    const std::vector<std::int16_t> fromLog = RenderText(NoteLog);
    ASSERT_FALSE(fromLog.empty());
    // The VGM's total rounds to the 44,100 Hz grid; the samples both have are equal.
    ASSERT_GE(fromVgm.size() + 1, fromLog.size());
    const std::size_t n = std::min(fromVgm.size(), fromLog.size());
    EXPECT_TRUE(
        std::equal(fromLog.begin(), fromLog.begin() + static_cast<long>(n), fromVgm.begin()));
}

// Each refused input ends with exit code 1 (2 for a usage fault) and writes no WAV.
TEST_F(OplRenderCommand, RefusesWithoutWriting) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        int exitCode;
    };
    const Case cases[] = {
        {"a log claiming more than an hour", "0 01 20\n999999999999 end\n", {}, 1},
        {"neither a log nor a capture", "RIFF\x10\0\0\0WAVEfmt ", {}, 1},
        {"a VGM signature and nothing more", "Vgm ", {}, 1},
        {"a DRO signature and nothing more", "DBRAWOPL", {}, 1},
        {"no loop count", NoteLog, {"--loops=0"}, 2},
        {"a loop count that is not a number", NoteLog, {"--loops=x"}, 2},
    };
    for (const Case& c : cases) {
        const fs::path in = dir / "in";
        const fs::path wav = dir / "out.wav";
        fs::remove(wav);
        WriteAll(in, c.bytes);
        ToolArgs args = c.options;
        args.push_back(in.string());
        args.push_back(wav.string());
        EXPECT_EQ(CommandOplRender(args), c.exitCode) << c.what;
        EXPECT_FALSE(fs::exists(wav)) << c.what;
    }
}

// Only a regular file is a capture, and only as far as the tools read one: a FIFO is refused
// at once (nothing could block on it), a sparse file past the bound without being read.
TEST_F(OplRenderCommand, RefusesAFifoAndAFilePastTheBound) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = dir / "huge.vgm";
    WriteAll(huge, "Vgm ");
    fs::resize_file(huge, OplTimelineMaxInflatedBytes + 1);
    for (const fs::path& in : {fifo, huge}) {
        const fs::path wav = dir / "out.wav";
        EXPECT_EQ(CommandOplRender({in.string(), wav.string()}), 1) << in;
        EXPECT_FALSE(fs::exists(wav)) << in;
    }
}

} // namespace
