// vornix play [--loops=N] [--imf-rate=HZ] [--seconds=N] FILE: plays any form opl-render reads,
// or a music module through the reader's own player, live on the sound device, through the
// window host's sound path (resampler, the card's output stage). The chip renders ahead of the
// device into a window of a few seconds around the playing position; a seek back past the
// window renders again from the start (far faster than real time).
//
// Keys on standard input (a terminal is put into raw mode and restored on every way out):
// space pauses and goes on, Left and Right seek 5 s, q or Esc quits. One line of progress:
// the time, the length, the title.
#include "vornix/commands.h"
#include "vornix/module_render.h"
#include "vornix/opl_timeline.h"

#include "host/sdl_audio.h"
#include "music/music_module.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/runtime.h"
#include "platform/timer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr double DefaultModuleSeconds = 180;
constexpr double SeekSeconds = 5;
constexpr int PollMs = 20;
constexpr int ProgressEveryPolls = 5;           // the line every 100 ms
constexpr std::size_t RenderStepSamples = 8192; // rendered between two looks at the keys
constexpr double RenderAheadSeconds = 10;       // how far the render runs ahead of the device
// The window kept: the render ahead, one seek back, and room for a step and the device's part.
constexpr double WindowSeconds = RenderAheadSeconds + SeekSeconds + 2;
constexpr std::uint8_t KeyEscape = 0x1B;
constexpr std::uint8_t KeyCtrlC = 0x03;

// Set by SIGINT and SIGTERM: the only way a signal handler can reach the loop.
volatile std::sig_atomic_t StopSignal = 0;

void OnStopSignal(int) {
    StopSignal = 1;
}

int Usage() {
    std::fputs(
        "usage: vornix play [--loops=N] [--imf-rate=HZ] [--seconds=N] FILE\n"
        "  FILE: anything opl-render reads (a register log, VGM/VGZ, DRO, IMF, RAW), or a music\n"
        "  module (vx1_mmsx.dat), played through the reader's own player for --seconds=N\n"
        "  (default 180). Keys: space pauses, Left/Right seek 5 s, q or Esc quits.\n",
        stderr);
    return 2;
}

// The piece as the device plays it: the chip's samples, rendered ahead of the position into a
// ring of the last `window.size()` samples up to `rendered` (sample i at i % size). The lock
// keeps the device's thread from reading a part the main thread writes.
struct PlayBuffer {
    std::vector<std::int16_t> window;
    std::uint64_t total = 0;
    std::mutex lock;
    std::atomic<std::uint64_t> rendered{0};
    std::atomic<std::uint64_t> position{0};
    std::atomic<bool> paused{false};
};

void FillFromBuffer(PlayBuffer& b, std::int16_t* out, std::size_t count) {
    std::fill_n(out, count, std::int16_t{0});
    if (b.paused.load()) {
        return;
    }
    const std::lock_guard<std::mutex> hold(b.lock);
    const std::uint64_t at = b.position.load();
    const std::uint64_t ready = b.rendered.load();
    const std::uint64_t kept = ready - std::min<std::uint64_t>(ready, b.window.size());
    const std::uint64_t n =
        at < ready && at >= kept ? std::min<std::uint64_t>(count, ready - at) : 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        out[i] = b.window[Narrow<std::size_t>((at + i) % b.window.size())];
    }
    // A seek made meanwhile wins over this advance.
    std::uint64_t expected = at;
    b.position.compare_exchange_strong(expected, at + n);
}

// What renders the piece: a timeline through the chip, or a module through its player.
struct PieceRender {
    OplTimeline timeline;
    Opl2 chip;
    OplTimelinePlayback playback;
    OplStreamCursor cursor;
    std::vector<std::uint8_t> moduleBytes;
    std::unique_ptr<OfflinePlayer> module;
    std::vector<std::int16_t> block;
};

// The render back at the piece's start, the window emptied.
bool RestartRender(PieceRender& r, PlayBuffer& b, std::string& error) {
    {
        const std::lock_guard<std::mutex> hold(b.lock);
        b.rendered.store(0);
    }
    if (!r.moduleBytes.empty()) {
        r.module = std::make_unique<OfflinePlayer>();
        return StartOfflinePlayer(r.moduleBytes, *r.module, error);
    }
    ResetOpl2(r.chip);
    r.playback = StartOplTimeline(r.timeline);
    r.cursor = OplStreamCursor{};
    return true;
}

