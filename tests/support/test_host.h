// A host for tests: a virtual clock that records the trace and the terminal output and
// offers scripted keys when the program asks for one.
#pragma once

#include "platform/pc.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct RecordingHost : Host {
    std::vector<std::string> trace;
    std::vector<Ticks> traceTimes; // the clock at each trace line
    std::string terminal;
    std::deque<KeyWord> keys;    // offered one at a time when the buffer is empty
    std::uint64_t retraces = 0;  // retrace starts seen
    std::uint64_t maxFrames = 0; // 0: none; else the run ends (exit 3) at that retrace
    std::function<void(Pc&, std::uint64_t)> onRetrace;

    void OnRetrace(Pc& pc, std::uint64_t frame) override;
    void KeyWanted(Pc& pc) override;
    void Trace(Pc& pc, const std::string& line) override;
    void TerminalOutput(Pc& pc, std::string_view utf8) override;
};

// Runs `body` and returns the exit code it ends with, or -1 when it returns normally.
int RunUntilEnd(const std::function<void()>& body);

// A fresh directory under the build tree for a test's files; emptied first.
std::string FreshTestDir(const std::string& name);
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
