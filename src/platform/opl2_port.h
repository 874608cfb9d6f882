// The OPL2 chip on the PC's bus: port 388h takes the register index and reads the status,
// port 389h takes the data. The chip is clocked by the sound timeline: the PC asks it for one
// sample after another (NextSample), so its timers run on sample time and every write lands
// before the sample the timeline has reached.
#pragma once

#include "platform/opl2.h"
#include "platform/opl_log.h"
#include "platform/pc.h"

struct Opl2Port : SoundDevice {
    Opl2 chip;
    OplLogWriter* log = nullptr; // when set, every register write is recorded here

    Opl2Port() { ResetOpl2(chip); }
    std::uint8_t In(Pc& pc, std::uint16_t port) override;
    void Out(Pc& pc, std::uint16_t port, std::uint8_t value) override;
    std::int16_t NextSample(Pc& pc) override;
};
