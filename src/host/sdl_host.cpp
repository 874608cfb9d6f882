// The window host. The emulated clock follows the wall clock: the host sleeps (waiting on the
// event queue) until real time reaches the tick the program waits for, and shows the screen
// at each retrace it reaches in time. Frames are drawn by the host itself into the window's
// surface: the 320x200 or 640x400 screen is scaled to the largest 4:3 rectangle of the
// window, and only the window pixels whose source pixels changed since the last frame are
// redrawn and sent, so a program that pulses one colour costs next to nothing.
//
// Keys: the host keyboard's presses and releases go to the emulated keyboard (KeyDown and
// KeyUp), which repeats a held key itself; the host's own key repeat is ignored. Typed
// characters come from SDL's text input, so Shift and the keyboard layout apply, and are
// paired with the physical key that produced them.
//
// Sound: with the music on, the chip goes on the bus when an audio device opens, and the
// device's requests clock the sound timeline (see sdl_audio.h). Without a device, or with the
// music off, there is no chip and the timeline follows the emulated clock, so the timer
// interrupt still runs at its rate.
#include "host/sdl_host.h"

#include "host/png_image.h"
#include "host/screen_image.h"
#include "host/sdl_audio.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/opl2_port.h"
#include "platform/pc.h"
#include "platform/text_codes.h"
#include "platform/timer.h"
#include "shell/shell.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// The screen is shown at 4:3 whatever its pixel count: 320x200 and 640x400 alike fill a
// 320x240 logical area (pixels 1.2 times as tall as wide, as on a VGA monitor).
constexpr int LogicalWidth = 320;
constexpr int LogicalHeight = 240;
// A retrace whose frame is shown later than this after it began is skipped; the emulated
// time still passes.
constexpr Ticks LateLimitTicks = 2 * TicksPerFrame;
// While the emulation runs behind real time the host still looks at its events this often.
constexpr Ticks PumpIntervalTicks = TicksPerMs;
constexpr int DefaultMaxScale = 4;

// ---------------------------------------------------------------------------------------
// Keyboard translation: SDL's physical keys to the keyboard BIOS's words (character in the
// low byte, scan code of the PC keyboard, set 1, in the high byte).

struct ScanPair {
    SDL_Scancode sdl;
    std::uint8_t pc;
};

// Keys that type a character: the character comes from the text input event that follows.
constexpr ScanPair CharacterKeys[] = {
    {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},           {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},           {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},           {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},           {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},       {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_Q, 0x10},           {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},           {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},           {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},           {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},           {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_A, 0x1E},           {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},           {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},           {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},  {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_BACKSLASH, 0x2B},   {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},           {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},           {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},      {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_KP_MINUS, 0x4A},    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_DIVIDE, 0x35},   {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
};

// The keypad's digit keys: characters with Num Lock on, the cursor keys without.
struct KeypadKey {
    SDL_Scancode sdl;
    std::uint8_t pc;
    bool movesCursor; // without Num Lock it is the cursor key of the same scan code
};
constexpr KeypadKey KeypadKeys[] = {
    {SDL_SCANCODE_KP_7, 0x47, true},      {SDL_SCANCODE_KP_8, 0x48, true},
    {SDL_SCANCODE_KP_9, 0x49, true},      {SDL_SCANCODE_KP_4, 0x4B, true},
    {SDL_SCANCODE_KP_5, 0x4C, false},     {SDL_SCANCODE_KP_6, 0x4D, true},
    {SDL_SCANCODE_KP_1, 0x4F, true},      {SDL_SCANCODE_KP_2, 0x50, true},
    {SDL_SCANCODE_KP_3, 0x51, true},      {SDL_SCANCODE_KP_0, 0x52, true},
    {SDL_SCANCODE_KP_PERIOD, 0x53, true},
};

