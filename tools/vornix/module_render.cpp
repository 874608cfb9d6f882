#include "vornix/module_render.h"

#include "music/music_player.h"
#include "platform/timer.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

// The bus is taken for one cycle from now, or from when it is free.
std::uint64_t TakeBus(BusTimedOpl& opl, const Pc& pc) {
    opl.busClock =
        std::max(opl.busClock, pc.soundSamples * Opl2ClocksPerSample) + BusTimedOpl::AccessClocks;
    return opl.busClock;
}

} // namespace

std::uint8_t BusTimedOpl::In(Pc& pc, std::uint16_t port) {
    TakeBus(*this, pc);
    return port == 0x388 ? ReadOpl2Status(chip) : 0xFF;
}

void BusTimedOpl::Out(Pc& pc, std::uint16_t port, std::uint8_t value) {
    const std::uint64_t at = TakeBus(*this, pc);
    if (port == 0x388) {
        index = value;
    } else if (port == 0x389) {
        pending.push_back(Pending{at, index, value});
    }
}

std::int16_t BusTimedOpl::NextSample(Pc& pc) {
    // The writes made up to the start of this sample.
    const std::uint64_t now = pc.soundSamples * Opl2ClocksPerSample;
    while (!pending.empty() && pending.front().clock <= now) {
        const Pending w = pending.front();
        pending.pop_front();
        if (log != nullptr) {
            WriteOplLog(*log, pc.soundSamples, w.reg, w.value);
        }
        WriteOpl2Register(chip, w.reg, w.value);
    }
    return Opl2NextSample(chip);
}

bool RenderModule(const std::vector<std::uint8_t>& module, std::uint64_t sampleCount,
                  const SampleSink& sink, OplLogWriter* log, std::string& error) {
    const MusicModule image{module.data(), module.size()};
    error = CheckModule(image);
    if (!error.empty()) {
        return false;
    }
    auto pc = std::make_unique<Pc>();
    auto chip = std::make_unique<BusTimedOpl>();
    chip->log = log;
    pc->opl = chip.get();
    MusicPlayer player;
    auto state = std::make_unique<PlayerState>();
    PlayerStart(*pc, player, image, state.get());

    std::array<std::int16_t, 4096> block{};
    for (std::uint64_t done = 0; done < sampleCount;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), sampleCount - done));
        RenderSound(*pc, block.data(), n);
        if (sink) {
            sink(block.data(), n);
        }
        done += n;
    }
    // The stop's reset lies past the end of the render; it stays out of the log.
    chip->log = nullptr;
    PlayerStop(*pc, player);
    return true;
}
