#include "platform/opl2_port.h"

#include <algorithm>

namespace {

// The bus is taken for one cycle from now, or from when it is free.
std::uint64_t TakeBus(Opl2Port& opl, const Pc& pc) {
    opl.busClock =
        std::max(opl.busClock, pc.soundSamples * Opl2ClocksPerSample) + Opl2Port::AccessClocks;
    return opl.busClock;
}

} // namespace

std::uint8_t Opl2Port::In(Pc& pc, std::uint16_t port) {
    TakeBus(*this, pc);
    // Only 388h answers; 389h is write-only and floats.
    return port == Opl2StatusPort ? ReadOpl2Status(chip) : OpenBusByte;
}

void Opl2Port::Out(Pc& pc, std::uint16_t port, std::uint8_t value) {
    const std::uint64_t at = TakeBus(*this, pc);
    if (port == Opl2IndexPort) {
        index = value;
    } else if (port == Opl2DataPort) {
        pending.push_back(PendingWrite{at, index, value});
    }
}

std::int16_t Opl2Port::NextSample(Pc& pc) {
    // The writes that have reached the chip by the start of this sample.
    const std::uint64_t now = pc.soundSamples * Opl2ClocksPerSample;
    while (!pending.empty() && pending.front().clock <= now) {
        const PendingWrite w = pending.front();
        pending.pop_front();
        if (log != nullptr) {
            WriteOplLog(*log, pc.soundSamples, w.reg, w.value);
        }
        if (vgm != nullptr) {
            WriteVgm(*vgm, pc.soundSamples, w.reg, w.value);
        }
        WriteOpl2Register(chip, w.reg, w.value);
    }
    return Opl2NextSample(chip);
}
