// Loading the module and running the player from the timer interrupt: the module file and the
// working block on the heap, the chip probe and reset, vector 8 and the 8253's channel 0.
//
// Ports: 388h/389h the FM chip (see opl_voice.h), 40h the timer counter (low, then high byte),
// 20h the interrupt controller (end of interrupt 20h).
#pragma once

#include "music/player_state.h"
#include "music/sequencer.h"
#include "platform/narrow.h"
#include "platform/pc.h"

#include <cstdint>
#include <string_view>

// The tempo at the start, in ticks a second, and its counter: 1,193,180 / 50 = 23,863 (5D37h),
// as the tempo effect computes it.
constexpr std::uint32_t StartTicksPerSecond = 50;
constexpr std::uint16_t PlayerTimerCounter =
    Narrow<std::uint16_t>(PlayerTimerClockHz / StartTicksPerSecond);
static_assert(PlayerTimerCounter == 0x5D37);

// Loads the module and starts the player; from then on every end of the program runs
// StopMusic once before the memory goes. When the file cannot be opened it writes the sound
// error under the banner and ends the program with exit code 1; a module the player cannot
// play safely is refused the same way, with what is wrong, before anything is switched.
void StartMusic(Pc& pc, MusicPlayer& player, std::string_view fileName);
// Stops the player, silences the chip and frees the memory; does nothing when the music is
// not loaded. The normal end calls it itself; other ends reach it through the exit work.
void StopMusic(Pc& pc, MusicPlayer& player);

// The memory side. LoadMusicFile leaves `loaded` false, with nothing allocated, when the file
// cannot be opened or is 64 KiB or larger; a failed read or a full heap ends the program
// through the run-time's error report.
void LoadMusicFile(Pc& pc, MusicFile& file);
void FreeMusicFile(Pc& pc, MusicFile& file);

// Resets the chip, prepares the block (zeros, the track table, speed 6) and installs the
// timer interrupt at 50 ticks per second. The image must have passed CheckModule.
void PlayerStart(Pc& pc, MusicPlayer& player, MusicModule module, PlayerState* state);
// Undoes PlayerStart: counter FFFFh, the saved vector back, the chip reset. Safe to call when
// the player is not installed (it then does nothing).
void PlayerStop(Pc& pc, MusicPlayer& player);
// Probes for the chip (status bit 6 clear after a timer preset) and, when it answers, writes
// every register 01h-FFh: 3Fh to the total levels 40h-5Fh, 0 elsewhere; then 20h to 01h.
void ResetChip(Pc& pc, MusicPlayer& player);
// The vector 8 handler; `context` is the MusicPlayer. Ends the interrupt itself and does not
// chain to the previous handler.
void TimerInterrupt(Pc& pc, void* context);
