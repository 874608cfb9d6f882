// The OPL2 chip on the PC's bus: port 388h takes the register index and reads the status,
// port 389h takes the data. The chip is clocked by the sound timeline: the PC asks it for one
// sample after another (NextSample), or for the samples up to the next timer interrupt
// (RenderSamples), so its timers run on sample time.
//
// The bus has time of its own: every access to 388h/389h lasts one ISA I/O cycle of 4 chip
// clocks (1.1 microseconds), so a register write with the player's 6 + 22 status reads takes
// 120 chip clocks, about 1.7 samples. A write is made before the sample its data access
// ends in (the sample the register log gives it), and goes onto the chip at the bus pace
// (OplBusPace), as a register log of it is rendered. Without this, all the writes of one
// timer tick would land before one sample, and a key-off followed by a key-on would never be
// seen.
#pragma once

#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/pc.h"
#include "platform/vgm_file.h"

#include <cstdint>
#include <deque>

struct Opl2Port : SoundDevice {
    static constexpr std::uint64_t AccessClocks = 4;
    struct PendingWrite {
        std::uint64_t madeSample; // the sample it is made before (the log's index)
        std::uint64_t chipSample; // the sample it reaches the chip before, at the bus pace
        Opl2Landing landing;      // where in that sample's period it lands
        std::uint8_t reg;
        std::uint8_t value;
    };

    Opl2 chip;
    OplLogWriter* log = nullptr; // when set, every write with the sample it lands before
    VgmWriter* vgm = nullptr;    // the same, as a VGM
    std::uint64_t busClock = 0;  // when the bus is free again, in chip clocks
    OplBusPace pace;             // the writes' way onto the chip
    std::uint8_t index = 0;
    std::deque<PendingWrite> pending;

    Opl2Port() { ResetOpl2(chip); }
    std::uint8_t In(Pc& pc, std::uint16_t port) override;
    void Out(Pc& pc, std::uint16_t port, std::uint8_t value) override;
    std::int16_t NextSample(Pc& pc) override;
    // Renders the samples between the writes' arrivals in runs.
    void RenderSamples(Pc& pc, std::int16_t* out, std::size_t count) override;
};
