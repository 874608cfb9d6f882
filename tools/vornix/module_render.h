// The player and the emulated chip on a PC of their own, offline: renders a module's music
// sample by sample on the sound timeline, as fast as the machine allows.
#pragma once

#include "music/music_player.h"
#include "platform/opl2.h"
#include "platform/opl2_port.h"
#include "platform/opl_log.h"
#include "platform/pc.h"
#include "platform/vgm_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The player on a PC of its own with the chip on its bus, started on a module: the sound
// timeline (RenderSound on `pc`) then plays it.
struct OfflinePlayer {
    std::unique_ptr<Pc> pc;
    std::unique_ptr<Opl2Port> chip;
    MusicPlayer player;
    std::unique_ptr<PlayerState> state;
};
// False with what is wrong when the player would refuse the module.
bool StartOfflinePlayer(const std::vector<std::uint8_t>& module, OfflinePlayer& p,
                        std::string& error);

// Receives the samples in blocks, in order.
using SampleSink = std::function<void(const std::int16_t* samples, std::size_t count)>;

// Plays `module` from its start for `sampleCount` samples at the chip's own rate, handing
// the samples to `sink` and, when `log` or `vgm` is given, every register write to it.
// Returns false with what is wrong when the player would refuse the module.
bool RenderModule(const std::vector<std::uint8_t>& module, std::uint64_t sampleCount,
                  const SampleSink& sink, OplLogWriter* log, std::string& error,
                  VgmWriter* vgm = nullptr);
