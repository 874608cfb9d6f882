// The emulated PC the reader runs on: VGA (frame buffer, DAC, retrace, text screen), the
// keyboard buffer of the keyboard BIOS, the console and run-time state, the I/O port bus and
// the clock. Every device keeps its state in one plain struct; a test builds a fresh Pc.
//
// Port map of the bus:
//   20h        8259 interrupt controller, command (end of interrupt 20h)      -> attached device
//   40h        8253 timer channel 0 counter, low byte then high byte           -> attached device
//   42h/43h    8253 channel 2 counter / control word; 61h system control port B: the
//              PC speaker (speaker.h)
//   388h/389h  OPL2 index (write) / status (read), data (write)                -> attached device;
//              without a chip port 388h reads FFh
//   3C7h       DAC read index (write)
//   3C8h       DAC write index (write, read back)
//   3C9h       DAC data, three components per entry, auto-advancing
//   3DAh       input status 1: bit 3 vertical retrace, bit 0 display inactive
//
// Time: the clock counts ticks of the VGA dot clock (25.175 MHz). Mode 13h scans 800 dots by
// 449 lines per frame, so a frame is exactly 359,200 ticks (70.086 Hz) and a millisecond is
// exactly 25,175 ticks. The vertical retrace pulse lasts 2 lines; retrace N (N >= 1) begins at
// tick N * 359,200.
#pragma once

#include "platform/narrow.h"
#include "platform/speaker.h"
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using Ticks = std::uint64_t;

constexpr Ticks DotClockHz = 25'175'000;
constexpr Ticks TicksPerMs = DotClockHz / 1000;
constexpr Ticks TicksPerFrame = 800 * 449;
constexpr Ticks RetraceTicks = 2 * 800;

constexpr int TextColumns = 80;
constexpr int TextRows = 25;
constexpr int GraphicsWidth = 320;
constexpr int GraphicsHeight = 200;
constexpr int GraphicsColumns = 40;

// The VGA's ports on the bus (the map above) and the bits of input status 1.
constexpr std::uint16_t DacReadIndexPort = 0x3C7;
constexpr std::uint16_t DacWriteIndexPort = 0x3C8;
constexpr std::uint16_t DacDataPort = 0x3C9;
constexpr std::uint16_t InputStatusPort = 0x3DA;
constexpr std::uint8_t VerticalRetraceBit = 0x08;
constexpr std::uint8_t DisplayInactiveBit = 0x01;
// What a read of a port nobody answers gives.
constexpr std::uint8_t OpenBusByte = 0xFF;

constexpr std::uint8_t TextMode3 = 0x03;
constexpr std::uint8_t GraphicsMode13h = 0x13;

// The DAC holds 6-bit components; screenshots and the window want 8 bits. This is the one
// place where the conversion happens: the top bits are repeated into the low ones so that
// 63 becomes 255 and 0 stays 0.
constexpr std::uint8_t Dac6To8(std::uint8_t v) {
    return Narrow<std::uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4));
}

struct Vga {
    std::uint8_t videoMode = TextMode3;
    std::array<std::uint8_t, 65536> frameBuffer{};                  // segment A000h
    std::array<std::uint16_t, TextColumns * TextRows> textMemory{}; // B800h: char | attr << 8
    std::array<std::uint8_t, 256 * 3> dac{};                        // 6-bit components
    std::uint8_t dacWriteIndex = 0;
    std::uint8_t dacWriteComponent = 0;
    std::array<std::uint8_t, 3> dacLatch{};
    std::uint8_t dacReadIndex = 0;
    std::uint8_t dacReadComponent = 0;
    std::uint8_t lastStatus = 0xFF; // the value the last read of 3DAh returned (none yet)
};

// One entry of the keyboard BIOS buffer: the character in the low byte, the scan code in
// the high byte. Keys without a character have character 0.
using KeyWord = std::uint16_t;
constexpr KeyWord MakeKeyWord(std::uint8_t character, std::uint8_t scanCode) {
    return Narrow<KeyWord>(character | (scanCode << 8));
}

struct Keyboard {
    static constexpr int BufferSize = 15; // the BIOS ring of 16 words keeps one slot free
    std::array<KeyWord, BufferSize> buffer{};
    int head = 0;
    int count = 0;
    bool breakPending = false;
    // Typematic: a held key repeats after the delay, then at the rate.
    std::uint8_t delayCode = 1;   // power-on default: 500 ms
    std::uint8_t rateCode = 0x0B; // power-on default: 10.9 per second
    bool keyHeld = false;
    KeyWord heldKey = 0;
    Ticks nextRepeatAt = 0;
};

struct Console {
    std::uint8_t column = 1; // cursor, 1-based, within the 80x25 area
    std::uint8_t row = 1;
    std::uint8_t textAttr = 0x07;
    std::uint8_t startAttr = 0x07;
    bool graphicsOutput = false;
    bool pendingScanCode = false; // an extended key's scan code is to be read next
    std::uint8_t scanCode = 0;
    bool breakChecking = false;
};

struct Pc;

// The 8253 timer's channel 0 (see timer.h).
struct Pit {
    std::uint32_t reload = 65536; // the count the channel runs through, 1..65536
    std::uint32_t pendingReload = 65536;
    bool highByteNext = false;
    std::uint8_t lowByte = 0;
    std::int64_t countsToInterrupt = 65536;
};

// The 8259's state for IRQ 0.
struct Pic {
    bool inService = false;
    std::uint64_t endOfInterrupts = 0;
};

struct InterruptVector {
    void (*handler)(Pc& pc, void* context) = nullptr;
    void* context = nullptr;
    bool operator==(const InterruptVector&) const = default;
};

// Something that answers on the bus and makes the sound samples (the OPL2 chip).
struct PortDevice;
struct SoundDevice;

