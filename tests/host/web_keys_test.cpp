// The page's key translation without a browser: the DOM's code and key and the modifiers in,
// the keyboard BIOS's word out (the window's words for the same keys); and a reading by touch
// through it, which must run as the keyboard reading of the same path.
#include "host/touch_keys.h"
#include "host/web_keys.h"
#include "platform/keys.h"
#include "shell/reader_view.h"
#include "shell/shell.h"
#include "support/issue_fixture.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Break = -1;
constexpr int Nothing = -2;

int WordOf(const PageKeyEvent& event) {
    const WebKey k = TranslateWebKey(event);
    return k.kind == WebKey::Kind::Word ? k.word : k.kind == WebKey::Kind::Break ? Break : Nothing;
}

TEST(WebKeys, KeyEventsGiveTheBiosWords) {
    struct Case {
        const char* what;
        PageKeyEvent event;
        int word;
    };
    const Case cases[] = {
        {"a", {"KeyA", "a"}, 0x1E61},
        {"capital A", {"KeyA", "A", false, false, true}, 0x1E41},
        {"a German ä", {"Quote", "ä"}, 0x2884},
        {"a capital Ü", {"BracketLeft", "Ü", false, false, true}, 0x1A9A},
        {"ß", {"Minus", "ß"}, 0x0CE1},
        {"AltGr+Q types @", {"KeyQ", "@", true, true}, 0x1040},
        {"Ctrl+C", {"KeyC", "c", true}, 0x2E03},
        {"Alt+X", {"KeyX", "x", false, true}, 0x2D00},
        {"Space", {"Space", " "}, 0x3920},
        {"Enter", {"Enter", "Enter"}, 0x1C0D},
        {"Escape", {"Escape", "Escape"}, 0x011B},
        {"Tab", {"Tab", "Tab"}, 0x0F09},
        {"Shift+Tab", {"Tab", "Tab", false, false, true}, 0x0F00},
        {"Backspace", {"Backspace", "Backspace"}, 0x0E08},
        {"Down", {"ArrowDown", "ArrowDown"}, 0x5000},
        {"Page Down", {"PageDown", "PageDown"}, 0x5100},
        {"Ctrl+Page Down", {"PageDown", "PageDown", true}, 0x7600},
        {"Home", {"Home", "Home"}, 0x4700},
        {"keypad 8 with Num Lock", {"Numpad8", "8"}, 0x4838},
        {"keypad 8 without Num Lock", {"Numpad8", "ArrowUp"}, 0x4800},
        {"F1", {"F1", "F1"}, 0x3B00},
        {"Ctrl+Pause", {"Pause", "Pause", true}, Break},
        {"Shift alone", {"ShiftLeft", "Shift", false, false, true}, Nothing},
        {"a character outside code page 437", {"KeyE", "€", true, true}, Nothing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WordOf(c.event), c.word) << c.what;
    }
}

// Reads the issue with gestures: where the program asks for a key and none is queued, the
// next gesture's keys go through the page's translation into the queue.
struct TouchHost : RecordingHost {
    ReaderView view;
    std::deque<Gesture> gestures;

    void ConsoleWritten(Pc& pc, std::string_view bytes) override {
        NoteConsoleWrite(view, pc, bytes);
    }
    void KeyWanted(Pc& pc) override {
        if (keys.empty() && !gestures.empty()) {
            for (const PageKey& k : GestureKeys(CurrentPlace(view, pc), view, gestures.front())) {
                const WebKey key = TranslateWebKey({k.code, k.key});
                ASSERT_EQ(key.kind, WebKey::Kind::Word) << k.code;
                keys.push_back(key.word);
            }
            gestures.pop_front();
        }
        RecordingHost::KeyWanted(pc);
    }
};

Gesture TapCell(int column, int row) {
    return {GestureKind::Tap, (column - 1) * 8 + 4, (row - 1) * 8 + 4};
}

TEST(WebKeys, AReadingByTouchRunsAsTheKeyboardReadingOfThePath) {
    const std::string dir = FreshTestDir("issue");
    WriteTestIssue(dir);
    const auto run = [&](RecordingHost& host) {
        auto pc = std::make_unique<Pc>(&host);
        pc->runtime.dataDir = dir;
        pc->runtime.commandTail = "nosound";
        return RunUntilEnd([&] { RunVornixSys(*pc); });
    };
    TouchHost touch;
    touch.gestures = {TapCell(20, 5),                   // entry 3
                      {GestureKind::SwipeUp, 160, 120}, // page forward
                      {GestureKind::Tap, 160, 40},      // page back
                      {GestureKind::Back, 0, 0},        // to the menu
                      TapCell(3, 21),                   // the hidden page
                      {GestureKind::Back, 0, 0},        // to the menu, on entry 1
                      TapCell(14, 24),                  // the last entry
                      {GestureKind::Back, 0, 0}};       // the end
    ASSERT_EQ(run(touch), 0);
    EXPECT_TRUE(touch.gestures.empty());

    RecordingHost keyboard;
    const KeyWord down = ExtendedKey(ScanDown);
    keyboard.keys = {down,   down,   KeyEnter, ExtendedKey(ScanPageDown), ExtendedKey(ScanPageUp),
                     KeyEsc, KeyTab, KeyEsc,   ExtendedKey(ScanEnd),      KeyEnter,
                     KeyEsc};
    ASSERT_EQ(run(keyboard), 0);
    EXPECT_EQ(touch.trace, keyboard.trace);
    EXPECT_EQ(touch.traceTimes, keyboard.traceTimes);
}

} // namespace
