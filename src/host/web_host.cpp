// The browser host. The emulated clock follows the browser's clock: where the program waits,
// the host gives control back to the browser (emscripten_sleep, through Asyncify) until real
// time reaches the tick it waits for, and the browser's events (keys, the sound card's
// requests) are handled meanwhile. Each retrace reached in time is drawn into the page's
// canvas through the DAC (or the text screen with the 8x16 font), as the window host does.
//
// Keys: the page's key presses and releases go to the emulated keyboard (KeyDown and KeyUp),
// which repeats a held key itself; the browser's own repeat is ignored. The translation to BIOS
// words is web_keys.h's.
//
// Sound: with the music on and the page's audio context running, the chip goes on the bus
// and the sound output's requests clock the sound timeline through the resampler, as the
// window host's sound card does: an AudioWorklet's ring (web/audio-worklet.js) kept filled
// ahead from this thread, or where the browser has no worklet a ScriptProcessorNode.
// Otherwise there is no chip and the timeline follows the emulated clock.
#include "host/web_host.h"

#include "host/end_screen.h"
#include "host/headless_host.h"
#include "host/resampler.h"
#include "host/screen_image.h"
#include "host/touch_keys.h"
#include "host/web_keys.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/narrow.h"
#include "platform/opl2.h"
#include "platform/opl2_port.h"
#include "platform/text_codes.h"
#include "platform/timer.h"
#include "shell/issue_folder.h"
#include "shell/reader_view.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The page's side (src/host/web/index.html keeps the rest: the buttons, the file picker,
// the start and restart of a run).
// clang-format off
// Draws the rectangle (x, y, w, h) of the RGBA picture at `rgba` into the page's canvas. The
// canvas's context and one ImageData over the picture in the heap are kept between frames,
// made again only when the picture moves or changes size, the heap grows (which replaces its
// buffer) or the page puts in another canvas; the canvas is opaque, so the browser composes
// it without blending. A resized canvas is drawn whole.
EM_JS(void, WebPresentRect, (const void* rgba, int width, int height, int x, int y, int w, int h), {
    let view = Module.vornixScreenView;
    if (!view || view.rgba !== rgba || view.image.width !== width ||
        view.image.height !== height || view.image.data.buffer !== HEAPU8.buffer ||
        !view.context.canvas.isConnected) {
        const canvas = document.getElementById("screen");
        const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
        view = Module.vornixScreenView = {
            rgba: rgba,
            context: canvas.getContext("2d", {alpha: false}),
            image: new ImageData(pixels, width, height),
        };
        x = 0;
        y = 0;
        w = width;
        h = height;
    }
    const canvas = view.context.canvas;
    if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        x = 0;
        y = 0;
        w = width;
        h = height;
    }
    view.context.putImageData(view.image, 0, 0, x, y, w, h);
});
// The retrace last shown, and how many were, for the page and its measurements.
EM_JS(void, WebFrameShown, (double frame), {
    Module.vornixFramesShown = frame;
    Module.vornixRetracesShown = (Module.vornixRetracesShown || 0) + 1;
});
EM_JS(int, WebAudioRateHz, (), {
    const audio = Module.vornixAudio;
    return audio && audio.state === "running" ? audio.sampleRate : 0;
});
// The sound output: with the worklet's module loaded (index.html's startAudio) a ring on the
// audio thread (audio-worklet.js) that this thread keeps `targetFrames` ahead, topping it up
// whenever the worklet reports what it has played; else a ScriptProcessorNode whose requests
// are rendered as they come. `Module.vornixAudioTap`, if set, gets a copy of every block
// rendered (for recordings).
EM_JS(void, WebAudioStart, (void* host, int requestFrames, int targetFrames), {
    const audio = Module.vornixAudio;
    const render = (frames) => {
        const at = Module._vornix_web_audio(host, frames);
        Module.vornixAudioRequests = (Module.vornixAudioRequests || 0) + 1;
        return HEAPF32.subarray(at >> 2, (at >> 2) + frames);
    };
    const tap = (block) => {
        if (Module.vornixAudioTap) {
            Module.vornixAudioTap(block.slice());
        }
    };
    let node = null;
    if (Module.vornixAudioWorklet) {
        try {
            node = new AudioWorkletNode(audio, "vornix-ring", {
                numberOfInputs: 0,
                numberOfOutputs: 1,
                outputChannelCount: [1],
                processorOptions: {capacityFrames: 2 * targetFrames, reportFrames: requestFrames},
            });
        } catch (e) {
            console.warn("no audio worklet (" + e + "); the script processor plays");
            node = null;
        }
    }
    if (node) {
        const feed = {posted: 0, consumed: 0};
        const topUp = () => {
            const frames = targetFrames - (feed.posted - feed.consumed);
            if (frames <= 0) {
                return;
            }
            const block = new Float32Array(frames);
            for (let done = 0; done < frames;) {
                const n = Math.min(requestFrames, frames - done);
                block.set(render(n), done);
                done += n;
            }
            feed.posted += frames;
            tap(block);
            node.port.postMessage(block, [block.buffer]);
        };
        node.port.onmessage = (event) => {
            feed.consumed = event.data.consumed;
            Module.vornixAudioConsumed = event.data.consumed;
            Module.vornixAudioUnderruns = event.data.underrunFrames;
            Module.vornixAudioUnderrunEvents = event.data.underrunEvents;
            topUp();
        };
        Module.vornixAudioPath = "worklet";
        Module.vornixAudioConsumed = 0;
        Module.vornixAudioUnderruns = 0;
        Module.vornixAudioUnderrunEvents = 0;
        Module.vornixAudioQueuedMs = () => (feed.posted - feed.consumed) * 1000 / audio.sampleRate;
        topUp();
    } else {
        node = audio.createScriptProcessor(requestFrames, 0, 1);
        node.onaudioprocess = (event) => {
            const out = event.outputBuffer.getChannelData(0);
            out.set(render(out.length));
            tap(out);
        };
        Module.vornixAudioPath = "script-processor";
        Module.vornixAudioConsumed = null;
        Module.vornixAudioUnderruns = null;
        Module.vornixAudioUnderrunEvents = null;
        Module.vornixAudioQueuedMs = () => 2 * requestFrames * 1000 / audio.sampleRate;
    }
    node.connect(audio.destination);
    Module.vornixAudioNode = node;
});
// How long the sound rendered so far takes to be heard, in ms.
EM_JS(double, WebAudioQueuedMs, (), {
    const audio = Module.vornixAudio;
    const queued = Module.vornixAudioQueuedMs ? Module.vornixAudioQueuedMs() : 0;
    return queued + (audio && audio.baseLatency ? audio.baseLatency * 1000 : 0);
});
EM_JS(void, WebAudioStop, (), {
    const node = Module.vornixAudioNode;
    if (node) {
        if (node.port) {
            node.port.onmessage = null;
            node.port.postMessage({stop: true});
            node.port.close();
        } else {
            node.onaudioprocess = null;
        }
        node.disconnect();
        Module.vornixAudioNode = null;
        Module.vornixAudioQueuedMs = null;
    }
});
EM_JS(int, WebStopRequested, (), { return Module.vornixStopRequested ? 1 : 0; });
EM_JS(void, WebRunEnded, (int exitCode), {
    if (Module.vornixRunEnded) {
        Module.vornixRunEnded(exitCode);
    }
});
EM_JS(void, WebToggleFullscreen, (), {
    if (Module.vornixToggleFullscreen) {
        Module.vornixToggleFullscreen();
    }
});
EM_JS(void, WebPublishResult, (const char* json), {
    const text = UTF8ToString(json);
    window.vornixResult = JSON.parse(text);
    document.getElementById("vornix-result").textContent = text;
});
// The time of day as DOS reads it (function 2Ch): hours, minutes, seconds and hundredths,
// one byte each from the top.
EM_JS(double, WebTimeOfDay, (), {
    const d = new Date();
    return ((d.getHours() * 256 + d.getMinutes()) * 256 + d.getSeconds()) * 256 +
           Math.floor(d.getMilliseconds() / 10);
});
// What the reader shows, for the page's touch gestures and its Back button.
EM_JS(void, WebViewChanged, (int place, int cursor), {
    Module.vornixView = {place: ["start", "menu-open", "menu", "article"][place], cursor: cursor};
    if (Module.vornixViewChanged) {
        Module.vornixViewChanged(Module.vornixView);
    }
});
// The run's input, where the page's gestures go (null: no run takes them).
EM_JS(void, WebAttachInput, (void* input), { Module.vornixInput = input; });
// The interactive deterministic mode: the page's keys and gestures in place of a key script.
EM_JS(int, WebInteractive, (), { return Module.vornixInteractive ? 1 : 0; });
// The deterministic run waits for the page's input for the `count`-th time.
EM_JS(void, WebInputWanted, (double count), { Module.vornixInputWaits = count; });
// clang-format on

