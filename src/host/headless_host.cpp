/*
 * Runs the program without a window on a virtual clock, feeding it scripted keys and writing the
 * outputs asked for. ConfigureHeadlessHost reads the script and opens the trace, Start opens the
 * other outputs, and Finish closes them, with the destructor clearing away a video that never got
 * that far. In between, WaitUntil renders the sound up to the wanted time, OnRetrace takes shots
 * and video frames, and KeyWanted plays the script. Failed writes show in outputFailed and the
 * writers' own flags, which EndOnFailedOutput turns into the end of the run.
 */
#include "host/headless_host.h"

#include "host/screenshot.h"
#include "host/stop_signal.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/text_codes.h"
#include "platform/timer.h"
#include "shell/shell.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Decodes one UTF-8 character filling the whole token; false otherwise.
bool SingleCharacter(std::string_view token, char32_t& c) {
    std::size_t pos = 0;
    return DecodeUtf8Character(token, pos, c) && pos == token.size();
}

// Named keys are tried first, then the two prefixes, and a single character last, so a longer
// unknown word falls through to false. A character outside code page 437 is refused too.
bool ParseToken(std::string_view token, ScriptItem& item) {
    if (const NamedKey* key = FindNamedKey(token)) {
        item.kind = key->isBreak ? ScriptItem::Kind::Break : ScriptItem::Kind::Key;
        item.word = key->word;
        return true;
    }
    if (token.substr(0, 5) == "wait:") {
        const std::string_view n = token.substr(5);
        item.kind = ScriptItem::Kind::Wait;
        const auto r = std::from_chars(n.data(), n.data() + n.size(), item.frames);
        // from_chars stops at the first character that is no digit, so the end pointer has to be
        // checked as well: "wait:5" passes, "wait:5x" and "wait:" do not.
        return !n.empty() && r.ec == std::errc() && r.ptr == n.data() + n.size();
    }
    if (token.substr(0, 5) == "shot:") {
        item.kind = ScriptItem::Kind::Shot;
        item.path = std::string(token.substr(5));
        return !item.path.empty();
    }
    char32_t c = 0;
    if (SingleCharacter(token, c)) {
        const int code = UnicodeToCp437(c);
        if (code > 0) {
            item.kind = ScriptItem::Kind::Key;
            item.word = CharacterKey(Narrow<std::uint8_t>(code));
            return true;
        }
    }
    return false;
}

} // namespace

bool ParseKeyScript(std::string_view script, std::vector<ScriptItem>& items, std::string& error) {
    items.clear();
    std::size_t pos = 0;
    int number = 0;
    while (pos < script.size()) {
        if (script[pos] == ' ' || script[pos] == '\t' || script[pos] == '\n') {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < script.size() && script[end] != ' ' && script[end] != '\t' &&
               script[end] != '\n') {
            ++end;
        }
        ++number;
        const std::string_view token = script.substr(pos, end - pos);
        ScriptItem item;
        if (!ParseToken(token, item)) {
            // pos counts from 0 and the message from 1: in "x wait:5q" the bad token is number 2
            // at character 3.
            error = "key script: cannot read token " + std::to_string(number) + " '" +
                    std::string(token) + "' at character " + std::to_string(pos + 1);
            return false;
        }
        items.push_back(item);
        pos = end;
    }
    return true;
}

void HeadlessHost::WaitUntil(Pc& pc, Ticks until) {
    EndOnStopSignal(pc);
    const std::uint64_t due = SamplesBefore(until);
    std::int16_t buffer[4096];
    while (pc.soundSamples < due) {
        const auto n =
            Narrow<std::size_t>(std::min<std::uint64_t>(due - pc.soundSamples, std::size(buffer)));
        RenderSound(pc, buffer, n);
        if (wav != nullptr) {
            WriteWavSamples(*wav, buffer, n);
        }
#ifndef __EMSCRIPTEN__
        if (video) {
            RecordVideoSound(*video, buffer, n);
        }
#endif
    }
}

