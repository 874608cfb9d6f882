#include "vornix/module_render.h"

#include "music/music_player.h"
#include "platform/narrow.h"
#include "platform/opl2_port.h"
#include "platform/timer.h"

#include <algorithm>
#include <array>
#include <memory>

bool StartOfflinePlayer(const std::vector<std::uint8_t>& module, OfflinePlayer& p,
                        std::string& error) {
    const MusicModule image{module.data(), module.size()};
    error = CheckModule(image);
    if (!error.empty()) {
        return false;
    }
    p.pc = std::make_unique<Pc>();
    p.chip = std::make_unique<Opl2Port>();
    p.pc->opl = p.chip.get();
    p.state = std::make_unique<PlayerState>();
    PlayerStart(*p.pc, p.player, image, p.state.get());
    return true;
}

bool RenderModule(const std::vector<std::uint8_t>& module, std::uint64_t sampleCount,
                  const SampleSink& sink, OplLogWriter* log, std::string& error, VgmWriter* vgm) {
    OfflinePlayer p;
    if (!StartOfflinePlayer(module, p, error)) {
        return false;
    }
    Pc* const pc = p.pc.get();
    Opl2Port* const chip = p.chip.get();
    // The writes of the start are made before the first sample: they reach the captures then.
    chip->log = log;
    chip->vgm = vgm;

    std::array<std::int16_t, 4096> block{};
    for (std::uint64_t done = 0; done < sampleCount;) {
        const auto n =
            Narrow<std::size_t>(std::min<std::uint64_t>(block.size(), sampleCount - done));
        RenderSound(*pc, block.data(), n);
        if (sink) {
            sink(block.data(), n);
        }
        done += n;
    }
    // The stop's reset lies past the end of the render; it stays out of the captures.
    chip->log = nullptr;
    chip->vgm = nullptr;
    PlayerStop(*pc, p.player);
    return true;
}