namespace {

// A whole RGBA picture into the page's canvas.
void WebPresent(const std::uint8_t* rgba, int width, int height) {
    WebPresentRect(rgba, width, height, 0, 0, width, height);
}

// A retrace whose frame is shown later than this after it began is skipped; the emulated
// time still passes.
constexpr Ticks LateLimitTicks = 2 * TicksPerFrame;
// While the emulation runs behind real time it still gives the browser control this often.
constexpr double YieldIntervalMs = 50;
// The deterministic mode gives the browser control this often, so the page stays alive.
constexpr double DeterministicYieldMs = 200;
// How often the interactive deterministic mode looks for the page's input while it waits.
constexpr unsigned InputPollMs = 10;
// Frames of each sound request (Web Audio's choice of 256 ... 16384): 2048 at 48 kHz are
// 43 ms. The worklet reports each time it has played as many, and the ring is topped up then.
constexpr int AudioRequestFrames = 2048;
// What the page keeps of the program's terminal output: more than a screen of it.
constexpr std::size_t TerminalKeptBytes = 8192;
// How far the worklet's ring is kept filled ahead of what is heard: enough to play on through
// a 150 ms stall of the page's main thread, after a report's 43 ms and the thread's own
// pacing. The music is heard that much after the screen it was written with (the window
// host's device buffer is 171 ms).
constexpr int AudioRingMs = 250;
// The most the host waits at the end for the chip to play out its last writes (the ring, then
// the writes still on the bus).
constexpr int FinishSoundMs = AudioRingMs + 250;

// A key event waiting for the program: it reaches the emulated keyboard where the program
// waits, as the window host's events do.
struct KeyEvent {
    enum class Kind { Down, Up, Break, Release };
    Kind kind = Kind::Down;
    KeyWord word = 0;
    std::string code;
};

// The page's input to a run: key events from the document and gestures from the page, each
// through the one key translation, and the reader view the gestures are read against.
struct WebInput {
    ReaderView view;
    const Pc* viewPc = nullptr; // the run whose screen the view follows
    std::uint32_t publishedChanges = ~0u;
    ReaderPlace publishedPlace = ReaderPlace::Start;