void HeadlessHost::EndOnFailedOutput(Pc& pc) {
    // A run already ending is left alone, so that a late write failure does not ask for a second
    // end.
    if (!pc.runtime.ending &&
        (outputFailed || wavWriter.failed || oplLog.failed || vgm.failed || trace.failed)) {
        EndProgram(pc, ExitOutputNotWritten);
    }
}

// Shots come before the frame limit, so one asked for at frame maxFrames is still taken. A shot
// that fails here is noticed by EndOnFailedOutput at the next retrace, or by Finish if none
// follows.
void HeadlessHost::OnRetrace(Pc& pc, std::uint64_t frame) {
    EndOnStopSignal(pc);
    EndOnFailedOutput(pc);
    for (const ShotRequest& shot : shots) {
        if (shot.frame == frame) {
            TakeShot(pc, shot.path);
        }
    }
#ifndef __EMSCRIPTEN__
    if (video) {
        RecordVideoFrame(*video, pc, frame);
    }
#endif
    if (maxFrames != 0 && frame >= maxFrames) {
        std::fflush(terminal);
        std::fprintf(stderr, "vornixsys: the run reached --max-frames=%llu and was stopped\n",
                     static_cast<unsigned long long>(maxFrames));
        EndProgram(pc, 3);
    }
}

// Plays script items until one gives a key, a wait lies ahead or the script is empty. The frame is
// read once: "wait:5" met at frame 100 sets keysNotBeforeFrame to 105, the loop ends without a
// key, and calls before frame 105 give none either. "wait:0" goes straight on to the next item, as
// does a shot.
void HeadlessHost::KeyWanted(Pc& pc) {
    EndOnStopSignal(pc);
    const std::uint64_t frame = FrameAt(pc.clock);
    while (frame >= keysNotBeforeFrame) {
        if (script.empty()) {
            std::fflush(terminal);
            std::fprintf(stderr,
                         "vornixsys: the key script is used up and the program waits for a key "
                         "(frame %llu); stopped\n",
                         static_cast<unsigned long long>(frame));
            EndProgram(pc, 3);
        }
        const ScriptItem item = script.front();
        script.pop_front();
        switch (item.kind) {
        case ScriptItem::Kind::Key:
            KeyStroke(pc, item.word);
            return;
        case ScriptItem::Kind::Break:
            KeyboardBreak(pc);
            return;
        case ScriptItem::Kind::Wait:
            keysNotBeforeFrame = frame + item.frames;
            break;
        case ScriptItem::Kind::Shot:
            TakeShot(pc, item.path);
            break;
        }
    }
}

void HeadlessHost::TakeShot(const Pc& pc, const std::string& path) {
    std::string reason;
    // An empty result means failure, with the cause in reason. The run is not ended here, since
    // TakeShot is also called from Finish.
    if (SaveScreenshot(pc, path, reason).empty()) {
        std::fprintf(stderr, "vornixsys: cannot write the screenshot %s\n", reason.c_str());
        outputFailed = true;
    }
}

void HeadlessHost::Trace(Pc&, const std::string& line) {
    if (IsOutputOpen(trace)) {
        WriteOutput(trace, line + "\n");
    }
}

void HeadlessHost::TerminalOutput(Pc&, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), terminal);
}

namespace {

#ifndef __EMSCRIPTEN__
// The recording's file until it is finished: a temporary name in its folder that keeps the
// extension the recorder chooses the format by.
std::string TemporaryVideoPath(const std::string& path) {
    // A dot counts only in the last path component: "out.d/run" has its dot before the slash and
    // gets no extension, while "clips/run.webm" keeps ".webm".
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return TemporaryOutputPath(path) + (hasExtension ? path.substr(dot) : std::string());
}
#endif

// The one line of an output that could not be written.
void TellFailedOutput(const char* what, const OutputFile& out) {
    std::fprintf(stderr, "vornixsys: cannot write the %s %s\n", what, OutputFailure(out).c_str());
}

} // namespace

