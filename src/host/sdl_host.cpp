// The window host. The emulated clock follows the wall clock: the host sleeps (waiting on the
// event queue) until real time reaches the tick the program waits for, and shows the screen
// at each retrace it reaches in time, drawn by the presenter (sdl_presenter.h).
//
// Keys: the host keyboard's presses and releases go to the emulated keyboard (KeyDown and
// KeyUp), which repeats a held key itself; the host's own key repeat is ignored. Typed
// characters come from SDL's text input, so Shift and the keyboard layout apply, and are
// paired with the physical key that produced them (sdl_keys.h).
//
// Sound: with the music on, the chip goes on the bus when an audio device opens, and the
// device's requests clock the sound timeline (see sdl_audio.h). Without a device, or with the
// music off, there is no chip and the timeline follows the emulated clock, so the timer
// interrupt still runs at its rate.
#include "host/sdl_host.h"

#include "host/screen_image.h"
#include "host/screenshot.h"
#include "host/sdl_audio.h"
#include "host/sdl_keys.h"
#include "host/sdl_presenter.h"
#include "host/sdl_window_size.h"
#include "host/stop_signal.h"
#include "platform/keyboard.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl2_port.h"
#include "platform/pc.h"
#include "platform/timer.h"
#include "shell/shell.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// A retrace whose frame is shown later than this after it began is skipped; the emulated
// time still passes.
constexpr Ticks LateLimitTicks = 2 * TicksPerFrame;
// While the emulation runs behind real time the host still looks at its events this often.
constexpr Ticks PumpIntervalTicks = TicksPerMs;
constexpr int DefaultMaxScale = 4;

// The time of day as DOS reads it (function 2Ch): hours, minutes, seconds and hundredths,
// one byte each from the top.
std::uint64_t TimeOfDayNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto hundredths = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000 / 10);
    return (static_cast<std::uint64_t>(local.tm_hour) << 24) |
           (static_cast<std::uint64_t>(local.tm_min) << 16) |
           (static_cast<std::uint64_t>(local.tm_sec) << 8) | hundredths;
}

std::string BannerTitle() {
    return std::string(MagazineName) + " v" + std::string(BuildVariant.versionText);
}

// The writes still on the bus when the program ended (the music stop's chip reset) reach the
// chip as the device renders on: the host waits the sound time they still need, and long
// enough for the device to play that out, before it closes the device, so the run does not
// end in the middle of a note. Never more than a quarter of a second (a device that stopped).
void LetTheChipFinish(Pc& pc, const Opl2Port& chip, const SdlAudio& audio) {
    constexpr double LimitMs = 250;
    std::uint64_t samplesToGo = 0;
    {
        std::lock_guard<std::recursive_mutex> interruptsOff(pc.interruptLock);
        if (chip.pending.empty()) {
            return;
        }
        const std::uint64_t last = chip.pending.back().chipSample;
        samplesToGo = last > pc.soundSamples ? last - pc.soundSamples + 1 : 1;
    }
    const double ms = 1000 * (static_cast<double>(samplesToGo) / Opl2SampleRateHz +
                              2 * SdlAudioLatencySeconds(audio));
    SDL_Delay(static_cast<Uint32>(std::ceil(std::min(ms, LimitMs))));
}