    virtual ~WebInput() = default;
    // A key event for the run.
    virtual void Take(KeyEvent event) = 0;

    void ListenToKeys() {
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, true, KeyDownEvent);
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, true, KeyUpEvent);
        emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, BlurEvent);
    }

    void StopListening() {
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, true, nullptr);
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, true, nullptr);
        emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
        WebAttachInput(nullptr);
    }

    void Attach(const Pc& pc) {
        viewPc = &pc;
        WebAttachInput(this);
        PublishView();
    }

    // Tells the page when the place or the highlight changed.
    void PublishView() {
        if (viewPc == nullptr) {
            return;
        }
        const ReaderPlace place = CurrentPlace(view, *viewPc);
        if (view.changes != publishedChanges || place != publishedPlace) {
            publishedChanges = view.changes;
            publishedPlace = place;
            WebViewChanged(static_cast<int>(place), view.menuCursor);
        }
    }

    void NoteWrite(const Pc& pc, std::string_view bytes) {
        NoteConsoleWrite(view, pc, bytes);
        PublishView();
    }

    // A gesture: the keys it stands for, each pressed and released.
    void TakeGesture(const Gesture& gesture) {
        if (viewPc == nullptr) {
            return;
        }
        for (const PageKey& k : GestureKeys(CurrentPlace(view, *viewPc), view, gesture)) {
            const WebKey key = TranslateWebKey({k.code, k.key});
            if (key.kind == WebKey::Kind::Word) {
                Take({KeyEvent::Kind::Down, key.word, std::string(k.code)});
                Take({KeyEvent::Kind::Up, 0, std::string(k.code)});
            }
        }
    }

    static EM_BOOL KeyDownEvent(int, const EmscriptenKeyboardEvent* e, void* data) {
        auto* input = static_cast<WebInput*>(data);
        const std::string_view code = e->code;
        if (code == "F11") {
            WebToggleFullscreen();
            return EM_TRUE;
        }
        const WebKey key =
            TranslateWebKey({e->code, e->key, e->ctrlKey != 0, e->altKey != 0, e->shiftKey != 0});
        if (e->repeat) {
            // The emulated keyboard repeats by itself; the browser's repeat does nothing.
            return key.kind != WebKey::Kind::None ? EM_TRUE : EM_FALSE;
        }
        switch (key.kind) {
        case WebKey::Kind::Word:
            input->Take({KeyEvent::Kind::Down, key.word, std::string(code)});
            return EM_TRUE;
        case WebKey::Kind::Break:
            input->Take({KeyEvent::Kind::Break, 0, {}});
            return EM_TRUE;
        case WebKey::Kind::None:
            break;
        }
        return EM_FALSE;
    }

    static EM_BOOL KeyUpEvent(int, const EmscriptenKeyboardEvent* e, void* data) {
        static_cast<WebInput*>(data)->Take({KeyEvent::Kind::Up, 0, e->code});
        return EM_FALSE;
    }

    static EM_BOOL BlurEvent(int, const EmscriptenFocusEvent*, void* data) {
        static_cast<WebInput*>(data)->Take({KeyEvent::Kind::Release, 0, {}});
        return EM_FALSE;
    }
};

