// The headless host: a virtual clock (a run takes no real time), scripted keys, screenshots
// by frame number, a trace of the run, and a frame limit so that no run can hang.
#pragma once

#include "host/host_options.h"
#include "host/host_run.h"
#include "platform/opl_log.h"
#include "platform/output_file.h"
#include "platform/pc.h"
#include "platform/vgm_file.h"
#include "platform/wav_file.h"
#ifndef __EMSCRIPTEN__
#include "host/video_recorder.h"
#endif

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The system the magazine ran on, as a VGM's tag names it.
constexpr std::string_view VgmSystemName = "IBM PC";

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

struct HeadlessHost : HostSession {
    std::deque<ScriptItem> script;
    std::uint64_t keysNotBeforeFrame = 0;
    std::vector<ShotRequest> shots;
    std::string shotAtExit;
    std::uint64_t maxFrames = 0;
    std::uint64_t seed = 1;
    std::string oplLogPath;
    std::string vgmPath;
    std::string wavPath;
    OutputFile trace; // the trace's lines when it is open
    std::FILE* terminal = stdout;
    OplLogWriter oplLog;
    VgmWriter vgm;
    WavWriter wavWriter;
    WavWriter* wav = nullptr; // when set, the sound timeline's samples go here
#ifndef __EMSCRIPTEN__
    VideoSettings videoSettings;    // a recording when its path is set
    VideoRecorderPtr video;         // when set, each retrace's screen and the samples go here
    std::string videoTemporaryPath; // the recording's file until it is finished
#endif
    // An output that could not be written: the run ends with ExitOutputNotWritten.
    bool outputFailed = false;

    ~HeadlessHost() override;

    // The sound timeline follows the virtual clock: the samples before `until` are rendered
    // (the timer interrupt runs on them) whenever the clock moves.
    void WaitUntil(Pc& pc, Ticks until) override;
    void OnRetrace(Pc& pc, std::uint64_t frame) override;
    void KeyWanted(Pc& pc) override;
    void Trace(Pc& pc, const std::string& line) override;
    void TerminalOutput(Pc& pc, std::string_view utf8) override;
    // Ends the run with ExitOutputNotWritten once an output has failed.
    void EndOnFailedOutput(Pc& pc);
    // Takes the screen as shown for a shot named `path` (SaveScreenshot); a host that keeps
    // its shots elsewhere takes them its own way. A shot that cannot be written is told and
    // fails the run.
    virtual void TakeShot(const Pc& pc, const std::string& path);

    std::uint64_t TimeOfDaySeed() override {
        return seed;
    }
    // Opens the register log, the VGM, the sound file and the video.
    int Start(HostRun& run) override;
    // Lets the chip take the writes still on the bus, takes the shot at exit, finishes the
    // files; a file that could not be written is told in one line each, removed, and the run
    // ends with ExitOutputNotWritten (a run a stop signal ended keeps its code).
    void Finish(HostRun& run) override;
};

// Sets `host` up from the headless options: reads the key script and opens the trace. False
// with the exit code when it cannot (2 for the script, ExitOutputNotWritten for the trace).
bool ConfigureHeadlessHost(HeadlessHost& host, const HostOptions& options, int& exitCode);
// The headless row's hook: a HeadlessHost set up by ConfigureHeadlessHost.
std::unique_ptr<HostSession> OpenHeadlessHost(const HostOptions& options, int& exitCode);