// Keys without a character: character 0 and the scan code; with Ctrl some have their own
// scan code (0: the same as without).
struct ExtendedKey {
    SDL_Scancode sdl;
    std::uint8_t plain;
    std::uint8_t withCtrl;
};
constexpr ExtendedKey ExtendedKeys[] = {
    {SDL_SCANCODE_UP, ScanUp, 0},
    {SDL_SCANCODE_DOWN, ScanDown, 0},
    {SDL_SCANCODE_LEFT, ScanLeft, 0x73},
    {SDL_SCANCODE_RIGHT, ScanRight, 0x74},
    {SDL_SCANCODE_HOME, ScanHome, 0x77},
    {SDL_SCANCODE_END, ScanEnd, 0x75},
    {SDL_SCANCODE_PAGEUP, ScanPageUp, 0x84},
    {SDL_SCANCODE_PAGEDOWN, ScanPageDown, 0x76},
    {SDL_SCANCODE_INSERT, 0x52, 0},
    {SDL_SCANCODE_DELETE, 0x53, 0},
};

// F1-F10: 3Bh-44h, with Shift 54h-5Dh, with Ctrl 5Eh-67h, with Alt 68h-71h.
constexpr std::uint8_t FunctionKeyScan = 0x3B;
constexpr std::uint8_t ShiftFunctionKeyScan = 0x54;
constexpr std::uint8_t CtrlFunctionKeyScan = 0x5E;
constexpr std::uint8_t AltFunctionKeyScan = 0x68;
// Alt with the digit keys 1 ... 0: 78h-81h.
constexpr std::uint8_t AltDigitScan = 0x78;

constexpr KeyWord EnterKey = MakeKeyWord(13, 0x1C);
constexpr KeyWord CtrlEnterKey = MakeKeyWord(10, 0x1C);
constexpr KeyWord EscKey = MakeKeyWord(27, 0x01);
constexpr KeyWord TabKey = MakeKeyWord(9, 0x0F);
constexpr KeyWord ShiftTabKey = MakeKeyWord(0, 0x0F);
constexpr KeyWord BackspaceKey = MakeKeyWord(8, 0x0E);
constexpr KeyWord CtrlBackspaceKey = MakeKeyWord(127, 0x0E);

std::uint8_t CharacterKeyScan(SDL_Scancode sdl) {
    for (const ScanPair& key : CharacterKeys) {
        if (key.sdl == sdl) {
            return key.pc;
        }
    }
    return 0;
}

// What a key press means for the emulated keyboard.
struct KeyMeaning {
    enum class Kind { None, Word, Text };
    Kind kind = Kind::None;
    KeyWord word = 0;      // Kind::Word: the word for the BIOS buffer
    std::uint8_t scan = 0; // Kind::Text: the scan code to pair with the typed character
};

KeyMeaning TranslateKey(const SDL_Keysym& key) {
    const Uint16 mod = key.mod;
    const bool shift = (mod & KMOD_SHIFT) != 0;
    // AltGr (right Alt on most layouts) types characters; it is no Alt or Ctrl combination.
    const bool altGr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0 && !altGr;
    const bool alt = (mod & KMOD_LALT) != 0 && !ctrl;
    const auto word = [](KeyWord w) { return KeyMeaning{KeyMeaning::Kind::Word, w, 0}; };
    const auto extended = [](std::uint8_t scan) {
        return KeyMeaning{KeyMeaning::Kind::Word, MakeKeyWord(0, scan), 0};
    };

    switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return word(ctrl ? CtrlEnterKey : EnterKey);
    case SDL_SCANCODE_ESCAPE:
        return word(EscKey);
    case SDL_SCANCODE_TAB:
        return word(shift ? ShiftTabKey : TabKey);
    case SDL_SCANCODE_BACKSPACE:
        return word(ctrl ? CtrlBackspaceKey : BackspaceKey);
    default:
        break;
    }
    if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F10) {
        const auto n = static_cast<std::uint8_t>(key.scancode - SDL_SCANCODE_F1);
        const std::uint8_t base = alt     ? AltFunctionKeyScan
                                  : ctrl  ? CtrlFunctionKeyScan
                                  : shift ? ShiftFunctionKeyScan
                                          : FunctionKeyScan;
        return extended(static_cast<std::uint8_t>(base + n));
    }
    for (const ExtendedKey& ext : ExtendedKeys) {
        if (ext.sdl == key.scancode) {
            return extended(ctrl && ext.withCtrl != 0 ? ext.withCtrl : ext.plain);
        }
    }
    for (const KeypadKey& pad : KeypadKeys) {
        if (pad.sdl == key.scancode) {
            if ((mod & KMOD_NUM) != 0) {
                return KeyMeaning{KeyMeaning::Kind::Text, 0, pad.pc};
            }
            return pad.movesCursor ? extended(pad.pc) : KeyMeaning{};
        }
    }
    const std::uint8_t scan = CharacterKeyScan(key.scancode);
    if (scan == 0) {
        return KeyMeaning{}; // modifiers and keys the PC keyboard does not have
    }
    if (ctrl) {
        // Ctrl with a letter of the layout: the control codes 1-26.
        if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
            return word(MakeKeyWord(static_cast<std::uint8_t>(key.sym - SDLK_a + 1), scan));
        }
        return KeyMeaning{};
    }
    if (alt) {
        if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
            return extended(scan);
        }
        if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_0) {
            return extended(
                static_cast<std::uint8_t>(AltDigitScan + (key.scancode - SDL_SCANCODE_1)));
        }
        return KeyMeaning{};
    }
    return KeyMeaning{KeyMeaning::Kind::Text, 0, scan};
}