struct WebHost : HostSession, WebInput {
    double startMs = emscripten_get_now();
    double lastYieldMs = startMs;
    std::uint64_t shownFrame = 0; // the last retrace whose screen was drawn
    ScreenPicture picture;        // what the canvas shows
    std::deque<KeyEvent> events;
    // The physical key whose word the emulated keyboard repeats.
    std::optional<std::string> heldCode;
    bool stopping = false;
    std::string terminal; // the end of what the program printed, for the screen after its end

    // The sound request's stream; the sound timeline follows the emulated clock without it.
    bool soundFromDevice = false;
    int audioRateHz = 0;
    Resampler resampler;
    std::vector<std::int16_t> chipSamples;
    std::vector<float> mono;
    Pc* soundPc = nullptr; // the PC whose sound timeline the requests clock

    WebHost() { ListenToKeys(); }

    ~WebHost() override {
        StopListening();
        WebAudioStop();
    }

    void Take(KeyEvent event) override { events.push_back(std::move(event)); }

    void ConsoleWritten(Pc& pc, std::string_view bytes) override { NoteWrite(pc, bytes); }

    Ticks Now(const Pc&) override {
        const double ms = emscripten_get_now() - startMs;
        return ms <= 0 ? 0 : static_cast<Ticks>(ms * static_cast<double>(TicksPerMs));
    }

    // Gives the browser control for `ms` (its events and sound requests run meanwhile).
    void Yield(Pc& pc, int ms) {
        emscripten_sleep(Narrow<unsigned>(ms));
        lastYieldMs = emscripten_get_now();
        HandleEvents(pc);
    }

    void WaitUntil(Pc& pc, Ticks until) override {
        // The wait sleeps whole milliseconds and ends less than one early: the clock is then
        // ahead of real time by under a millisecond, which the next wait takes back. Rounded up
        // instead, the 64 microseconds of the retrace pulse a program waits out each frame could
        // cost a timer and a wake-up of their own; so a retrace costs one.
        Ticks now = Now(pc);
        while (now < until && until - now >= TicksPerMs) {
            Yield(pc, Narrow<int>((until - now) / TicksPerMs));
            now = Now(pc);
        }
        if (emscripten_get_now() - lastYieldMs >= YieldIntervalMs) {
            Yield(pc, 0);
        }
        HandleEvents(pc);
        if (!soundFromDevice) {
            // No sound: the timer interrupt still runs at its rate, on emulated time.
            CatchUpSound(pc, until);
        }
    }

