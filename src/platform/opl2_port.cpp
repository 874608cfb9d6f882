#include "platform/opl2_port.h"

#include "platform/narrow.h"

#include <algorithm>
#include <array>

namespace {

// The bus is taken for one cycle from now, or from when it is free.
std::uint64_t TakeBus(Opl2Port& opl, const Pc& pc) {
    opl.busClock =
        std::max(opl.busClock, pc.soundSamples * Opl2ClocksPerSample) + Opl2Port::AccessClocks;
    return opl.busClock;
}

// The writes that have reached the chip by the start of sample `sample`.
void ApplyArrivedWrites(Opl2Port& opl, std::uint64_t sample) {
    while (!opl.pending.empty() && opl.pending.front().chipSample <= sample) {
        const Opl2Port::PendingWrite w = opl.pending.front();
        opl.pending.pop_front();
        if (opl.log != nullptr) {
            WriteOplLog(*opl.log, w.madeSample, w.reg, w.value);
        }
        if (opl.vgm != nullptr) {
            WriteVgm(*opl.vgm, w.madeSample, w.reg, w.value);
        }
        WriteOpl2RegisterLanding(opl.chip, w.reg, w.value, w.landing);
    }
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
        const std::uint64_t made = (at + Opl2ClocksPerSample - 1) / Opl2ClocksPerSample;
        const std::uint64_t chipSample = PaceOplWrite(pace, made, index);
        pending.push_back(PendingWrite{made, chipSample, pace.lastLanding, index, value});
    }
}

std::int16_t Opl2Port::NextSample(Pc& pc) {
    ApplyArrivedWrites(*this, pc.soundSamples);
    return Opl2NextSample(chip);
}

void Opl2Port::RenderSamples(Pc& pc, std::int16_t* out, std::size_t count) {
    std::array<std::int16_t, 256> discarded; // where the samples go when the caller keeps none
    while (count > 0) {
        ApplyArrivedWrites(*this, pc.soundSamples);
        // Up to the sample the next queued write reaches (a later one than this).
        std::uint64_t run = count;
        if (!pending.empty()) {
            run = std::min(run, pending.front().chipSample - pc.soundSamples);
        }
        if (out == nullptr) {
            run = std::min<std::uint64_t>(run, discarded.size());
        }
        const std::size_t n = Narrow<std::size_t>(run);
        RenderOpl2(chip, out != nullptr ? out : discarded.data(), n);
        pc.soundSamples += n;
        count -= n;
        if (out != nullptr) {
            out += n;
        }
    }
}
