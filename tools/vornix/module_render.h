// The player and the emulated chip on a PC of their own, offline: renders a module's music
// sample by sample on the sound timeline, as fast as the machine allows.
#pragma once

#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/pc.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The chip on the bus with the bus's own time: every access to ports 388h/389h lasts one
// ISA I/O cycle, so a register write with its 6 + 22 status reads takes 120 chip clocks,
// about 1.7 samples, and reaches the chip when a card would receive it. Without this the
// writes of a timer tick would all land before one sample, and a key-off followed by a
// key-on would never be seen: no note could start again.
struct BusTimedOpl : SoundDevice {
    // One ISA I/O cycle in chip clocks (3,579,545 Hz): 4 clocks, 1.1 microseconds.
    static constexpr std::uint64_t AccessClocks = 4;

    struct Pending {
        std::uint64_t clock; // when the write reaches the chip, in chip clocks
        std::uint8_t reg;
        std::uint8_t value;
    };
    Opl2 chip;
    OplLogWriter* log = nullptr; // when set, every write with the sample it lands before
    std::uint64_t busClock = 0;  // when the bus is free again
    std::uint8_t index = 0;
    std::deque<Pending> pending;

    BusTimedOpl() { ResetOpl2(chip); }
    std::uint8_t In(Pc& pc, std::uint16_t port) override;
    void Out(Pc& pc, std::uint16_t port, std::uint8_t value) override;
    std::int16_t NextSample(Pc& pc) override;
};

// Receives the samples in blocks, in order.
using SampleSink = std::function<void(const std::int16_t* samples, std::size_t count)>;

// Plays `module` from its start for `sampleCount` samples at the chip's own rate, handing
// the samples to `sink` and, when `log` is given, every register write to it. Returns false
// with what is wrong when the player would refuse the module.
bool RenderModule(const std::vector<std::uint8_t>& module, std::uint64_t sampleCount,
                  const SampleSink& sink, OplLogWriter* log, std::string& error);