    void OnRetrace(Pc& pc, std::uint64_t frame) override {
        const Ticks begins = frame * TicksPerFrame;
        if (frame > shownFrame && Now(pc) <= begins + LateLimitTicks) {
            Present(pc, CursorLitAt(frame));
            shownFrame = frame;
            WebFrameShown(static_cast<double>(frame));
        }
    }

    void KeyWanted(Pc& pc) override { HandleEvents(pc); }

    void TerminalOutput(Pc&, std::string_view utf8) override {
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
        terminal.append(utf8);
        if (terminal.size() > TerminalKeptBytes) {
            terminal.erase(0, terminal.size() - TerminalKeptBytes);
        }
    }

    std::uint64_t TimeOfDaySeed() override { return static_cast<std::uint64_t>(WebTimeOfDay()); }

    // With the page's audio running the chip is on the bus and its requests clock the sound
    // timeline.
    bool SoundAvailable(Pc& run) override {
        const int rateHz = WebAudioRateHz();
        if (rateHz <= 0) {
            return false;
        }
        soundPc = &run;
        audioRateHz = rateHz;
        InitResampler(resampler, Opl2MasterClockHz, Opl2ClocksPerSample,
                      Narrow<std::uint32_t>(rateHz));
        // The most input a request can need: whatever is due before its first frame, one
        // more for the fraction carried, and the request's share.
        const auto frames = Narrow<std::uint64_t>(AudioRequestFrames);
        mono.assign(Narrow<std::size_t>(frames), 0.0f);
        chipSamples.assign(
            Narrow<std::size_t>((frames * resampler.step + resampler.step) / resampler.den) + 3, 0);
        soundFromDevice = true;
        return true;
    }

    // Renders `frames` (at most AudioRequestFrames) of the page's sound.
    float* RenderAudio(int frames) {
        const std::size_t n = std::min(Narrow<std::size_t>(frames), mono.size());
        RenderSound(*soundPc, chipSamples.data(), ResamplerInputFor(resampler, n));
        Resample(resampler, chipSamples.data(), mono.data(), n);
        return mono.data();
    }

    int Start(HostRun& run) override {
        Attach(*run.pc);
        Present(*run.pc, true);
        startMs = emscripten_get_now();
        lastYieldMs = startMs;
        if (soundFromDevice) {
            WebAudioStart(this, AudioRequestFrames, AudioRingFrames());
        }
        return 0;
    }

    int AudioRingFrames() const {
        return Narrow<int>((static_cast<std::int64_t>(audioRateHz) * AudioRingMs + 999) / 1000);
    }

    void Finish(HostRun& run) override {
        if (run.chip && soundFromDevice) {
            // The chip's last writes (the music stop's chip reset) play out first: what is
            // rendered is heard after the ring's fill, and the last write lies that far before
            // or after the end of what is rendered on the sound timeline.
            const double lastWriteSample =
                static_cast<double>(run.chip->busClock) / static_cast<double>(Opl2ClocksPerSample);
            const double aheadMs = (lastWriteSample - static_cast<double>(run.pc->soundSamples)) *
                                   1000 / Opl2SampleRateHz;
            const double waitMs = std::min(WebAudioQueuedMs() + aheadMs, double{FinishSoundMs});
            if (waitMs > 0) {
                emscripten_sleep(static_cast<unsigned>(std::ceil(waitMs)));
            }
        }
        WebAudioStop();
        soundFromDevice = false;
        WebAttachInput(nullptr);
        std::fflush(stdout);
        // The final screen stays on the page, as a DOS prompt would show it. An end reported
        // on the graphics screen (whose palette may still be black) shows what was printed.
        if (run.exitCode != 0 && ShowsGraphics(run.pc->vga)) {
            auto screen = std::make_unique<Pc>();
            MakeEndScreen(terminal, *screen);
            Present(*screen, true);
        } else {
            Present(*run.pc, true);
        }
    }

