#include "vornix/module_render.h"

#include "music/music_player.h"
#include "platform/narrow.h"
#include "platform/opl2_port.h"
#include "platform/timer.h"

#include <algorithm>
#include <array>
#include <memory>

bool RenderModule(const std::vector<std::uint8_t>& module, std::uint64_t sampleCount,
                  const SampleSink& sink, OplLogWriter* log, std::string& error, VgmWriter* vgm) {
    const MusicModule image{module.data(), module.size()};
    error = CheckModule(image);
    if (!error.empty()) {
        return false;
    }
    auto pc = std::make_unique<Pc>();
    auto chip = std::make_unique<Opl2Port>();
    chip->log = log;
    chip->vgm = vgm;
    pc->opl = chip.get();
    MusicPlayer player;
    auto state = std::make_unique<PlayerState>();
    PlayerStart(*pc, player, image, state.get());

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
    PlayerStop(*pc, player);
    return true;
}
