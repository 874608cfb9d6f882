// The whole reading's speed: the headless host reading every article of the bundled issue
// with the music on, in seconds of the music (the sound timeline the run renders) per second
// of one core ("x_real_time"). WavOnly writes the sound and nothing else; Everything also
// writes the trace, the register log and a screenshot of every page, as the behaviour check
// of the reading does.
#include "host/headless_host.h"
#include "host/host_run.h"
#include "platform/opl2_registers.h"
#include "shell/shell.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Every article: its six pages (a shot of each when `shots`), back and forth, the hidden one
// of the third, then the menu's keys and the last article's pages.
std::string ReadingKeys(bool shots) {
    std::string keys;
    int n = 0;
    auto shot = [&](const std::string& name) {
        if (shots) {
            keys += "shot:" + name + ".png ";
        }
    };
    for (int article = 1; article <= 14; ++article) {
        keys += "Enter ";
        for (int page = 1; page <= 6; ++page) {
            shot("s" + std::to_string(++n));
            keys += "PgDn ";
        }
        keys += "Home End PgUp ";
        shot("s" + std::to_string(n) + "b");
        keys += "Esc ";
        if (article == 3) {
            keys += "Tab ";
            shot("hid1");
            keys += "PgDn ";
            shot("hid2");
            keys += "Esc ";
        }
        keys += "Down ";
    }
    keys += "Up Up Home End H P G O ";
    shot("menu");
    keys += "Enter PgDn PgDn PgDn PgDn PgDn PgDn Esc";
    return keys;
}

// The samples in the WAV's data chunk (16-bit mono after a 44-byte header).
double WavSeconds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char size[4] = {};
    in.seekg(40);
    in.read(reinterpret_cast<char*>(size), 4);
    const std::uint32_t bytes =
        size[0] | (size[1] << 8) | (size[2] << 16) | (static_cast<std::uint32_t>(size[3]) << 24);
    return static_cast<double>(bytes / 2) / Opl2SampleRateHz;
}

void Reading(benchmark::State& state, bool everything) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "vornix_reading_bench";
    fs::create_directories(folder);
    const fs::path before = fs::current_path();
    fs::current_path(folder); // the shots land here
    HostOptions options;
    options.host = HostKind::Headless;
    options.dataDir = std::string(VORNIX_SOURCE_DIR) + "/issue";
    options.seedGiven = true;
    options.seed = 7;
    options.maxFrames = 400000;
    options.keys = ReadingKeys(everything);
    options.wavPath = (folder / "out.wav").string();
    if (everything) {
        options.tracePath = (folder / "trace.txt").string();
        options.oplLogPath = (folder / "opl.txt").string();
    }
    std::FILE* terminal = std::fopen("/dev/null", "w");
    double seconds = 0;
    for (auto _ : state) {
        HeadlessHost host;
        int exitCode = 0;
        if (!ConfigureHeadlessHost(host, options, exitCode)) {
            state.SkipWithError("the headless host cannot be set up");
            break;
        }
        host.terminal = terminal;
        exitCode = RunSession(host, options, [](Pc& pc) { RunVornixSys(pc); });
        if (exitCode != 0) {
            state.SkipWithError("the reading did not end with exit code 0");
            break;
        }
        seconds += WavSeconds(options.wavPath);
    }
    std::fclose(terminal);
    fs::current_path(before);
    fs::remove_all(folder);
    state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void ReadingWavOnly(benchmark::State& state) {
    Reading(state, false);
}
BENCHMARK(ReadingWavOnly)->Unit(benchmark::kMillisecond);

void ReadingEverything(benchmark::State& state) {
    Reading(state, true);
}
BENCHMARK(ReadingEverything)->Unit(benchmark::kMillisecond);

} // namespace
