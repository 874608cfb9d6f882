// The keys of the PC keyboard as the keyboard BIOS delivers them: the scan codes (set 1, the
// codes int 16h puts in the high byte of a key word), the characters of the keys that type a
// control character, and the key words the program, the hosts and the tools offer. The
// numbers are those of the IBM PC/AT keyboard BIOS (extended keys: character 0 and the scan
// code; Ctrl and Alt combinations with their own scan codes).
//
// The program reads a key word a byte at a time (console.h): the character, then for a key
// without one its scan code. The menu and the pager therefore match both bytes against these
// same numbers.
#pragma once

#include "platform/narrow.h"
#include "platform/pc.h"
#include "platform/text_codes.h"

#include <cstdint>
#include <string_view>

// Scan codes of the main block.
constexpr std::uint8_t ScanEsc = 0x01;
constexpr std::uint8_t ScanBackspace = 0x0E;
constexpr std::uint8_t ScanTab = 0x0F;
constexpr std::uint8_t ScanEnter = 0x1C;
constexpr std::uint8_t ScanSpace = 0x39;
// F1-F10: 3Bh-44h, with Shift 54h-5Dh, with Ctrl 5Eh-67h, with Alt 68h-71h.
constexpr std::uint8_t ScanF1 = 0x3B;
constexpr std::uint8_t ScanShiftF1 = 0x54;
constexpr std::uint8_t ScanCtrlF1 = 0x5E;
constexpr std::uint8_t ScanAltF1 = 0x68;
// The cursor block; the keypad's digit keys share these codes (7 Home ... 0 Ins, . Del).
constexpr std::uint8_t ScanHome = 0x47;
constexpr std::uint8_t ScanUp = 0x48;
constexpr std::uint8_t ScanPageUp = 0x49;
constexpr std::uint8_t ScanLeft = 0x4B;
constexpr std::uint8_t ScanKeypad5 = 0x4C;
constexpr std::uint8_t ScanRight = 0x4D;
constexpr std::uint8_t ScanEnd = 0x4F;
constexpr std::uint8_t ScanDown = 0x50;
constexpr std::uint8_t ScanPageDown = 0x51;
constexpr std::uint8_t ScanInsert = 0x52;
constexpr std::uint8_t ScanDelete = 0x53;
// The cursor keys with Ctrl.
constexpr std::uint8_t ScanCtrlLeft = 0x73;
constexpr std::uint8_t ScanCtrlRight = 0x74;
constexpr std::uint8_t ScanCtrlEnd = 0x75;
constexpr std::uint8_t ScanCtrlPageDown = 0x76;
constexpr std::uint8_t ScanCtrlHome = 0x77;
constexpr std::uint8_t ScanCtrlPageUp = 0x84;
// Alt with the digit keys 1 ... 0: 78h-81h.
constexpr std::uint8_t ScanAltDigit1 = 0x78;