HeadlessHost::~HeadlessHost() {
#ifndef __EMSCRIPTEN__
    // A recording never finished is not left behind.
    if (video) {
        // The recorder is let go before its file is removed. After Finish the temporary path is
        // empty, so a finished recording is not touched.
        video.reset();
    }
    if (!videoTemporaryPath.empty()) {
        std::remove(videoTemporaryPath.c_str());
    }
#endif
}

int HeadlessHost::Start(HostRun& run) {
    if (!oplLogPath.empty()) {
        if (!OpenOplLogWriter(oplLog, oplLogPath, "vornixsys headless run")) {
            TellFailedOutput("register log", oplLog.out);
            return ExitOutputNotWritten;
        }
        if (run.chip) {
            // The chip keeps a plain pointer to this host's member, so the host has to outlive the
            // chip's last write; the same holds for the VGM writer below.
            run.chip->log = &oplLog;
        }
    }
    if (!vgmPath.empty()) {
        // The music the reader plays is its issue's module; the tag names it by its title.
        auto scratch = std::make_unique<Pc>();
        // Only the data directory is copied: the title is looked up on a machine of its own, so
        // that the lookup leaves the state of run.pc alone.
        scratch->runtime.dataDir = run.pc->runtime.dataDir;
        const Gd3Tag tag{.title = IssueMusicTitle(*scratch),
                         .game = std::string(MagazineName),
                         .system = std::string(VgmSystemName),
                         .author = "",
                         .date = "",
                         .ripper = "vornixsys",
                         .notes = ""};
        if (!OpenVgmWriter(vgm, vgmPath, tag)) {
            TellFailedOutput("VGM", vgm.out);
            return ExitOutputNotWritten;
        }
        if (run.chip) {
            run.chip->vgm = &vgm;
        }
    }
    if (!wavPath.empty()) {
        if (!OpenWavWriter(wavWriter, wavPath, Opl2WavRateHz)) {
            TellFailedOutput("sound", wavWriter.out);
            return ExitOutputNotWritten;
        }
        // Set only once the file is open; WaitUntil and Finish take a null wav as no sound file.
        wav = &wavWriter;
    }
#ifndef __EMSCRIPTEN__
    if (!videoSettings.path.empty()) {
        std::string error;
        // The recorder gets a copy with the temporary path, while videoSettings.path keeps the
        // name that Finish renames the file to.
        VideoSettings settings = videoSettings;
        videoTemporaryPath = TemporaryVideoPath(videoSettings.path);
        settings.path = videoTemporaryPath;
        settings.shownName = videoSettings.path;
        video = OpenVideoRecorder(settings, error);
        if (!video) {
            std::remove(videoTemporaryPath.c_str());
            videoTemporaryPath.clear();
            std::fprintf(stderr, "vornixsys: cannot write the video %s: %s\n",
                         videoSettings.path.c_str(), error.c_str());
            return ExitOutputNotWritten;
        }
        // The screen before the first retrace, so that the video starts at the run's start.
        RecordVideoFrame(*video, *run.pc, 0);
    }
#endif
    return 0;
}

