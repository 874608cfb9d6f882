/*
 * Reaches the display through the emulated ports and frame buffer of `pc`, keeping no state of its
 * own.
 */
#include "screen/vga_screen.h"

#include "platform/narrow.h"

void SetPaletteEntry(Pc& pc, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                     std::uint8_t blue) {
    // The index goes first; the DAC then takes red, green and blue in turn and moves on by itself.
    OutPort(pc, DacWriteIndexPort, index);
    OutPort(pc, DacDataPort, red);
    OutPort(pc, DacDataPort, green);
    OutPort(pc, DacDataPort, blue);
}

void GetPaletteEntry(Pc& pc, std::uint8_t index, std::uint8_t& red, std::uint8_t& green,
                     std::uint8_t& blue) {
    OutPort(pc, DacReadIndexPort, index);
    red = InPort(pc, DacDataPort);
    green = InPort(pc, DacDataPort);
    blue = InPort(pc, DacDataPort);
}

std::uint8_t* VideoSegment(Pc& pc) {
    return pc.vga.frameBuffer.data();
}

void PutPixel(Pc& pc, std::uint16_t x, std::uint16_t y, std::uint8_t colour) {
    // Row 204, column 256 makes 65,536 and so lands on offset 0.
    const std::uint16_t offset = Wrap16(320u * y + x);
    VideoSegment(pc)[offset] = colour;
}

void FillScreen(Pc& pc, std::uint8_t colour) {
    std::uint8_t* segment = VideoSegment(pc);
    for (std::uint16_t offset = 0; offset < 0xFFFF; ++offset) {
        segment[offset] = colour;
    }
}

void WaitVerticalRetrace(Pc& pc) {
    // Without this first loop, a call made during a retrace would return at once, and fades would
    // run several steps in one frame.
    while (InPort(pc, InputStatusPort) & VerticalRetraceBit) {
    }
    while (!(InPort(pc, InputStatusPort) & VerticalRetraceBit)) {
    }
}