// Standard error sent to /dev/null while it lives (when `quiet`): SDL and the libraries it
// loads (the display's, the sound system's) print their own warnings there, such as
// "XDG_RUNTIME_DIR is invalid or not set", before the host says what it makes of it in one
// line. --verbose lets them through.
struct QuietStderr {
    int saved = -1;
    explicit QuietStderr(bool quiet) {
        if (!quiet) {
            return;
        }
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) {
            return;
        }
        saved = dup(STDERR_FILENO);
        if (saved >= 0) {
            dup2(null, STDERR_FILENO);
        }
        close(null);
    }
    ~QuietStderr() {
        if (saved >= 0) {
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};

void DropSdlLog(void*, int, SDL_LogPriority, const char*) {}

// SDL's video subsystem and the window, given back in any case.
struct SdlSession {
    SDL_Window* window = nullptr;
    ~SdlSession() {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
};

struct SdlHost : HostSession {
    using Clock = std::chrono::steady_clock;

    // Given back last: the presenter's and the sound card's SDL objects go before SDL does.
    SdlSession session;
    Presenter presenter;
    SdlAudio audio;
    Clock::time_point start = Clock::now();
    std::uint64_t shownFrame = 0; // the last retrace whose screen was drawn
    Ticks lastPumpAt = 0;
    // Tests: the clock is virtual and these hooks see the run (OpenWindowHostForTest).
    bool virtualClock = false;
    bool windowClosed = false;
    bool verbose = false; // --verbose: SDL's own messages on standard error
    WindowTestHooks hooks;
    // The sound card clocks the sound timeline; without one it follows the emulated clock.
    bool soundFromDevice = false;

    // The physical key whose word the emulated keyboard repeats.
    std::optional<SDL_Scancode> heldKey;
    // The key pressed last whose typed character is still to come, and its scan code.
    std::optional<SDL_Scancode> typingKey;
    std::uint8_t typingScan = 0;
    // Text that follows the host's own key repeat, or a key already sent as a word.
    bool ignoreText = false;

    Ticks Now(const Pc& pc) override {
        if (virtualClock) {
            return pc.clock;
        }
        const auto ns = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        constexpr std::uint64_t NsPerSecond = 1'000'000'000;
        return ns / NsPerSecond * DotClockHz + ns % NsPerSecond * DotClockHz / NsPerSecond;
    }

    void WaitUntil(Pc& pc, Ticks until) override {
        EndOnStopSignal(pc);
        Ticks now = Now(pc);
        if (virtualClock) {
            PumpEvents(pc);
        } else if (now >= until) {
            if (now - lastPumpAt >= PumpIntervalTicks) {
                PumpEvents(pc);
                lastPumpAt = now;
            }
        } else if (until - now >= TicksPerMs) { // now < until here
            // The wait sleeps whole milliseconds and ends at most one early: the clock is
            // then ahead of real time by less than a millisecond, which the next wait takes
            // back. Rounded up instead, the 64 microseconds of the retrace pulse a program
            // waits out each frame would cost a millisecond's sleep and a wake-up each.
            while (now < until && until - now >= TicksPerMs) {
                const Ticks remaining = until - now;
                const auto ms = Narrow<int>(remaining / TicksPerMs);
                SDL_Event event;
                if (SDL_WaitEventTimeout(&event, ms) != 0) {
                    HandleEvent(pc, event);
                    PumpEvents(pc);
                }
                EndOnStopSignal(pc);
                now = Now(pc);
            }
            lastPumpAt = now;
        }
        if (!soundFromDevice) {
            // No sound card: the timer interrupt still runs at its rate, on emulated time.
            CatchUpSound(pc, until);
        }
    }

    void OnRetrace(Pc& pc, std::uint64_t frame) override {
        EndOnStopSignal(pc);
        if (hooks.onRetrace) {
            hooks.onRetrace(pc, frame);
        }
        const Ticks now = Now(pc);
        if (now - lastPumpAt >= PumpIntervalTicks) {
            PumpEvents(pc);
            lastPumpAt = now;
        }
        const Ticks begins = frame * TicksPerFrame;
        if (frame > shownFrame && now <= begins + LateLimitTicks) {
            presenter.Show(pc, CursorLitAt(frame));
            shownFrame = frame;
        }
    }

    std::uint64_t TimeOfDaySeed() override { return TimeOfDayNow(); }

    // With a sound card the chip is on the bus and the card clocks the sound timeline.
    bool SoundAvailable(Pc& pc) override {
        if (virtualClock) {
            return true; // the chip on the bus, its samples made on the emulated clock
        }
        std::string error;
        bool opened = false;
        {
            const QuietStderr quiet(!verbose);
            opened = OpenSdlAudio(audio, pc, error);
        }
        if (!opened) {
            std::fprintf(stderr, "vornixsys: no audio device (%s); running without sound\n",
                         error.empty() ? "none found" : error.c_str());
            return false;
        }
        soundFromDevice = true;
        return true;
    }

    int Start(HostRun& run) override {
        presenter.Show(*run.pc, true);
        start = Clock::now();
        StartSdlAudio(audio);
        return 0;
    }

    void Finish(HostRun& run) override {
        if (run.chip && soundFromDevice) {
            LetTheChipFinish(*run.pc, *run.chip, audio);
        }
        CloseSdlAudio(audio);
        std::fflush(stdout);
        if (run.exitCode != 0 && !windowClosed && StopSignalCaught() == 0 &&
            TextScreenHasText(run.pc->vga)) {
            HoldFinalScreen(*run.pc);
        }
    }

    // Whether the text screen shows anything: an end that leaves a message there.
    static bool TextScreenHasText(const Vga& vga) {
        if (vga.videoMode != TextMode3) {
            return false;
        }
        return std::any_of(vga.textMemory.begin(), vga.textMemory.end(), [](std::uint16_t cell) {
            const std::uint8_t c = LowByte(cell);
            return c != ' ' && c != 0;
        });
    }

    // The program has ended with a message on the text screen: the window keeps showing it,
    // as the DOS prompt would, until a key is pressed or the window is closed.
    void HoldFinalScreen(Pc& pc) {
        SDL_SetWindowTitle(session.window, (BannerTitle() + " (ended: press a key)").c_str());
        presenter.Refresh();
        presenter.Show(pc, true);
        if (hooks.onHoldFinalScreen) {
            hooks.onHoldFinalScreen(pc);
        }
        constexpr int ShowIntervalMs = 50; // the cursor blinks on
        for (;;) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, ShowIntervalMs) != 0) {
                switch (event.type) {
                case SDL_QUIT:
                    return;
                case SDL_KEYDOWN: {
                    const SDL_Keysym& sym = event.key.keysym;
                    if (event.key.repeat != 0 || IsModifier(sym.scancode)) {
                        break;
                    }
                    if (sym.scancode == SDL_SCANCODE_F11 ||
                        ((sym.mod & KMOD_ALT) != 0 && sym.scancode == SDL_SCANCODE_RETURN)) {
                        ToggleFullscreen();
                        break;
                    }
                    return;
                }
                case SDL_WINDOWEVENT:
                    presenter.Refresh();
                    break;
                default:
                    break;
                }
            }
            if (StopSignalCaught() != 0) {
                return;
            }
            presenter.Show(pc, CursorLitAt(FrameAt(Now(pc))));
        }
    }

    static bool IsModifier(SDL_Scancode code) {
        return code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI;
    }

    void KeyWanted(Pc& pc) override {
        EndOnStopSignal(pc);
        if (hooks.onKeyWanted) {
            hooks.onKeyWanted(pc);
        }
        // A program that asks once a frame has just had the events looked at by its wait for
        // the retrace; with a virtual clock no time passes between two asks, so every ask looks.
        const Ticks now = Now(pc);
        if (virtualClock || now - lastPumpAt >= PumpIntervalTicks) {
            PumpEvents(pc);
            lastPumpAt = now;
        }
    }

    void Trace(Pc& pc, const std::string& line) override {
        if (hooks.onTrace) {
            hooks.onTrace(pc, line);
        }
    }

    void TerminalOutput(Pc&, std::string_view utf8) override {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    }

    void PumpEvents(Pc& pc) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            HandleEvent(pc, event);
        }
    }

    void HandleEvent(Pc& pc, const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT:
            // A closed window is the machine switched off: the run ends here, whatever the
            // program is doing, with the exit code of a break (the exit work stops the music).
            // Ctrl-Break is a key, left to the program's own break handling.
            windowClosed = true;
            EndProgram(pc, 255);
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                FollowRealSize();
                presenter.Refresh();
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                ReleaseHeldKey(pc);
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
            KeyPressed(pc, event.key);
            break;
        case SDL_KEYUP:
            if (heldKey == event.key.keysym.scancode) {
                ReleaseHeldKey(pc);
            }
            if (typingKey == event.key.keysym.scancode) {
                typingKey.reset();
            }
            break;
        case SDL_TEXTINPUT:
            TextTyped(pc, event.text.text);
            break;
        default:
            break;
        }
    }

    void ReleaseHeldKey(Pc& pc) {
        if (heldKey) {
            KeyUp(pc);
            heldKey.reset();
        }
    }

    void KeyPressed(Pc& pc, const SDL_KeyboardEvent& key) {
        if (key.repeat != 0) {
            ignoreText = true; // the emulated keyboard repeats by itself
            return;
        }
        const SDL_Keysym& sym = key.keysym;
        const bool anyAlt = (sym.mod & KMOD_ALT) != 0;
        const bool anyCtrl = (sym.mod & KMOD_CTRL) != 0;
        if (sym.scancode == SDL_SCANCODE_F11 || (anyAlt && sym.scancode == SDL_SCANCODE_RETURN)) {
            ignoreText = true;
            ToggleFullscreen();
            return;
        }
        if (sym.scancode == SDL_SCANCODE_F12) {
            ignoreText = true;
            SaveNumberedScreenshot(pc);
            return;
        }
        if (anyCtrl && sym.scancode == SDL_SCANCODE_PAUSE) {
            ignoreText = true;
            heldKey.reset();
            KeyboardBreak(pc);
            return;
        }
        const KeyMeaning meaning = TranslateKey(sym);
        switch (meaning.kind) {
        case KeyMeaning::Kind::Word:
            ignoreText = true;
            typingKey.reset();
            KeyDown(pc, meaning.word);
            heldKey = sym.scancode;
            break;
        case KeyMeaning::Kind::Text:
            ignoreText = false;
            typingKey = sym.scancode;
            typingScan = meaning.scan;
            break;
        case KeyMeaning::Kind::None:
            break;
        }
    }

    void TextTyped(Pc& pc, const char* text) {
        if (ignoreText) {
            return;
        }
        for (const char32_t c : DecodeUtf8(text)) {
            const std::optional<KeyWord> word = TypedKeyWord(c, typingKey ? typingScan : 0);
            if (!word) {
                continue; // no such character in code page 437
            }
            if (typingKey) {
                KeyDown(pc, *word);
                heldKey = typingKey;
                typingKey.reset();
            } else {
                // Text without a key of its own (an input method): typed, not held.
                KeyStroke(pc, *word);
            }
        }
    }

    void ToggleFullscreen() {
        SDL_Window* window = session.window;
        const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
        if (SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            std::fprintf(stderr, "vornixsys: cannot switch fullscreen: %s\n", SDL_GetError());
            return;
        }
        SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
        FollowRealSize();
        presenter.Refresh();
    }

    // Lays the picture out in the window's real size (see RealWindowSize).
    void FollowRealSize() {
        int width = 0;
        int height = 0;
        if (RealWindowSize(session.window, width, height)) {
            presenter.SetVisibleSize(width, height);
        }
    }

    // Saves the screen as shown (SaveScreenshot) in the current directory under the first
    // free number.
    void SaveNumberedScreenshot(const Pc& pc) {
        namespace fs = std::filesystem;
        std::string base;
        for (int n = 1; n < 10000; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "vornixsys-%04d", n);
            if (!fs::exists(std::string(name) + ".png") &&
                !fs::exists(std::string(name) + ".txt")) {
                base = name;
                break;
            }
        }
        if (base.empty()) {
            std::fprintf(stderr, "vornixsys: no free screenshot name in the current directory\n");
            return;
        }
        std::error_code error;
        const fs::path directory = fs::current_path(error);
        const std::string png = base + ".png";
        std::string reason;
        const std::string written = SaveScreenshot(pc, png, reason);
        if (written.empty()) {
            std::fprintf(
                stderr, "vornixsys: cannot write the screenshot %s (%s)\n",
                (directory / (ShowsGraphics(pc.vga) ? png : TextShotPath(png))).string().c_str(),
                reason.c_str());
            return;
        }
        std::fprintf(stderr, "vornixsys: screenshot saved as %s\n",
                     (directory / written).string().c_str());
    }
};

