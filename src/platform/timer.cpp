/*
 * Runs the timer interrupt on the sound timeline. RenderSound counts the timer down sample by
 * sample, calls the handler at vector 8 when it runs out, and lets the chip render the stretch up
 * to the next interrupt. The interrupt lock keeps that work apart from code that has interrupts
 * disabled.
 */
#include "platform/timer.h"

#include "platform/narrow.h"

#include <algorithm>

InterruptVector DosGetVector(Pc& pc, std::uint8_t number) {
    return pc.vectors[number];
}

void DosSetVector(Pc& pc, std::uint8_t number, InterruptVector vector) {
    pc.vectors[number] = vector;
}

void DisableInterrupts(Pc& pc) {
    // The lock comes first so that the counter changes only under it; EnableInterrupts undoes the
    // two in reverse. Each call needs its matching call on the same thread.
    pc.interruptLock.lock();
    ++pc.interruptsDisabled;
}

void EnableInterrupts(Pc& pc) {
    --pc.interruptsDisabled;
    pc.interruptLock.unlock();
}

void SystemTimerHandler(Pc& pc, void*) {
    ++pc.timeOfDayTicks;
    OutPort(pc, InterruptControllerPort, EndOfInterrupt);
}

namespace {

// IRQ 0: the handler at vector 8 runs unless the last one has not ended its interrupt.
void TimerInterruptRequest(Pc& pc) {
    // A request that comes during service is dropped, not queued.
    if (pc.pic.inService) {
        return;
    }
    const InterruptVector vector = pc.vectors[TimerVector];
    if (vector.handler == nullptr) {
        return;
    }
    pc.pic.inService = true;
    vector.handler(pc, vector.context);
}

} // namespace

void RenderSound(Pc& pc, std::int16_t* out, std::size_t count) {
    std::lock_guard<std::recursive_mutex> interruptsOff(pc.interruptLock);
    std::size_t i = 0;
    while (i < count) {
        pc.pit.countsToInterrupt -= TimerCountsPerSample;
        // A reload below 24 can run out several times within one sample, hence a loop.
        while (pc.pit.countsToInterrupt <= 0) {
            pc.pit.reload = pc.pit.pendingReload;
            pc.pit.countsToInterrupt += pc.pit.reload;
            TimerInterruptRequest(pc);
        }
        // This sample and those before the next interrupt run no program code: the chip
        // renders them in one call.
        const std::size_t run = std::min<std::size_t>(
            count - i,
            1 + Narrow<std::size_t>((pc.pit.countsToInterrupt - 1) / TimerCountsPerSample));
        // The first sample's counts are already taken. With 100 left, the run is 5 samples and 96
        // more counts go, leaving 4.
        pc.pit.countsToInterrupt -= Narrow<std::int64_t>(TimerCountsPerSample * (run - 1));
        std::int16_t* const samples = out != nullptr ? out + i : nullptr;
        if (pc.opl != nullptr) {
            pc.opl->RenderSamples(pc, samples, run);
        } else {
            if (samples != nullptr) {
                std::fill_n(samples, run, 0);
            }
            // CatchUpSound waits for this count, so it must advance without a chip too.
            pc.soundSamples += run;
        }
        i += run;
    }
}

void CatchUpSound(Pc& pc, Ticks t) {
    const std::uint64_t due = SamplesBefore(t);
    while (pc.soundSamples < due) {
        const std::size_t n =
            Narrow<std::size_t>(std::min<std::uint64_t>(due - pc.soundSamples, 4096));
        RenderSound(pc, nullptr, n);
    }
}
