#include "platform/pc.h"

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/narrow.h"
#include "platform/opl2_registers.h"
#include "platform/timer.h"

#include <algorithm>

Ticks Host::Now(const Pc& pc) {
    return pc.clock;
}
void Host::WaitUntil(Pc&, Ticks) {}
void Host::OnRetrace(Pc&, std::uint64_t) {}
void Host::KeyWanted(Pc&) {}
void Host::Trace(Pc&, const std::string&) {}
void Host::TerminalOutput(Pc&, std::string_view) {}
void Host::ConsoleWritten(Pc&, std::string_view) {}

namespace {

// The DAC: writing the write index (3C8h) or the read index (3C7h) starts a new entry;
// three data accesses (red, green, blue) complete one entry and move to the next. The DAC
// keeps the low 6 bits of each component.
void DacWrite(Vga& vga, std::uint8_t value) {
    vga.dacLatch[vga.dacWriteComponent] = value & 0x3F;
    if (++vga.dacWriteComponent == 3) {
        std::copy(vga.dacLatch.begin(), vga.dacLatch.end(),
                  vga.dac.begin() + vga.dacWriteIndex * 3);
        vga.dacWriteComponent = 0;
        ++vga.dacWriteIndex;
    }
}

std::uint8_t DacRead(Vga& vga) {
    const std::uint8_t value = vga.dac[vga.dacReadIndex * 3 + vga.dacReadComponent];
    if (++vga.dacReadComponent == 3) {
        vga.dacReadComponent = 0;
        ++vga.dacReadIndex;
    }
    return value;
}

// Input status 1. A program polls this port until the retrace bit changes; a read that
// would return the same value as the read before it moves the clock on to the next change
// of the bit first, so the poll sees every change exactly where it happens and the time in
// between is spent waiting on the host rather than spinning.
std::uint8_t ReadInputStatus(Pc& pc) {
    SyncClock(pc);
    auto status = [](Ticks t) {
        // Bit 3 vertical retrace, bit 0 display inactive: both set during the retrace.
        return InVerticalRetrace(t) ? Wrap8(VerticalRetraceBit | DisplayInactiveBit)
                                    : std::uint8_t{0};
    };
    if (status(pc.clock) == pc.vga.lastStatus) {
        const Ticks frameStart = pc.clock - pc.clock % TicksPerFrame;
        const bool retrace = InVerticalRetrace(pc.clock);
        AdvanceClock(pc, retrace ? frameStart + RetraceTicks : frameStart + TicksPerFrame);
    }
    pc.vga.lastStatus = status(pc.clock);
    return pc.vga.lastStatus;
}

} // namespace

void SoundDevice::RenderSamples(Pc& pc, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::int16_t sample = NextSample(pc);
        if (out != nullptr) {
            out[i] = sample;
        }
        ++pc.soundSamples;
    }
}

Pc::Pc() {
    vectors[TimerVector] = InterruptVector{SystemTimerHandler, nullptr};
    for (auto& cell : vga.textMemory) {
        cell = 0x0720;
    }
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            vga.dac[i * 3 + c] = TextModeColours[i][c];
        }
    }
}

std::uint8_t InPort(Pc& pc, std::uint16_t port) {
    switch (port) {
    case DacWriteIndexPort:
        return pc.vga.dacWriteIndex;
    case DacDataPort:
        return DacRead(pc.vga);
    case InputStatusPort:
        return ReadInputStatus(pc);
    case SystemControlPortB:
        return pc.speaker.portB;
    case Opl2IndexPort: // also Opl2StatusPort
    case Opl2DataPort: {
        // The chip makes samples on the sound side; the bus waits for it between samples.
        if (pc.opl == nullptr) {
            return OpenBusByte;
        }
        std::lock_guard<std::recursive_mutex> chipLock(pc.interruptLock);
        return pc.opl->In(pc, port);
    }
    default:
        return OpenBusByte;
    }
}

void OutPort(Pc& pc, std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case DacReadIndexPort:
        pc.vga.dacReadIndex = value;
        pc.vga.dacReadComponent = 0;
        break;
    case DacWriteIndexPort:
        pc.vga.dacWriteIndex = value;
        pc.vga.dacWriteComponent = 0;
        break;
    case DacDataPort:
        DacWrite(pc.vga, value);
        break;
    case Opl2IndexPort:
    case Opl2DataPort:
        if (pc.opl != nullptr) {
            std::lock_guard<std::recursive_mutex> chipLock(pc.interruptLock);
            pc.opl->Out(pc, port, value);
        }
        break;
    case TimerControlPort: {
        std::lock_guard<std::recursive_mutex> soundSide(pc.interruptLock);
        SpeakerControlWord(pc.speaker, value);
        break;
    }
    case TimerChannel2Port: {
        std::lock_guard<std::recursive_mutex> soundSide(pc.interruptLock);
        SpeakerCounterWrite(pc.speaker, value);
        break;
    }
    case SystemControlPortB: {
        std::lock_guard<std::recursive_mutex> soundSide(pc.interruptLock);
        pc.speaker.portB = value;
        break;
    }
    case TimerCounterPort:
        // Low byte, then high byte; the new count is taken when the current one runs out.
        if (!pc.pit.highByteNext) {
            pc.pit.lowByte = value;
        } else {
            const std::uint32_t count = pc.pit.lowByte | (value << 8);
            pc.pit.pendingReload = count == 0 ? 65536 : count;
        }
        pc.pit.highByteNext = !pc.pit.highByteNext;
        break;
    case InterruptControllerPort:
        if (value == EndOfInterrupt) {
            pc.pic.inService = false;
            ++pc.pic.endOfInterrupts;
        }
        break;
    default:
        break;
    }
}

void AdvanceClock(Pc& pc, Ticks until) {
    while (pc.clock < until) {
        // The next retrace start after the current time, if it comes before `until`.
        const Ticks nextRetrace = (pc.clock / TicksPerFrame + 1) * TicksPerFrame;
        const Ticks step = std::min(nextRetrace, until);
        if (pc.host != nullptr) {
            pc.host->WaitUntil(pc, step);
        }
        pc.clock = step;
        UpdateTypematic(pc);
        if (step == nextRetrace && pc.host != nullptr) {
            pc.host->OnRetrace(pc, FrameAt(step));
        }
    }
}

void SyncClock(Pc& pc) {
    if (pc.host != nullptr) {
        const Ticks now = pc.host->Now(pc);
        if (now > pc.clock) {
            AdvanceClock(pc, now);
        }
    }
}

void TraceEvent(Pc& pc, const std::string& line) {
    if (pc.host != nullptr) {
        pc.host->Trace(pc, line);
    }
}

void EndProgram(Pc& pc, int exitCode) {
    if (!pc.runtime.ending) {
        pc.runtime.ending = true;
        // The exit work runs once, even when it ends the program itself.
        std::function<void(Pc&)> work = std::move(pc.runtime.exitWork);
        pc.runtime.exitWork = nullptr;
        if (work) {
            try {
                work(pc);
            } catch (const ProgramEnd&) {
            }
        }
        TraceEvent(pc, "exit " + std::to_string(exitCode));
    }
    throw ProgramEnd{exitCode};
}
