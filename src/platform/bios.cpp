/*
 * Carries out the video, palette, speaker and keyboard services directly on the device state held
 * in Pc. The mode set last decides what drawing and scrolling work on: frame buffer pixels in mode
 * 13h, character and attribute words of text memory in any other. The bell and the key wait pass
 * time by advancing the emulated clock, and the key wait asks the host, if there is one, for input
 * before each step.
 */
#include "platform/bios.h"

#include "platform/font.h"
#include "platform/keyboard.h"
#include "platform/narrow.h"

#include <algorithm>

// The 16 colours of the text attributes (the CGA/EGA set the VGA loads in mode 3): the low
// three bits are blue, green, red at 2/3 intensity, bit 3 adds 1/3; brown (6) has its green
// halved.
constexpr std::array<std::array<std::uint8_t, 3>, 16> MakeTextModeColours() {
    std::array<std::array<std::uint8_t, 3>, 16> colours{};
    for (int i = 0; i < 16; ++i) {
        // Attribute 12 is 8 + 4, so red is 42 + 21 = 63 while green and blue are 21.
        const std::uint8_t bright = (i & 8) ? 21 : 0;
        std::uint8_t r = Narrow<std::uint8_t>(((i & 4) ? 42 : 0) + bright);
        std::uint8_t g = Narrow<std::uint8_t>(((i & 2) ? 42 : 0) + bright);
        std::uint8_t b = Narrow<std::uint8_t>(((i & 1) ? 42 : 0) + bright);
        if (i == 6) {
            g = 21;
        }
        colours[i] = {r, g, b};
    }
    return colours;
}
const std::array<std::array<std::uint8_t, 3>, 16> TextModeColours = MakeTextModeColours();

namespace {

// The layout of the VGA's default 256-colour palette: the 16 text colours, a 16-step grey
// ramp, then hue wheels of 24 colours at three saturations and three intensities; the last
// 8 entries black.
std::array<std::uint8_t, 768> DefaultGraphicsPalette() {
    std::array<std::uint8_t, 768> dac{};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            dac[i * 3 + c] = TextModeColours[i][c];
        }
    }
    for (int i = 0; i < 16; ++i) {
        // Adding 7 rounds to the nearest step: i = 8 gives 511 / 15 = 34.
        const auto grey = Narrow<std::uint8_t>((i * 63 + 7) / 15);
        dac[(16 + i) * 3] = dac[(16 + i) * 3 + 1] = dac[(16 + i) * 3 + 2] = grey;
    }
    int entry = 32;
    const int intensities[3] = {63, 28, 16};
    for (int level = 0; level < 3; ++level) {
        const int top = intensities[level];
        for (int saturation = 0; saturation < 3; ++saturation) {
            // The level no component falls below; the higher it is, the paler the wheel. For top
            // 63 the three passes give 0, 14 + 7 = 21 and 28 + 7 = 35.
            const int low = top * saturation * 2 / 9 + (saturation == 0 ? 0 : top / 9);
            // 24 hues: blue -> magenta -> red -> yellow -> green -> cyan -> blue.
            for (int hue = 0; hue < 24; ++hue) {
                const int sector = hue / 4;
                const int step = hue % 4;
                // Neither ramp reaches its far end within its sector; step 0 of the next sector
                // supplies it. With low 0 and top 63, rise runs 0, 15, 31, 47 and fall 63, 48, 32,
                // 16.
                const int rise = low + (top - low) * step / 4;
                const int fall = top - (top - low) * step / 4;
                int r = low, g = low, b = low;
                switch (sector) {
                case 0:
                    b = top;
                    r = rise;
                    break;
                case 1:
                    r = top;
                    b = fall;
                    break;
                case 2:
                    r = top;
                    g = rise;
                    break;
                case 3:
                    g = top;
                    r = fall;
                    break;
                case 4:
                    g = top;
                    b = rise;
                    break;
                default:
                    b = top;
                    g = fall;
                    break;
                }
                dac[entry * 3] = Narrow<std::uint8_t>(r);
                dac[entry * 3 + 1] = Narrow<std::uint8_t>(g);
                dac[entry * 3 + 2] = Narrow<std::uint8_t>(b);
                ++entry;
            }
        }
    }
    return dac;
}

} // namespace

// Any mode but 13h is handled as 80x25 text. Only the memory of the chosen mode is cleared; the
// other keeps its contents.
void BiosSetVideoMode(Pc& pc, std::uint8_t mode) {
    Vga& vga = pc.vga;
    vga.videoMode = mode;
    vga.dacWriteComponent = 0;
    vga.dacReadComponent = 0;
    if (mode == GraphicsMode13h) {
        std::fill(vga.frameBuffer.begin(), vga.frameBuffer.end(), 0);
        vga.dac = DefaultGraphicsPalette();
    } else {
        std::fill(vga.textMemory.begin(), vga.textMemory.end(), 0x0720);
        vga.dac.fill(0);
        for (int i = 0; i < 16; ++i) {
            for (int c = 0; c < 3; ++c) {
                vga.dac[i * 3 + c] = TextModeColours[i][c];
            }
        }
    }
    TraceEvent(pc, mode == GraphicsMode13h ? "mode 13h" : "mode 3");
}