// The window's icon: the magazine's logo, the intro picture of the issue (the data folder's
// own, read with the program's picture loader on a PC of its own) scaled to 64x40 and
// centred in 64x64. No icon when the picture cannot be read.
constexpr int IconSize = 64;
constexpr int IconScale = GraphicsWidth / IconSize; // 5x5 pixels become one
void SetIconFromIntro(SDL_Window* window, const std::string& dataDir) {
    auto pc = std::make_unique<Pc>();
    pc->runtime.dataDir = dataDir;
    std::array<std::uint8_t, 256 * 3> palette{};
    if (!DecodeIntroPicture(*pc, palette)) {
        return;
    }
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormat(0, IconSize, IconSize, 32, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) {
        return;
    }
    const int rows = GraphicsHeight / IconScale;
    const int top = (IconSize - rows) / 2;
    auto* pixels = static_cast<std::uint8_t*>(icon->pixels);
    std::fill(pixels, pixels + icon->pitch * IconSize, std::uint8_t{0}); // transparent
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* out = pixels + (top + y) * icon->pitch;
        for (int x = 0; x < IconSize; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < IconScale; ++dy) {
                for (int dx = 0; dx < IconScale; ++dx) {
                    const int index =
                        pc->vga
                            .frameBuffer[(y * IconScale + dy) * GraphicsWidth + x * IconScale + dx];
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += Dac6To8(palette[index * 3 + c]);
                    }
                }
            }
            for (int c = 0; c < 3; ++c) {
                out[x * 4 + c] = Narrow<std::uint8_t>(sum[c] / (IconScale * IconScale));
            }
            out[x * 4 + 3] = 0xFF;
        }
    }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