void RenderMore(PieceRender& r, PlayBuffer& b, std::size_t count) {
    const std::uint64_t at = b.rendered.load();
    const std::size_t n = Narrow<std::size_t>(std::min<std::uint64_t>(count, b.total - at));
    r.block.resize(n);
    if (r.module) {
        RenderSound(*r.module->pc, r.block.data(), n);
    } else {
        const OplWriteSource source = [&r](OplLogWrite& w) {
            return NextOplTimelineWrite(r.timeline, r.playback, w);
        };
        RenderOplStream(r.chip, source, b.total, r.cursor, r.block.data(), n);
    }
    const std::lock_guard<std::mutex> hold(b.lock);
    for (std::size_t i = 0; i < n; ++i) {
        b.window[Narrow<std::size_t>((at + i) % b.window.size())] = r.block[i];
    }
    b.rendered.store(at + n);
}

std::string Clock(std::uint64_t samples) {
    const double seconds = static_cast<double>(samples) / Opl2SampleRateHz;
    const auto tenths = static_cast<unsigned long long>(seconds * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", tenths / 600, tenths / 10 % 60,
                  tenths % 10);
    return text;
}

// On a terminal (`clearLine`) the rest of the line is cleared, for a shorter line after a
// longer one.
void PrintProgress(const PlayBuffer& b, const std::string& title, bool clearLine) {
    const char* const clear = clearLine ? "\x1b[K" : "";
    std::printf("\r%s / %s%s  %s%s",
                Clock(std::min<std::uint64_t>(b.position.load(), b.total)).c_str(),
                Clock(b.total).c_str(), b.paused.load() ? "  (paused)" : "", title.c_str(), clear);
    std::fflush(stdout);
}

// The terminal in raw mode while it lives (when standard input is one), the signals caught.
struct TerminalSession {
    bool raw = false;
    termios saved{};
    struct sigaction oldInt {};
    struct sigaction oldTerm {};
    TerminalSession() {
        StopSignal = 0;
        struct sigaction stop {};
        stop.sa_handler = OnStopSignal;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGINT, &stop, &oldInt);
        sigaction(SIGTERM, &stop, &oldTerm);
        if (isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios t = saved;
            t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 0;
            raw = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
        }
    }
    ~TerminalSession() {
        if (raw) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        }
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
};

enum class KeyAction { None, Pause, Back, Forward, Quit };

// The actions of the bytes read at once (an arrow's escape sequence arrives whole).
std::vector<KeyAction> KeyActions(const std::uint8_t* bytes, std::size_t count) {
    std::vector<KeyAction> actions;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t c = bytes[i];
        if (c == ' ') {
            actions.push_back(KeyAction::Pause);
        } else if (c == 'q' || c == 'Q' || c == KeyCtrlC) {
            actions.push_back(KeyAction::Quit);
        } else if (c == KeyEscape) {
            if (i + 2 < count && (bytes[i + 1] == '[' || bytes[i + 1] == 'O') &&
                (bytes[i + 2] == 'C' || bytes[i + 2] == 'D')) {
                actions.push_back(bytes[i + 2] == 'C' ? KeyAction::Forward : KeyAction::Back);
                i += 2;
            } else if (i + 1 < count && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
                i += 2; // another key's sequence
                while (i < count && bytes[i] < 0x40) {
                    ++i;
                }
            } else {
                actions.push_back(KeyAction::Quit);
            }
        }
    }
    return actions;
}

bool IsModule(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= PatternTableOffset &&
           CheckModule(MusicModule{bytes.data(), bytes.size()}).empty();
}

} // namespace

