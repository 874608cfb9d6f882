// The sequencer: one timer tick at a time. Every ticksPerRow ticks it reads a row of all nine
// tracks and runs each event's row action and note start; on the ticks between it runs the
// effects' tick actions. The song loops until the player stops.
//
// The effects and the extended effect's sub-commands: ModuleEffect and ExtendedCommand in
// music/music_module.h.
#pragma once

#include "music/player_state.h"
#include "platform/pc.h"

#include <cstdint>

// The timer's input clock as the player counts it (tempo counter = this / ticks per second).
constexpr std::uint32_t PlayerTimerClockHz = 1'193'180;
constexpr std::uint16_t StandardTimerCounter = 0xFFFF; // about 18.2 ticks per second
constexpr std::uint8_t StartTicksPerRow = 6;

// Points the nine channels at the tracks of the current position's pattern.
void LoadPositionTracks(const MusicModule& module, PlayerState& state);
// Writes a channel 0 counter to port 40h, low byte then high byte.
void WriteTimerCounter(Pc& pc, std::uint16_t counter);
// One timer tick of the player (nothing at all without a chip).
void PlayerTick(Pc& pc, MusicPlayer& player);