// The initial window: `scale` times 320x240, or the largest whole multiple up to 4 that
// leaves a tenth of the desktop free.
int InitialScale(int requested) {
    if (requested > 0) {
        return requested;
    }
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        return 2;
    }
    int scale = DefaultMaxScale;
    while (scale > 1 && (LogicalWidth * scale * 10 > usable.w * 9 ||
                         LogicalHeight * scale * 10 > usable.h * 9)) {
        --scale;
    }
    return scale;
}

} // namespace

namespace {

std::unique_ptr<SdlHost> OpenSdlHost(const HostOptions& options, int& exitCode) {
    exitCode = 1;
    // SIGINT and SIGTERM are the run's (stop_signal.h), not a quit event of SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!options.verbose) {
        SDL_LogSetOutputFunction(DropSdlLog, nullptr);
    }
    int initResult = 0;
    {
        const QuietStderr quiet(!options.verbose);
        initResult = SDL_Init(SDL_INIT_VIDEO);
    }
    if (initResult != 0) {
        std::fprintf(stderr,
                     "vornixsys: no display for a window (%s); use --headless to run "
                     "without one\n",
                     SDL_GetError());
        return nullptr;
    }
    auto host = std::make_unique<SdlHost>();
    host->verbose = options.verbose;
    // With no display SDL falls back to a driver without a screen; that counts as none
    // unless it was asked for by name.
    const std::string driver =
        SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && (wanted == nullptr || driver != wanted)) {
        std::fprintf(stderr, "vornixsys: no display for a window; use --headless to run "
                             "without one\n");
        return nullptr;
    }
    if (driver == "x11") {
        // The host draws into the window's own surface. On X11 SDL would put a GL texture
        // behind it and send the whole window every frame; drawn directly, only the changed
        // rows go to the server. (Read when the surface is first made; the environment
        // variable SDL_FRAMEBUFFER_ACCELERATION still decides when set.)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    const int scale = InitialScale(options.scale);
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    {
        const QuietStderr quiet(!options.verbose);
        host->session.window =
            SDL_CreateWindow(BannerTitle().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             LogicalWidth * scale, LogicalHeight * scale, flags);
    }
    if (host->session.window == nullptr) {
        std::fprintf(stderr,
                     "vornixsys: cannot open a window (%s); use --headless to run "
                     "without one\n",
                     SDL_GetError());
        return nullptr;
    }
    SDL_SetWindowMinimumSize(host->session.window, LogicalWidth, LogicalHeight);
    SetIconFromIntro(host->session.window, options.dataDir);
    if (options.fullscreen) {
        SDL_ShowCursor(SDL_DISABLE);
    }
    SDL_StartTextInput();
    host->presenter.window = host->session.window;
    exitCode = 0;
    return host;
}

} // namespace

std::unique_ptr<HostSession> OpenWindowHost(const HostOptions& options, int& exitCode) {
    return OpenSdlHost(options, exitCode);
}

std::unique_ptr<HostSession> OpenWindowHostForTest(const HostOptions& options,
                                                   WindowTestHooks hooks, int& exitCode) {
    std::unique_ptr<SdlHost> host = OpenSdlHost(options, exitCode);
    if (host) {
        host->virtualClock = true;
        host->hooks = std::move(hooks);
    }
    return host;
}