int CommandPlay(const ToolArgs& args) {
    OplTimelineOptions options;
    options.streamVgm = true;
    double moduleSeconds = DefaultModuleSeconds;
    std::string path;
    for (const std::string& a : args) {
        bool bad = false;
        if (ParseTimelineOption(a, "play", options, bad)) {
            if (bad) {
                return 2;
            }
        } else if (a.rfind("--seconds=", 0) == 0) {
            char* end = nullptr;
            moduleSeconds = std::strtod(a.c_str() + 10, &end);
            if (end == a.c_str() + 10 || *end != '\0' || !(moduleSeconds > 0) ||
                moduleSeconds > OplTimelineMaxSeconds) {
                std::fprintf(stderr, "vornix play: --seconds wants 0 < N <= %llu\n",
                             static_cast<unsigned long long>(OplTimelineMaxSeconds));
                return 2;
            }
        } else if (a.rfind("--", 0) == 0 || !path.empty()) {
            return Usage();
        } else {
            path = a;
        }
    }
    if (path.empty()) {
        return Usage();
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        std::fprintf(stderr, "vornix play: cannot open %s\n", path.c_str());
        return 1;
    }
    auto render = std::make_unique<PieceRender>();
    PlayBuffer buffer;
    std::string title = std::filesystem::path(path).filename().string();
    OplTimeline timeline;
    std::string error;
    const bool isTimeline = ParseOplTimeline(bytes, path, options, timeline, error);
    const bool contentImf = isTimeline && timeline.form == OplTimelineForm::Imf &&
                            !timeline.notes.empty() &&
                            timeline.notes.back().find("by its content") != std::string::npos;
    std::uint64_t total = 0;
    if ((!isTimeline || contentImf) && IsModule(bytes)) {
        render->moduleBytes = bytes;
        if (!RestartRender(*render, buffer, error)) {
            std::fprintf(stderr, "vornix play: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        const std::string moduleTitle = ModuleTitle(MusicModule{bytes.data(), bytes.size()});
        if (!moduleTitle.empty()) {
            title = moduleTitle;
        }
        total = static_cast<std::uint64_t>(std::llround(moduleSeconds * Opl2SampleRateHz));
    } else if (isTimeline) {
        for (const std::string& note : timeline.notes) {
            std::fprintf(stderr, "vornix play: note: %s\n", note.c_str());
        }
        if (static_cast<double>(timeline.log.totalSamples) >
            OplTimelineMaxSeconds * Opl2SampleRateHz) {
            std::fprintf(stderr, "vornix play: %s: longer than the %llu s it plays\n", path.c_str(),
                         static_cast<unsigned long long>(OplTimelineMaxSeconds));
            return 1;
        }
        if (!timeline.title.empty()) {
            title = timeline.title;
        }
        title += " (" + OplTimelineDescription(timeline) + ")";
        total = timeline.log.totalSamples;
        render->timeline = std::move(timeline);
        RestartRender(*render, buffer, error);
    } else {
        std::fprintf(stderr, "vornix play: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    buffer.total = total;
    buffer.window.assign(
        Narrow<std::size_t>(std::min<std::uint64_t>(
            total + 1, static_cast<std::uint64_t>(WindowSeconds * Opl2SampleRateHz))),
        0);

    SdlAudio audio;
    if (!OpenSdlAudioFor(
            audio, [&buffer](std::int16_t* out, std::size_t n) { FillFromBuffer(buffer, out, n); },
            error)) {
        std::fprintf(stderr, "vornix play: no sound device (%s)\n", error.c_str());
        return 1;
    }
    const auto ahead = static_cast<std::uint64_t>(RenderAheadSeconds * Opl2SampleRateHz);
    RenderMore(*render, buffer, RenderStepSamples);
    TerminalSession terminal;
    StartSdlAudio(audio);

    const std::int64_t seekSamples = std::llround(SeekSeconds * Opl2SampleRateHz);
    bool input = true;
    bool quit = false;
    int polls = 0;
    // Once the piece has run out, the device still plays what it holds.
    const auto drainPolls = static_cast<int>(SdlAudioLatencySeconds(audio) * 1000 / PollMs) + 1;
    int drained = 0;
    const bool clearLine = isatty(STDOUT_FILENO) != 0;
    PrintProgress(buffer, title, clearLine);
    while (!quit && StopSignal == 0 && drained <= drainPolls) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = input ? poll(&in, 1, PollMs) : (poll(nullptr, 0, PollMs), 0);
        if (ready > 0) {
            std::uint8_t keys[64];
            const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                input = false; // the keys have ended: play on
            }
            for (const KeyAction k : KeyActions(keys, n > 0 ? static_cast<std::size_t>(n) : 0)) {
                if (k == KeyAction::Quit) {
                    quit = true;
                } else if (k == KeyAction::Pause) {
                    buffer.paused.store(!buffer.paused.load());
                } else if (k != KeyAction::None) {
                    const std::int64_t at = static_cast<std::int64_t>(buffer.position.load()) +
                                            (k == KeyAction::Forward ? seekSamples : -seekSamples);
                    buffer.position.store(static_cast<std::uint64_t>(
                        std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(total))));
                    drained = 0;
                }
            }
            PrintProgress(buffer, title, clearLine);
        }
        const std::uint64_t kept =
            buffer.rendered.load() -
            std::min<std::uint64_t>(buffer.rendered.load(), buffer.window.size());
        if (buffer.position.load() < kept && !RestartRender(*render, buffer, error)) {
            std::fprintf(stderr, "\nvornix play: %s: %s\n", path.c_str(), error.c_str());
            break;
        }
        while (buffer.rendered.load() < total &&
               buffer.rendered.load() < buffer.position.load() + ahead) {
            RenderMore(*render, buffer, RenderStepSamples);
        }
        if (buffer.position.load() >= total && !buffer.paused.load()) {
            ++drained;
        }
        if (++polls % ProgressEveryPolls == 0) {
            PrintProgress(buffer, title, clearLine);
        }
    }
    CloseSdlAudio(audio);
    PrintProgress(buffer, title, clearLine);
    std::printf("\n");
    return StopSignal != 0 ? 130 : 0;
}
