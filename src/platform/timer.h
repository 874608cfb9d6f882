// The timer interrupt of the emulated PC: the 8253 channel 0, the 8259's end of interrupt,
// the interrupt vector table with the DOS get/set-vector services, and the sound timeline
// the interrupt is scheduled on.
//
// Register map:
//   40h  8253 channel 0 counter; the system leaves it loading low byte then high byte, and a
//        new count takes effect when the current one runs out (0 stands for 65,536)
//   20h  8259 command port; 20h is the end of interrupt that lets the next IRQ 0 in
//
// The 8253 is clocked at 14.31818 MHz / 12 (1,193,181.67 Hz, the PC's "1,193,182 Hz") and
// the OPL2 at 14.31818 MHz / 4 (Opl2MasterClockHz), so the timer counts once per 3 chip clocks;
// with one sample per 72 chip clocks it counts exactly 24 per sample, and its interrupts fall on
// the sample timeline without rounding or drift.
#pragma once

#include "platform/narrow.h"
#include "platform/opl2_registers.h"
#include "platform/pc.h"

#include <cstddef>
#include <cstdint>

constexpr std::uint64_t ChipClocksPerTimerCount = 3;
constexpr std::uint32_t TimerCountsPerSample =
    Narrow<std::uint32_t>(Opl2ClocksPerSample / ChipClocksPerTimerCount);
static_assert(Opl2ClocksPerSample % ChipClocksPerTimerCount == 0 && TimerCountsPerSample == 24);
// The timer's input clock, 1,193,181.67 Hz.
constexpr double TimerClockHz =
    static_cast<double>(Opl2MasterClockHz) / static_cast<double>(ChipClocksPerTimerCount);
constexpr std::uint8_t TimerVector = 0x08;
constexpr std::uint16_t TimerCounterPort = 0x40;
constexpr std::uint16_t InterruptControllerPort = 0x20;
constexpr std::uint8_t EndOfInterrupt = 0x20;

// Samples of the sound timeline that lie before emulated time `t`.
// samples = t * 3,579,545 / (72 * 25,175,000), split so that the product cannot overflow.
constexpr std::uint64_t SamplesBefore(Ticks t) {
    constexpr std::uint64_t num = Opl2MasterClockHz;
    constexpr std::uint64_t den = Opl2ClocksPerSample * DotClockHz;
    return (t / den) * num + (t % den) * num / den;
}

// DOS interrupt 21h functions 35h and 25h.
InterruptVector DosGetVector(Pc& pc, std::uint8_t number);
void DosSetVector(Pc& pc, std::uint8_t number, InterruptVector vector);

// "Interrupts disabled": while held, no timer interrupt runs (the sound side waits).
void DisableInterrupts(Pc& pc);
void EnableInterrupts(Pc& pc);

// Renders `count` samples of the sound timeline: the timer counts down 24 per sample and
// raises IRQ 0 whenever it runs out, before the sample is taken; then the chip (if any)
// gives the sample. `out` may be null when nobody listens. Takes the interrupt lock itself.
void RenderSound(Pc& pc, std::int16_t* out, std::size_t count);
// Renders (and drops, or hands to `sink`) the samples up to emulated time `t`: the sound
// timeline following the emulated clock, for hosts without an audio device.
void CatchUpSound(Pc& pc, Ticks t);
// The system's own vector 8 handler: counts the time of day and ends the interrupt.
void SystemTimerHandler(Pc& pc, void* context);