void BiosWriteCharacter(Pc& pc, int column, int row, std::uint8_t character, std::uint8_t attr) {
    if (column < 0 || row < 0 || row >= TextRows || column >= TextColumns) {
        return;
    }
    if (pc.vga.videoMode != GraphicsMode13h) {
        pc.vga.textMemory[row * TextColumns + column] =
            Narrow<std::uint16_t>(character | (attr << 8));
        return;
    }
    if (column >= GraphicsColumns) {
        return; // right of the visible 40 columns: not shown, nothing drawn
    }
    const auto& glyph = Font8x8[character];
    for (int y = 0; y < 8; ++y) {
        std::uint8_t* line = &pc.vga.frameBuffer[(row * 8 + y) * GraphicsWidth + column * 8];
        for (int x = 0; x < 8; ++x) {
            line[x] = (glyph[y] & (0x80 >> x)) ? attr : 0;
        }
    }
}

void BiosScrollUp(Pc& pc, std::uint8_t blankAttr) {
    Vga& vga = pc.vga;
    if (vga.videoMode == GraphicsMode13h) {
        const int rowBytes = GraphicsWidth * 8;
        // The source lies ahead of the destination, so a forward copy is right although the ranges
        // overlap. The bound 64000 is 320 * 200, the visible screen.
        std::copy(vga.frameBuffer.begin() + rowBytes, vga.frameBuffer.begin() + 64000,
                  vga.frameBuffer.begin());
        std::fill(vga.frameBuffer.begin() + 64000 - rowBytes, vga.frameBuffer.begin() + 64000, 0);
        return;
    }
    std::copy(vga.textMemory.begin() + TextColumns, vga.textMemory.end(), vga.textMemory.begin());
    std::fill(vga.textMemory.end() - TextColumns, vga.textMemory.end(),
              Narrow<std::uint16_t>(' ' | (blankAttr << 8)));
}

void BiosSetDacBlock(Pc& pc, std::uint8_t first, int count, const std::uint8_t* table) {
    // Stops after entry 255 instead of wrapping: from 250, a count of 10 loads 6 entries.
    for (int i = 0; i < count && first + i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            pc.vga.dac[(first + i) * 3 + c] = table[i * 3 + c] & 0x3F;
        }
    }
}

// Codes are cut to 2 and 5 bits. The rate is read at each repeat, the delay only in KeyDown.
void BiosSetTypematic(Pc& pc, std::uint8_t delayCode, std::uint8_t rateCode) {
    pc.keyboard.delayCode = delayCode & 3;
    pc.keyboard.rateCode = rateCode & 0x1F;
}

void BiosBell(Pc& pc) {
    OutPort(pc, TimerControlPort, TimerChannel2SquareWave);
    // The 16-bit count goes through an 8-bit port, low byte first: 1331 is sent as 51, then 5.
    OutPort(pc, TimerChannel2Port, LowByte(BellCount));
    OutPort(pc, TimerChannel2Port, HighByte(BellCount));
    const std::uint8_t saved = InPort(pc, SystemControlPortB);
    OutPort(pc, SystemControlPortB, Wrap8(saved | SpeakerGateBit | SpeakerDataBit));
    SyncClock(pc);
    AdvanceClock(pc, pc.clock + BellTicks);
    OutPort(pc, SystemControlPortB, saved);
}

bool BiosKeyAvailable(Pc& pc) {
    // The host is asked only when the buffer is empty; the count is read again below because
    // KeyWanted may have added a key.
    if (pc.keyboard.count == 0 && pc.host != nullptr) {
        pc.host->KeyWanted(pc);
    }
    return pc.keyboard.count > 0;
}

KeyWord BiosReadKey(Pc& pc) {
    while (!BiosKeyAvailable(pc)) {
        // KeyboardBreak leaves the buffer empty, so without this test a break would go on waiting
        // for a key. The flag stays set for the caller to act on.
        if (pc.keyboard.breakPending) {
            return 0;
        }
        // Nothing to do until a key arrives: let a frame pass (the host sleeps meanwhile).
        SyncClock(pc);
        // Goes to the next frame boundary, a full frame on if the clock is already at one, so each
        // pass moves time forward.
        AdvanceClock(pc, (pc.clock / TicksPerFrame + 1) * TicksPerFrame);
    }
    return KeyboardTake(pc);
}