    // Only the pixels that changed since the last frame are drawn: a screen that looks as the
    // one shown is not drawn at all, the canvas keeps it and the browser composes nothing new;
    // the menu's pulsing colour redraws the pixels that use it.
    void Present(const Pc& shown, bool cursorLit) {
        const PixelRect changed = UpdateScreenPicture(picture, shown, cursorLit);
        if (changed.width > 0) {
            WebPresentRect(picture.pixels.data(), picture.width, picture.height, changed.x,
                           changed.y, changed.width, changed.height);
        }
    }

    void HandleEvents(Pc& pc) {
        PublishView();
        if (WebStopRequested() != 0 && !stopping) {
            // The page opens another issue or starts again: this run ends at once.
            stopping = true;
            EndProgram(pc, 255);
        }
        while (!events.empty()) {
            const KeyEvent event = std::move(events.front());
            events.pop_front();
            switch (event.kind) {
            case KeyEvent::Kind::Down:
                KeyDown(pc, event.word);
                heldCode = event.code;
                break;
            case KeyEvent::Kind::Up:
                if (heldCode == event.code) {
                    ReleaseHeldKey(pc);
                }
                break;
            case KeyEvent::Kind::Break:
                heldCode.reset();
                KeyboardBreak(pc);
                break;
            case KeyEvent::Kind::Release:
                ReleaseHeldKey(pc);
                break;
            }
        }
    }

    void ReleaseHeldKey(Pc& pc) {
        if (heldCode) {
            KeyUp(pc);
            heldCode.reset();
        }
    }
};

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t b0 = bytes[i];
        const std::uint32_t b1 = i + 1 < size ? bytes[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < size ? bytes[i + 2] : 0;
        const std::uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        out += Base64Digits[(group >> 18) & 63];
        out += Base64Digits[(group >> 12) & 63];
        out += i + 1 < size ? Base64Digits[(group >> 6) & 63] : '=';
        out += i + 2 < size ? Base64Digits[group & 63] : '=';
    }
    return out;
}

// A JSON string: quotes, backslashes and control characters escaped, UTF-8 as it is.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The screen as shown, as the page's result gives it: the graphics screen's frame buffer and
// 6-bit DAC, or the text screen as the headless host's text shot has it.
std::string ShotJson(const Pc& pc) {
    if (ShowsGraphics(pc.vga)) {
        return "{\"mode\":\"graphics\",\"indices\":\"" +
               Base64(pc.vga.frameBuffer.data(), GraphicsPixels) + "\",\"dac\":\"" +
               Base64(pc.vga.dac.data(), pc.vga.dac.size()) + "\"}";
    }
    return "{\"mode\":\"text\",\"text\":" + JsonString(TextScreenDump(pc.vga)) + "}";
}

// The page's deterministic mode: the headless host, its shots kept for the page. Interactive,
// the page's keys and gestures take the key script's place: where the script would offer its
// next key and has none, the run takes a shot ("idle1", "idle2", ...) and waits, on a clock
// that stands still, until the page's input gives keys; they are then offered one at a time as
// the script's would be. So a reading by touch and the same reading as a key script give the
// same screens at the same retraces.
struct WebHeadlessHost : HeadlessHost, WebInput {
    std::vector<std::pair<std::string, std::string>> taken; // name, ShotJson
    double lastYieldMs = emscripten_get_now();
    ScreenImage image;
    bool interactive = WebInteractive() != 0;
    std::deque<ScriptItem> input; // the page's keys not yet in the script
    int inputWaits = 0;

    ~WebHeadlessHost() override { StopListening(); }

    void Take(KeyEvent event) override {
        if (event.kind == KeyEvent::Kind::Down) {
            input.push_back({ScriptItem::Kind::Key, event.word, 0, {}});
        } else if (event.kind == KeyEvent::Kind::Break) {
            input.push_back({ScriptItem::Kind::Break, 0, 0, {}});
        }
    }

    void ConsoleWritten(Pc& pc, std::string_view bytes) override { NoteWrite(pc, bytes); }

