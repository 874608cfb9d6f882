// The headless host: a virtual clock (a run takes no real time), scripted keys, screenshots
// by frame number, a trace of the run, and a frame limit so that no run can hang.
#pragma once

#include "host/host_options.h"
#include "platform/pc.h"
#include "platform/wav_file.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct ScriptItem {
    enum class Kind { Key, Break, Wait, Shot };
    Kind kind = Kind::Key;
    KeyWord word = 0;
    std::uint64_t frames = 0;
    std::string path;
};

// Parses a key script; on failure returns false with a message naming the token and its
// position (1-based token number and character offset).
bool ParseKeyScript(std::string_view script, std::vector<ScriptItem>& items, std::string& error);

// Saves the screen as shown: an indexed PNG in mode 13h, the text (UTF-8) in text mode,
// written next to `path` with the extension .txt. Returns the file written, empty on failure.
std::string SaveScreenshot(const Pc& pc, const std::string& path);

struct HeadlessHost : Host {
    std::deque<ScriptItem> script;
    std::uint64_t keysNotBeforeFrame = 0;
    std::vector<ShotRequest> shots;
    std::uint64_t maxFrames = 0;
    std::FILE* traceFile = nullptr;
    std::FILE* terminal = stdout;
    WavWriter* wav = nullptr; // when set, the sound timeline's samples go here

    // The sound timeline follows the virtual clock: the samples before `until` are rendered
    // (the timer interrupt runs on them) whenever the clock moves.
    void WaitUntil(Pc& pc, Ticks until) override;
    void OnRetrace(Pc& pc, std::uint64_t frame) override;
    void KeyWanted(Pc& pc) override;
    void Trace(Pc& pc, const std::string& line) override;
    void TerminalOutput(Pc& pc, std::string_view utf8) override;
};

// Runs the reader headless with these options; returns the exit code.
int RunHeadless(const HostOptions& options);