// Decodes UTF-8 text from SDL into characters; malformed bytes are skipped.
std::vector<char32_t> DecodeUtf8(const char* text) {
    std::vector<char32_t> out;
    const std::string_view bytes(text);
    for (std::size_t pos = 0; pos < bytes.size();) {
        char32_t c = 0;
        if (DecodeUtf8Character(bytes, pos, c)) {
            out.push_back(c);
        } else {
            ++pos;
        }
    }
    return out;
}

// The changed pixels of one source row, [x0, x1]; x0 > x1 when none changed.
struct RowChange {
    int x0 = 1;
    int x1 = 0;
    bool Any() const { return x0 <= x1; }
};

// Draws the emulated screen into the window's surface.
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr; // the window's, as last seen
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    // Drawn into instead of the window's surface when that is not 32 bits with 8-bit
    // components; blitted across.
    SDL_Surface* staging = nullptr;
    bool fullRedraw = true;
    bool failureReported = false;

    // The source picture as last drawn, in the drawing surface's pixel format.
    int sourceWidth = 0;
    int sourceHeight = 0;
    Uint32 packedFormat = SDL_PIXELFORMAT_UNKNOWN;
    std::vector<std::uint32_t> shown;
    std::vector<std::uint32_t> next;
    std::vector<std::uint8_t> textPixels;
    // The text screen as last drawn, to skip drawing it again when nothing changed.
    std::array<std::uint16_t, TextColumns * TextRows> shownText{};
    int shownCursor = -1;

    SDL_Rect dest{};
    ScaleMap columns;
    ScaleMap rows;
    // Each source row scaled to the window's width; kept, so that a window row that mixes
    // two source rows can be drawn when only one of them changed.
    std::vector<std::uint32_t> scaledRows;
    std::vector<RowChange> changes;
    std::vector<SDL_Rect> rects;

    ~Presenter() {
        if (staging != nullptr) {
            SDL_FreeSurface(staging);
        }
    }

    SDL_Surface* Target() const { return staging != nullptr ? staging : surface; }

    // Looks at the window's surface; a new one (after a resize) needs a full redraw.
    bool AcquireSurface() {
        SDL_Surface* s = SDL_GetWindowSurface(window);
        if (s == nullptr) {
            if (!failureReported) {
                std::fprintf(stderr, "vornixsys: cannot draw into the window: %s\n",
                             SDL_GetError());
                failureReported = true;
            }
            surface = nullptr;
            return false;
        }
        if (s != surface || s->w != surfaceWidth || s->h != surfaceHeight) {
            surface = s;
            surfaceWidth = s->w;
            surfaceHeight = s->h;
            if (staging != nullptr) {
                SDL_FreeSurface(staging);
                staging = nullptr;
            }
            const SDL_PixelFormat* f = s->format;
            const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 &&
                                f->Bloss == 0 && f->Rshift % 8 == 0 && f->Gshift % 8 == 0 &&
                                f->Bshift % 8 == 0;
            if (!direct) {
                staging =
                    SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, SDL_PIXELFORMAT_XRGB8888);
                if (staging == nullptr) {
                    surface = nullptr;
                    return false;
                }
            }
            // In another pixel format the source is packed again at the next frame.
            if (Target()->format->format != packedFormat) {
                packedFormat = Target()->format->format;
                shown.clear();
            }
            shownCursor = -1;
            fullRedraw = true;
        }
        return true;
    }

    std::array<std::uint32_t, 256> PackPalette(const Palette8& palette) const {
        std::array<std::uint32_t, 256> packed{};
        for (std::size_t i = 0; i < packed.size(); ++i) {
            packed[i] = SDL_MapRGB(Target()->format, palette[i * 3], palette[i * 3 + 1],
                                   palette[i * 3 + 2]);
        }
        return packed;
    }

    void Layout() {
        int w = surfaceWidth;
        int h = surfaceWidth * LogicalHeight / LogicalWidth;
        if (h > surfaceHeight) {
            h = surfaceHeight;
            w = surfaceHeight * LogicalWidth / LogicalHeight;
        }
        dest = SDL_Rect{(surfaceWidth - w) / 2, (surfaceHeight - h) / 2, std::max(w, 1),
                        std::max(h, 1)};
        columns = MakeScaleMap(sourceWidth, dest.w);
        rows = MakeScaleMap(sourceHeight, dest.h);
        scaledRows.assign(static_cast<std::size_t>(sourceHeight) * dest.w, 0);
    }

    // Draws the screen as the Pc shows it now.
    void Show(const Pc& pc, bool cursorLit) {
        if (!AcquireSurface()) {
            return;
        }
        const bool graphics = ShowsGraphics(pc.vga);
        const int width = graphics ? GraphicsWidth : TextImageWidth;
        const int height = graphics ? GraphicsHeight : TextImageHeight;
        const bool sameSize = width == sourceWidth && height == sourceHeight && !shown.empty();
        if (!graphics) {
            // The text screen changes rarely: draw it only when its cells or cursor did.
            const int cursor = cursorLit ? pc.console.row * 256 + pc.console.column : 0;
            if (sameSize && !fullRedraw && cursor == shownCursor &&
                pc.vga.textMemory == shownText) {
                return;
            }
            shownText = pc.vga.textMemory;
            shownCursor = cursor;
        } else {
            shownCursor = -1;
        }
        const std::size_t count = static_cast<std::size_t>(width) * height;
        next.resize(count);
        if (graphics) {
            const auto palette = PackPalette(DacPalette8(pc.vga));
            for (std::size_t i = 0; i < count; ++i) {
                next[i] = palette[pc.vga.frameBuffer[i]];
            }
        } else {
            textPixels.resize(count);
            RenderTextIndexed(pc.vga, pc.console, cursorLit, textPixels.data());
            const auto palette = PackPalette(TextPalette8());
            for (std::size_t i = 0; i < count; ++i) {
                next[i] = palette[textPixels[i]];
            }
        }
        if (!sameSize) {
            sourceWidth = width;
            sourceHeight = height;
            fullRedraw = true;
        }
        changes.assign(static_cast<std::size_t>(height), RowChange{});
        bool anyChange = false;
        if (!fullRedraw) {
            for (int y = 0; y < height; ++y) {
                const std::uint32_t* now = &next[static_cast<std::size_t>(y) * width];
                const std::uint32_t* before = &shown[static_cast<std::size_t>(y) * width];
                if (std::memcmp(now, before, static_cast<std::size_t>(width) * 4) == 0) {
                    continue;
                }
                RowChange& change = changes[static_cast<std::size_t>(y)];
                change.x0 = 0;
                while (now[change.x0] == before[change.x0]) {
                    ++change.x0;
                }
                change.x1 = width - 1;
                while (now[change.x1] == before[change.x1]) {
                    --change.x1;
                }
                anyChange = true;
            }
        }
        shown.swap(next);
        if (fullRedraw || anyChange) {
            Compose();
        }
    }

    // Draws the last picture again (after the window was uncovered or resized).
    void Refresh() {
        if (!AcquireSurface()) {
            return;
        }
        if (fullRedraw && !shown.empty()) {
            Compose();
        } else {
            SDL_UpdateWindowSurface(window);
        }
    }

    // Scales window columns [from, to] of source row y into its kept row.
    void ScaleRow(int y, int from, int to) {
        const std::uint32_t* in = &shown[static_cast<std::size_t>(y) * sourceWidth];
        std::uint32_t* out = &scaledRows[static_cast<std::size_t>(y) * dest.w];
        const int* first = columns.first.data();
        const std::uint16_t* weight = columns.weight.data();
        if (columns.whole) {
            for (int x = from; x <= to; ++x) {
                out[x] = in[first[x]];
            }
            return;
        }
        for (int x = from; x <= to; ++x) {
            const int i = first[x];
            out[x] = weight[x] == FullWeight ? in[i] : BlendPixels(in[i], in[i + 1], weight[x]);
        }
    }

    // Draws the window pixels of `r` (relative to the picture's rectangle) from the kept rows.
    void DrawRect(SDL_Surface* target, const SDL_Rect& r) {
        const int width = dest.w;
        for (int y = r.y; y < r.y + r.h; ++y) {
            const int first = rows.first[static_cast<std::size_t>(y)];
            const std::uint32_t weight = rows.weight[static_cast<std::size_t>(y)];
            auto* out = reinterpret_cast<std::uint32_t*>(
                            static_cast<std::uint8_t*>(target->pixels) +
                            static_cast<std::size_t>(dest.y + y) * target->pitch) +
                        dest.x + r.x;
            const std::uint32_t* a = &scaledRows[static_cast<std::size_t>(first) * width] + r.x;
            if (weight == FullWeight) {
                std::memcpy(out, a, static_cast<std::size_t>(r.w) * 4);
            } else {
                BlendRow(out, a, a + width, r.w, weight);
            }
        }
    }

    // Brings the window up to date with `shown`: everything after a full redraw, otherwise
    // the window pixels that take a changed source pixel, in rectangles that join the
    // changes of neighbouring rows where they overlap.
    void Compose() {
        SDL_Surface* target = Target();
        const bool full = fullRedraw;
        if (full) {
            SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
            Layout();
            changes.assign(static_cast<std::size_t>(sourceHeight), RowChange{0, sourceWidth - 1});
        }
        rects.clear();
        SDL_Rect pending{0, 0, 0, 0};
        for (int y = 0; y < sourceHeight; ++y) {
            const RowChange change = changes[static_cast<std::size_t>(y)];
            if (!change.Any()) {
                continue;
            }
            int x0 = 0;
            int x1 = 0;
            WindowRange(columns, change.x0, change.x1, x0, x1);
            int y0 = 0;
            int y1 = 0;
            WindowRange(rows, y, y, y0, y1);
            if (x0 > x1) {
                continue;
            }
            ScaleRow(y, x0, x1);
            if (y0 > y1) {
                continue;
            }
            const SDL_Rect r{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
            // Join with the rectangle above when they touch and their columns overlap.
            const int joinedX0 = std::min(pending.x, r.x);
            const int joinedX1 = std::max(pending.x + pending.w, r.x + r.w);
            if (pending.w > 0 && r.y <= pending.y + pending.h &&
                joinedX1 - joinedX0 <= pending.w + r.w) {
                pending = SDL_Rect{joinedX0, pending.y, joinedX1 - joinedX0, r.y + r.h - pending.y};
            } else {
                if (pending.w > 0) {
                    rects.push_back(pending);
                }
                pending = r;
            }
        }
        if (pending.w > 0) {
            rects.push_back(pending);
        }
        if (SDL_MUSTLOCK(target)) {
            SDL_LockSurface(target);
        }
        for (SDL_Rect& r : rects) {
            DrawRect(target, r);
            r.x += dest.x;
            r.y += dest.y;
        }
        if (SDL_MUSTLOCK(target)) {
            SDL_UnlockSurface(target);
        }
        if (full) {
            rects.assign(1, SDL_Rect{0, 0, surfaceWidth, surfaceHeight});
        }
        if (staging != nullptr) {
            for (SDL_Rect r : rects) {
                SDL_Rect to = r;
                SDL_BlitSurface(staging, &r, surface, &to);
            }
        }
        if (full) {
            SDL_UpdateWindowSurface(window);
        } else if (!rects.empty()) {
            SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
        }
        fullRedraw = false;
    }
};