    int Start(HostRun& run) override {
        if (interactive) {
            ListenToKeys();
            Attach(*run.pc);
        }
        return HeadlessHost::Start(run);
    }

    void KeyWanted(Pc& pc) override {
        if (interactive && script.empty() && FrameAt(pc.clock) >= keysNotBeforeFrame) {
            TakeShot(pc, "idle" + std::to_string(++inputWaits));
            PublishView();
            WebInputWanted(inputWaits);
            while (input.empty()) {
                emscripten_sleep(InputPollMs);
                if (WebStopRequested() != 0) {
                    EndProgram(pc, 255);
                }
            }
            script.insert(script.end(), input.begin(), input.end());
            input.clear();
            lastYieldMs = emscripten_get_now();
        }
        HeadlessHost::KeyWanted(pc);
    }

    void TakeShot(const Pc& pc, const std::string& path) override {
        taken.emplace_back(path, ShotJson(pc));
    }

    void OnRetrace(Pc& pc, std::uint64_t frame) override {
        HeadlessHost::OnRetrace(pc, frame);
        // The virtual clock does not wait; the page still gets control now and then. Nothing
        // of the run happens meanwhile (this mode takes no events).
        if (emscripten_get_now() - lastYieldMs >= DeterministicYieldMs) {
            emscripten_sleep(0);
            lastYieldMs = emscripten_get_now();
        }
    }

    void Finish(HostRun& run) override {
        HeadlessHost::Finish(run);
        StopListening();
        std::string json = "{\"exitCode\":" + std::to_string(run.exitCode) + ",\"shots\":{";
        for (std::size_t i = 0; i < taken.size(); ++i) {
            json += (i > 0 ? "," : "") + JsonString(taken[i].first) + ":" + taken[i].second;
        }
        json += "},\"oplLog\":";
        std::string log;
        if (!oplLogPath.empty()) {
            std::ifstream in(oplLogPath, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            log = text.str();
        }
        json += JsonString(log) + "}";
        WebPublishResult(json.c_str());
        RenderScreen(*run.pc, true, image);
        WebPresent(image.rgba.data(), image.width, image.height);
    }
};

} // namespace

// The page's sound request: `frames` samples rendered for the host at `host`.
extern "C" EMSCRIPTEN_KEEPALIVE float* vornix_web_audio(void* host, int frames) {
    return static_cast<WebHost*>(host)->RenderAudio(frames);
}

// The key translation for the page's tests: the BIOS word a key event gives, -1 for a break,
// -2 for nothing.
extern "C" EMSCRIPTEN_KEEPALIVE int vornix_web_key_word(const char* code, const char* key, int ctrl,
                                                        int alt, int shift) {
    const WebKey k = TranslateWebKey({code, key, ctrl != 0, alt != 0, shift != 0});
    return k.kind == WebKey::Kind::Word ? k.word : k.kind == WebKey::Kind::Break ? -1 : -2;
}

// A gesture of the page's (GestureKind; where it began in pixels of the 320x200 screen) for the
// run's input at `input`.
extern "C" EMSCRIPTEN_KEEPALIVE void vornix_web_gesture(void* input, int kind, int x, int y) {
    if (input != nullptr && kind >= 0 && kind <= static_cast<int>(GestureKind::Back)) {
        static_cast<WebInput*>(input)->TakeGesture({static_cast<GestureKind>(kind), x, y});
    }
}

void TellPageOfEnd(int exitCode) {
    WebRunEnded(exitCode);
}

// The most of an issue's file the reader can use (0: not one of its files), for the page's
// reading of picked files and zips.
extern "C" EMSCRIPTEN_KEEPALIVE double vornix_issue_file_bound(const char* name) {
    return static_cast<double>(IssueFileByteLimit(name));
}

std::unique_ptr<HostSession> OpenWebHost(const HostOptions&, int&) {
    return std::make_unique<WebHost>();
}

std::unique_ptr<HostSession> OpenWebHeadlessHost(const HostOptions& options, int& exitCode) {
    auto host = std::make_unique<WebHeadlessHost>();
    if (!ConfigureHeadlessHost(*host, options, exitCode)) {
        return nullptr;
    }
    return host;
}