// The keys of the main block that type a character, by what they type on a US layout (their
// place on the keyboard, whatever the layout), and the keypad's operator keys and the 102nd
// key of a European keyboard.
struct TypingKey {
    char usCharacter;
    std::uint8_t scan;
};
constexpr TypingKey TypingKeys[] = {
    {'1', 0x02},  {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06},  {'6', 0x07},
    {'7', 0x08},  {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {'-', 0x0C},  {'=', 0x0D},
    {'q', 0x10},  {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14},  {'y', 0x15},
    {'u', 0x16},  {'i', 0x17}, {'o', 0x18}, {'p', 0x19}, {'[', 0x1A},  {']', 0x1B},
    {'a', 0x1E},  {'s', 0x1F}, {'d', 0x20}, {'f', 0x21}, {'g', 0x22},  {'h', 0x23},
    {'j', 0x24},  {'k', 0x25}, {'l', 0x26}, {';', 0x27}, {'\'', 0x28}, {'`', 0x29},
    {'\\', 0x2B}, {'z', 0x2C}, {'x', 0x2D}, {'c', 0x2E}, {'v', 0x2F},  {'b', 0x30},
    {'n', 0x31},  {'m', 0x32}, {',', 0x33}, {'.', 0x34}, {'/', 0x35},  {' ', ScanSpace},
};
// The scan code of the typing key at the US layout's `usCharacter` (0 for none).
constexpr std::uint8_t TypingKeyScan(char usCharacter) {
    for (const TypingKey& key : TypingKeys) {
        if (key.usCharacter == usCharacter) {
            return key.scan;
        }
    }
    return 0;
}
constexpr std::uint8_t ScanKeypadMultiply = 0x37;
constexpr std::uint8_t ScanKeypadMinus = 0x4A;
constexpr std::uint8_t ScanKeypadPlus = 0x4E;
constexpr std::uint8_t ScanKeypadDivide = 0x35; // the slash key's code (with an E0h prefix)
constexpr std::uint8_t Scan102ndKey = 0x56;

// The characters of the keys that type a control character (and Space).
constexpr std::uint8_t CharBackspace = AsciiBackspace;
constexpr std::uint8_t CharTab = AsciiTab;
constexpr std::uint8_t CharCtrlEnter = AsciiLineFeed;
constexpr std::uint8_t CharEnter = AsciiCarriageReturn;
constexpr std::uint8_t CharEsc = AsciiEscape;
constexpr std::uint8_t CharSpace = AsciiSpace;
constexpr std::uint8_t CharCtrlBackspace = AsciiDelete;

// Key words.
constexpr KeyWord KeyEnter = MakeKeyWord(CharEnter, ScanEnter);
constexpr KeyWord KeyCtrlEnter = MakeKeyWord(CharCtrlEnter, ScanEnter);
constexpr KeyWord KeyEsc = MakeKeyWord(CharEsc, ScanEsc);
constexpr KeyWord KeyTab = MakeKeyWord(CharTab, ScanTab);
constexpr KeyWord KeyShiftTab = MakeKeyWord(0, ScanTab);
constexpr KeyWord KeySpace = MakeKeyWord(CharSpace, ScanSpace);
constexpr KeyWord KeyBackspace = MakeKeyWord(CharBackspace, ScanBackspace);
constexpr KeyWord KeyCtrlBackspace = MakeKeyWord(CharCtrlBackspace, ScanBackspace);
// A key without a character: character 0 and the scan code.
constexpr KeyWord ExtendedKey(std::uint8_t scanCode) {
    return MakeKeyWord(0, scanCode);
}
// Function key F(n + 1), n = 0..9, with its modifier (Alt before Ctrl before Shift, as the
// BIOS reports one of them).
constexpr KeyWord FunctionKeyWord(int n, bool shift, bool ctrl, bool alt) {
    const std::uint8_t base = alt ? ScanAltF1 : ctrl ? ScanCtrlF1 : shift ? ScanShiftF1 : ScanF1;
    return ExtendedKey(Narrow<std::uint8_t>(base + n));
}
// A typed character without a key of its own (scan code 0).
constexpr KeyWord CharacterKey(std::uint8_t character) {
    return MakeKeyWord(character, 0);
}

// The keys by the names the headless key script uses. Ctrl-Break puts no word in the
// buffer: the BIOS flags the break instead (KeyboardBreak).
struct NamedKey {
    std::string_view name;
    KeyWord word = 0;
    bool isBreak = false;
};
constexpr NamedKey NamedKeys[] = {
    {"Enter", KeyEnter},
    {"Esc", KeyEsc},
    {"Tab", KeyTab},
    {"Up", ExtendedKey(ScanUp)},
    {"Down", ExtendedKey(ScanDown)},
    {"Left", ExtendedKey(ScanLeft)},
    {"Right", ExtendedKey(ScanRight)},
    {"Home", ExtendedKey(ScanHome)},
    {"End", ExtendedKey(ScanEnd)},
    {"PgUp", ExtendedKey(ScanPageUp)},
    {"PgDn", ExtendedKey(ScanPageDown)},
    {"Space", KeySpace},
    {"Backspace", KeyBackspace},
    {"CtrlBreak", 0, true},
};

// The row of `name`, or nullptr.
constexpr const NamedKey* FindNamedKey(std::string_view name) {
    for (const NamedKey& key : NamedKeys) {
        if (key.name == name) {
            return &key;
        }
    }
    return nullptr;
}