// Draining the chip comes first because it adds samples to the sound file and the video and moves
// pc.soundSamples, which the register log and the VGM are given when they are closed.
void HeadlessHost::Finish(HostRun& run) {
    Pc& pc = *run.pc;
    std::fflush(terminal);
    // The writes still on the bus when the program ended (the stop's chip reset) reach the
    // chip in the samples after the end.
    while (run.chip && !run.chip->pending.empty()) {
        WaitUntil(pc, pc.clock + TicksPerMs);
        pc.clock += TicksPerMs;
    }
    if (!shotAtExit.empty()) {
        TakeShot(pc, shotAtExit);
    }
#ifndef __EMSCRIPTEN__
    if (video) {
        const bool whole = CloseVideoRecorder(*video, pc);
        // The error text is read before reset destroys the recorder.
        const std::string why = VideoRecorderError(*video);
        video.reset();
        errno = 0;
        if (!whole) {
            std::remove(videoTemporaryPath.c_str());
            std::fprintf(stderr, "vornixsys: cannot write the video %s: %s\n",
                         videoSettings.path.c_str(),
                         why.empty() ? "the recording could not be finished" : why.c_str());
            outputFailed = true;
        } else if (std::rename(videoTemporaryPath.c_str(), videoSettings.path.c_str()) != 0) {
            // Saved at once, as std::remove may change errno.
            const int reason = errno;
            std::remove(videoTemporaryPath.c_str());
            std::fprintf(stderr, "vornixsys: cannot write the video %s: %s\n",
                         videoSettings.path.c_str(), std::strerror(reason));
            outputFailed = true;
        }
        // Cleared after success and failure alike, so that the destructor has nothing left to
        // remove.
        videoTemporaryPath.clear();
    }
#endif
    if (IsOutputOpen(oplLog.out) && !CloseOplLogWriter(oplLog, pc.soundSamples)) {
        TellFailedOutput("register log", oplLog.out);
        outputFailed = true;
    }
    if (IsOutputOpen(vgm.out) && !CloseVgmWriter(vgm, pc.soundSamples)) {
        TellFailedOutput("VGM", vgm.out);
        outputFailed = true;
    }
    if (wav != nullptr && !CloseWavWriter(wavWriter)) {
        TellFailedOutput("sound", wavWriter.out);
        outputFailed = true;
    }
    if (IsOutputOpen(trace) && !FinishOutputFile(trace)) {
        TellFailedOutput("trace", trace);
        outputFailed = true;
    }
    // A stopped run keeps the stop's code; the lines above tell what was lost.
    if (outputFailed && StopSignalCaught() == 0) {
        run.exitCode = ExitOutputNotWritten;
    }
}

// The script is parsed into a local list, so a bad one leaves host as it was. Only the trace is
// opened here; the remaining paths are stored for Start.
bool ConfigureHeadlessHost(HeadlessHost& host, const HostOptions& options, int& exitCode) {
    std::vector<ScriptItem> items;
    std::string error;
    if (!ParseKeyScript(options.keys, items, error)) {
        std::fprintf(stderr, "vornixsys: %s\n", error.c_str());
        exitCode = 2;
        return false;
    }
    host.script.assign(items.begin(), items.end());
    host.shots = options.shots;
    host.shotAtExit = options.shotAtExit;
    host.maxFrames = options.maxFrames;
    // Without a given seed the run uses 1, so that repeated runs start from the same seed.
    host.seed = options.seedGiven ? options.seed : 1;
    host.oplLogPath = options.oplLogPath;
    host.vgmPath = options.vgmPath;
    host.wavPath = options.wavPath;
#ifndef __EMSCRIPTEN__
    host.videoSettings.path = options.videoPath;
    // A width of 0 means no size was asked for, and the VideoSettings defaults stay.
    if (options.videoWidth != 0) {
        host.videoSettings.width = options.videoWidth;
        host.videoSettings.height = options.videoHeight;
    }
#endif
    if (!options.tracePath.empty()) {
        if (!OpenOutputFile(host.trace, options.tracePath)) {
            TellFailedOutput("trace", host.trace);
            exitCode = ExitOutputNotWritten;
            return false;
        }
    }
    return true;
}

std::unique_ptr<HostSession> OpenHeadlessHost(const HostOptions& options, int& exitCode) {
    auto host = std::make_unique<HeadlessHost>();
    if (!ConfigureHeadlessHost(*host, options, exitCode)) {
        return nullptr;
    }
    return host;
}