// Services the host provides beneath the emulation.
struct Host {
    virtual ~Host() = default;
    // Real time: the emulated time the host has reached; the clock never runs behind it.
    // A virtual-clock host leaves the clock alone.
    virtual Ticks Now(const Pc& pc);
    // The clock is about to move forward to `until`: catch up with real time (sleeping and
    // pumping events, never spinning). Called before the clock moves.
    virtual void WaitUntil(Pc& pc, Ticks until);
    // The screen as shown when retrace `frame` (1, 2, ...) begins.
    virtual void OnRetrace(Pc& pc, std::uint64_t frame);
    // The program asks for a key and the keyboard buffer is empty.
    virtual void KeyWanted(Pc& pc);
    // Something happened the host may want to record (mode change, console write, file open,
    // exit code).
    virtual void Trace(Pc& pc, const std::string& line);
    // Text written on the text screen, as UTF-8, for the terminal.
    virtual void TerminalOutput(Pc& pc, std::string_view utf8);
    // The console is about to write `bytes` (code page 437) at its cursor in its colour
    // (pc.console), on either screen: for a host that follows what the program shows.
    virtual void ConsoleWritten(Pc& pc, std::string_view bytes);
};

// A device on the I/O bus.
struct PortDevice {
    virtual ~PortDevice() = default;
    virtual std::uint8_t In(Pc& pc, std::uint16_t port) = 0;
    virtual void Out(Pc& pc, std::uint16_t port, std::uint8_t value) = 0;
};

// A sound chip on the bus: gives one sample of the sound timeline at a time.
struct SoundDevice : PortDevice {
    virtual std::int16_t NextSample(Pc& pc) = 0;
    // `count` samples from pc.soundSamples on, during which nothing but the device itself runs,
    // counted in pc.soundSamples; `out` may be null. By default one NextSample after another.
    virtual void RenderSamples(Pc& pc, std::int16_t* out, std::size_t count);
};

struct HeapBlock {
    std::uint8_t* address;
    std::unique_ptr<std::uint8_t[]> memory;
    std::size_t size;
};

// Faults a test or a fuzz run plans for the machine, to see the program end cleanly when the
// platform fails it. The default plan fails nothing.
struct FaultPlan {
    // Reads of this file (a bare name) fail with `readErrorNumber` once `readableBytes` of it
    // have been read; the open itself succeeds. An empty name or error number 0: no read fault.
    std::string failingFile;
    int readErrorNumber = 0;
    std::size_t readableBytes = 0;
};

// A file the run-time finds under its bare name before it looks in the data directory.
struct MemoryFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// A line of an issue's own contents (text in code page 437, in screen order) that the host's
// start read before the program runs; the program's contents table is assigned from them in
// place of the contents compiled in.
struct ContentsRecord {
    bool isArticle = false;
    int row = 0;
    std::string key;
    std::string title;
};

struct RunTime {
    std::uint32_t randSeed = 0;
    std::string dataDir = ".";         // where the program's bare file names are found
    std::string commandTail;           // the DOS command tail, as typed after the program name
    std::uint64_t timeOfDaySeed = 0;   // what the time of day reads at start
    std::function<void(Pc&)> exitWork; // run once by the program's end (the music stop)
    bool ending = false;
    // The heap: what the program may allocate in all (a real-mode program has well under
    // 640 KiB), and the blocks it holds.
    std::size_t heapLimitBytes = 400 * 1024;
    std::size_t heapBytesInUse = 0;
    std::vector<HeapBlock> heapBlocks;
    FaultPlan faults;
    std::vector<MemoryFile> memoryFiles;       // in-memory files (tests, fuzzing, an issue's zip)
    std::vector<ContentsRecord> issueContents; // empty: the contents compiled in
};

struct Pc {
    Vga vga;
    Keyboard keyboard;
    Console console;
    RunTime runtime;
    Ticks clock = 0;
    Host* host = nullptr;
    SoundDevice* opl = nullptr; // 388h/389h; none: the port reads FFh
    Pit pit;
    Pic pic;
    PcSpeaker speaker; // changed under interruptLock: the sound side reads it
    std::array<InterruptVector, 256> vectors{};
    std::uint64_t timeOfDayTicks = 0;   // counted by the system's timer handler
    std::uint64_t soundSamples = 0;     // samples of the sound timeline rendered so far
    std::recursive_mutex interruptLock; // held while interrupts are disabled or a tick runs
    int interruptsDisabled = 0;

    Pc();
    explicit Pc(Host* h) : Pc() { host = h; }
};

// The I/O bus.
std::uint8_t InPort(Pc& pc, std::uint16_t port);
void OutPort(Pc& pc, std::uint16_t port, std::uint8_t value);

// Moves the clock forward to `until`, delivering each retrace start on the way to the host
// and running the keyboard's auto-repeat.
void AdvanceClock(Pc& pc, Ticks until);
// Moves the clock up to the host's real time (no-op for a virtual clock).
void SyncClock(Pc& pc);
// Frame number of the last retrace begun at or before `t` (0 before the first).
constexpr std::uint64_t FrameAt(Ticks t) {
    return t / TicksPerFrame;
}
constexpr bool InVerticalRetrace(Ticks t) {
    return t >= TicksPerFrame && (t % TicksPerFrame) < RetraceTicks;
}

void TraceEvent(Pc& pc, const std::string& line);

// The program's end: runs the exit work once, records the exit code and unwinds to the host,
// which catches ProgramEnd. Nothing else catches it.
struct ProgramEnd {
    int exitCode;
};
[[noreturn]] void EndProgram(Pc& pc, int exitCode);
// The run-time's error report (e.g. 100 for a read past the end of a file), then the end.
[[noreturn]] void RunTimeError(Pc& pc, int errorNumber);
