// opl-render on captures that amplify, in a child under an address-space limit: a VGM of many
// millions of writes from a small gzip, and a small looped VGM played a hundred times. The
// render must finish within the limit, its memory not growing with the writes times the loops.
#include "platform/narrow.h"

#include "support/gzip_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr rlim_t MemoryLimitBytes = rlim_t{512} << 20;

void PutU32(Bytes& b, std::size_t at, std::size_t value) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A VGM 1.51 of one YM3812: `intro`, then `unit` `repeats` times (the looped part when
// `looped`).
Bytes BuildVgm(const Bytes& intro, const Bytes& unit, std::size_t repeats, bool looped) {
    Bytes b(0x80, 0);
    b[0] = 'V';
    b[1] = 'g';
    b[2] = 'm';
    b[3] = ' ';
    PutU32(b, 0x08, 0x151);
    PutU32(b, 0x34, 0x80 - 0x34);
    PutU32(b, 0x50, 3'579'545);
    if (looped) {
        PutU32(b, 0x1C, 0x80 + intro.size() - 0x1C);
    }
    b.insert(b.end(), intro.begin(), intro.end());
    b.reserve(b.size() + unit.size() * repeats + 1);
    for (std::size_t i = 0; i < repeats; ++i) {
        b.insert(b.end(), unit.begin(), unit.end());
    }
    b.push_back(0x66);
    PutU32(b, 0x04, b.size() - 4);
    return b;
}

Bytes Gzip(const Bytes& in) {
    return GzipBytes(in, Z_BEST_SPEED);
}

// `count` writes of the YM3812 (5Ah) to `reg`, then a wait of one sample (70h).
Bytes WritesThenWait(std::uint8_t reg, int count) {
    Bytes unit;
    for (int i = 0; i < count; ++i) {
        unit.insert(unit.end(), {0x5A, reg, static_cast<std::uint8_t>(i)});
    }
    unit.push_back(0x70);
    return unit;
}

// Runs the tool with `args` in a child whose address space is limited; its exit code (-1 when
// a signal ended it) and standard error.
int RunLimited(const std::vector<std::string>& args, const fs::path& errPath) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{MemoryLimitBytes, MemoryLimitBytes};
        setrlimit(RLIMIT_AS, &limit);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        std::vector<char*> argv;
        std::string tool = VORNIX_TOOL_PATH;
        argv.push_back(tool.data());
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(CaptureMemory, AmplifyingCapturesRenderWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    const fs::path dir = fs::path(testing::TempDir()) / "capture_memory";
    fs::create_directories(dir);
    struct Case {
        const char* name;
        Bytes vgz;
        std::string loops;
    };
    const Case cases[] = {
        // 20 million writes, 20 a sample, in 23 s.
        {"many writes", Gzip(BuildVgm({}, WritesThenWait(0xA0, 20), 1'000'000, false)),
         "--loops=1"},
        // 200,000 writes a pass, a hundred passes: 20 million writes in 9 s.
        {"a looped part played 100 times",
         Gzip(BuildVgm({0x5A, 0x01, 0x20}, WritesThenWait(0xB0, 50), 4'000, true)), "--loops=100"},
    };
    for (const Case& c : cases) {
        const fs::path vgz = dir / "capture.vgz";
        const fs::path wav = dir / "capture.wav";
        const fs::path err = dir / "err.txt";
        std::ofstream(vgz, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.vgz.data()),
                   static_cast<std::streamsize>(c.vgz.size()));
        fs::remove(wav);
        const int code = RunLimited({"opl-render", c.loops, vgz.string(), wav.string()}, err);
        std::ifstream in(err);
        const std::string told((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(code, 0) << c.name << ": " << told;
        EXPECT_EQ(told.find("bad_alloc"), std::string::npos) << c.name;
        EXPECT_TRUE(fs::exists(wav)) << c.name;
    }
}