// ---------------------------------------------------------------------------------------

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
    return "VORNIX Sys v" + std::string(BuildVariant.versionText);
}

struct SdlHost : Host {
    using Clock = std::chrono::steady_clock;

    SDL_Window* window = nullptr;
    Presenter presenter;
    Clock::time_point start = Clock::now();
    std::uint64_t shownFrame = 0; // the last retrace whose screen was drawn
    Ticks lastPumpAt = 0;
    int closeRequests = 0;
    // The sound card clocks the sound timeline; without one it follows the emulated clock.
    bool soundFromDevice = false;

    // The physical key whose word the emulated keyboard repeats.
    std::optional<SDL_Scancode> heldKey;
    // The key pressed last whose typed character is still to come, and its scan code.
    std::optional<SDL_Scancode> typingKey;
    std::uint8_t typingScan = 0;
    // Text that follows the host's own key repeat, or a key already sent as a word.
    bool ignoreText = false;

    Ticks Now(const Pc&) override {
        const auto ns = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        constexpr std::uint64_t NsPerSecond = 1'000'000'000;
        return ns / NsPerSecond * DotClockHz + ns % NsPerSecond * DotClockHz / NsPerSecond;
    }

    void WaitUntil(Pc& pc, Ticks until) override {
        Ticks now = Now(pc);
        if (now >= until) {
            if (now - lastPumpAt >= PumpIntervalTicks) {
                PumpEvents(pc);
                lastPumpAt = now;
            }
        } else {
            while (now < until) {
                const Ticks remaining = until - now;
                const auto ms = static_cast<int>((remaining + TicksPerMs - 1) / TicksPerMs);
                SDL_Event event;
                if (SDL_WaitEventTimeout(&event, ms) != 0) {
                    HandleEvent(pc, event);
                    PumpEvents(pc);
                }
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

    void KeyWanted(Pc& pc) override {
        PumpEvents(pc);
        lastPumpAt = Now(pc);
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
            // Closing the window ends the run as Ctrl-Break does; asked again, at once.
            if (++closeRequests > 1) {
                EndProgram(pc, 255);
            }
            KeyboardBreak(pc);
            heldKey.reset();
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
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
            SaveScreenshot(pc);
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
            const int code = UnicodeToCp437(c);
            if (code <= 0) {
                continue; // no such character in code page 437
            }
            if (typingKey) {
                KeyDown(pc, MakeKeyWord(static_cast<std::uint8_t>(code), typingScan));
                heldKey = typingKey;
                typingKey.reset();
            } else {
                // Text without a key of its own (an input method): typed, not held.
                KeyStroke(pc, MakeKeyWord(static_cast<std::uint8_t>(code), 0));
            }
        }
    }

    void ToggleFullscreen() {
        const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
        if (SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            std::fprintf(stderr, "vornixsys: cannot switch fullscreen: %s\n", SDL_GetError());
            return;
        }
        SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
        presenter.Refresh();
    }

    // Saves the screen as shown in the current directory under the first free number: the
    // 320x200 screen as an indexed PNG; the text screen as an indexed PNG of its 640x400
    // picture and as UTF-8 text.
    void SaveScreenshot(const Pc& pc) {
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
        const auto where = [&](const std::string& file) { return (directory / file).string(); };
        const std::string png = base + ".png";
        if (ShowsGraphics(pc.vga)) {
            if (!WriteIndexedPng(png, GraphicsScreenImage(pc))) {
                std::fprintf(stderr, "vornixsys: cannot write the screenshot %s\n",
                             where(png).c_str());
                return;
            }
            std::fprintf(stderr, "vornixsys: screenshot saved as %s\n", where(png).c_str());
            return;
        }
        IndexedImage image;
        image.width = TextImageWidth;
        image.height = TextImageHeight;
        image.pixels.resize(static_cast<std::size_t>(TextImageWidth) * TextImageHeight);
        RenderTextIndexed(pc.vga, pc.console, CursorLitAt(FrameAt(pc.clock)), image.pixels.data());
        image.palette = TextPalette8();
        const std::string txt = base + ".txt";
        std::ofstream out(txt, std::ios::binary);
        out << TextScreenDump(pc.vga);
        out.close();
        if (!WriteIndexedPng(png, image) || !out) {
            std::fprintf(stderr, "vornixsys: cannot write the screenshot %s\n", where(png).c_str());
            return;
        }
        std::fprintf(stderr, "vornixsys: screenshot saved as %s and %s\n", where(png).c_str(),
                     where(txt).c_str());
    }
};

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
        const std::uint64_t reached = pc.soundSamples * Opl2ClocksPerSample;
        const std::uint64_t last = chip.pending.back().clock;
        samplesToGo = last > reached ? (last - reached) / Opl2ClocksPerSample + 1 : 1;
    }
    const double ms = 1000 * (static_cast<double>(samplesToGo) / Opl2SampleRateHz +
                              2 * SdlAudioLatencySeconds(audio));
    SDL_Delay(static_cast<Uint32>(std::ceil(std::min(ms, LimitMs))));
}

} // namespace

