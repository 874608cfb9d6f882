// SIGINT and SIGTERM in the middle of a headless run with every capture on: the run ends in
// the retrace the signal came in, with 128 + the signal's number, the music stopped once,
// and each capture completed as at a normal end.
#include "host/headless_host.h"
#include "host/stop_signal.h"
#include "platform/narrow.h"
#include "shell/shell.h"
#include "support/issue_fixture.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The headless host with a signal sent to the process itself at one retrace.
struct SignallingHost : HeadlessHost {
    int signalNumber = 0;
    std::uint64_t signalAt = 0;
    std::uint64_t lastFrame = 0;
    void OnRetrace(Pc& pc, std::uint64_t frame) override {
        lastFrame = frame;
        if (frame == signalAt) {
            std::raise(signalNumber);
        }
        HeadlessHost::OnRetrace(pc, frame);
    }
};

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | Wrap8(bytes[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

struct StopCase {
    const char* name;
    int signalNumber;
    int exitCode;
    std::uint64_t atFrame; // the intro is playing with the music on
};

const StopCase Cases[] = {
    {"SIGINT", SIGINT, 130, 600},
    {"SIGTERM", SIGTERM, 143, 900},
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopSignal : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, EndsTheRunAtOnceAndCompletesEveryCapture) {
    const StopCase& c = GetParam();
    const std::string dir = FreshTestDir(std::string("stop-signal-") + c.name);
    WriteTestIssue(dir);
    HostOptions options;
    options.host = HostKind::Headless;
    options.dataDir = dir;

    SignallingHost host;
    host.signalNumber = c.signalNumber;
    host.signalAt = c.atFrame;
    host.maxFrames = 40000;
    host.wavPath = dir + "/out.wav";
    host.oplLogPath = dir + "/opl.txt";
    host.shotAtExit = dir + "/exit.png";
    ASSERT_TRUE(OpenOutputFile(host.trace, dir + "/trace.txt"));
    const int exitCode = RunSession(host, options, [](Pc& pc) { RunVornixSys(pc); });

    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(host.lastFrame, c.atFrame) << "ended in the retrace the signal came in";

    const std::vector<std::string> trace = Lines(ReadFileBytes(dir + "/trace.txt"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "exit " + std::to_string(c.exitCode));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "music stop"), 1);

    // The WAV's header gives the length it has.
    const std::string wav = ReadFileBytes(host.wavPath);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8) << "RIFF size";
    EXPECT_EQ(Le32(wav, 40), wav.size() - 44) << "data size";

    // The register log ends with its end line, after the music stop's writes.
    const std::vector<std::string> log = Lines(ReadFileBytes(host.oplLogPath));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(log.back().find(' ') + 1), "end");
    EXPECT_EQ(std::stoull(log.back()), (wav.size() - 44) / 2) << "the log covers the sound";

    EXPECT_TRUE(std::filesystem::exists(host.shotAtExit)) << "the shot at exit is taken";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<StopCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