int RunSdlHost(const HostOptions& options) {
    return RunSdlHost(options, [](Pc& pc) { RunVornixSys(pc); });
}

int RunSdlHost(const HostOptions& options, const std::function<void(Pc&)>& program) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr,
                     "vornixsys: no display for a window (%s); use --headless to run "
                     "without one\n",
                     SDL_GetError());
        return 1;
    }
    SdlSession session;
    // With no display SDL falls back to a driver without a screen; that counts as none
    // unless it was asked for by name.
    const std::string driver =
        SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
    const char* wanted = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && (wanted == nullptr || driver != wanted)) {
        std::fprintf(stderr, "vornixsys: no display for a window; use --headless to run "
                             "without one\n");
        return 1;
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
    session.window =
        SDL_CreateWindow(BannerTitle().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         LogicalWidth * scale, LogicalHeight * scale, flags);
    if (session.window == nullptr) {
        std::fprintf(stderr,
                     "vornixsys: cannot open a window (%s); use --headless to run "
                     "without one\n",
                     SDL_GetError());
        return 1;
    }
    SDL_SetWindowMinimumSize(session.window, LogicalWidth, LogicalHeight);
    if (options.fullscreen) {
        SDL_ShowCursor(SDL_DISABLE);
    }
    SDL_StartTextInput();

    auto host = std::make_unique<SdlHost>();
    host->window = session.window;
    host->presenter.window = session.window;
    auto pc = std::make_unique<Pc>(host.get());
    pc->runtime.dataDir = options.dataDir;
    pc->runtime.commandTail = options.commandTail;
    pc->runtime.timeOfDaySeed = TimeOfDayNow();
    // With the music on and a sound card the chip is on the bus and the card clocks the sound
    // timeline; otherwise port 388h finds nothing. Declared after the PC, so the device is
    // closed before the PC and the chip go.
    std::unique_ptr<Opl2Port> chip;
    SdlAudio audio;
    if (SoundEnabledFor(options.commandTail)) {
        std::string error;
        if (OpenSdlAudio(audio, *pc, error)) {
            chip = std::make_unique<Opl2Port>();
            pc->opl = chip.get();
            host->soundFromDevice = true;
        } else {
            std::fprintf(stderr, "vornixsys: no audio device (%s); running without sound\n",
                         error.empty() ? "none found" : error.c_str());
        }
    }
    host->presenter.Show(*pc, true);
    host->start = SdlHost::Clock::now();
    StartSdlAudio(audio);
    int exitCode = 0;
    try {
        program(*pc);
    } catch (const ProgramEnd& end) {
        exitCode = end.exitCode;
    }
    if (chip) {
        LetTheChipFinish(*pc, *chip, audio);
    }
    CloseSdlAudio(audio);
    std::fflush(stdout);
    return exitCode;
}
