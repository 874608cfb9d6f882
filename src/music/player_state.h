// The player's records: the working block that changes while a module plays, the module
// file, and the player record the shell owns (everything the timer interrupt needs, no
// globals).
#pragma once

#include "music/music_module.h"
#include "platform/pc.h"

#include <array>
#include <cstdint>
#include <string>

struct ChannelState {
    std::uint8_t note = 0;       // 1-12 of the current sound; 0 before the first note
    std::uint8_t octave = 0;     // its block, 0-7
    std::uint8_t instrument = 0; // last instrument given, 0 = none yet
    std::uint8_t effect = 0;     // effect and parameter of the last event
    std::uint8_t param = 0;
    std::uint8_t volume = 0;       // 0-63
    std::uint8_t arpPhase = 0;     // 0-2
    std::int16_t pitchOffset = 0;  // pitch steps added by slides and portamento
    std::uint16_t portaTarget = 0; // pitch the tone portamento moves to
    std::uint8_t portaSpeed = 0;   // last non-zero parameter of any event on the channel
};

// The working block: 1314 bytes in the packed layout; here a plain record with the same fields
// in the same order (and the compiler's padding), filled with zeros when the player starts.
struct PlayerState {
    std::array<std::uint16_t, TrackTableSize> trackStart{}; // 0 = track absent
    std::array<std::uint16_t, ModuleChannels> readPos{};
    // Per channel, bit 7: inside a run of empty rows; bits 0-6: empty rows still to come.
    std::array<std::uint8_t, ModuleChannels> skip{};
    std::uint8_t position = 0;
    std::uint8_t row = 0;
    std::uint8_t countdown = 0;
    std::uint8_t ticksPerRow = 0;
    std::uint8_t evNote = 0;
    std::uint8_t evOctave = 0;
    std::uint8_t evInstrument = 0;
    std::uint8_t evEffect = 0;
    std::uint8_t evParam = 0;
    std::array<ChannelState, ModuleChannels> channels{};
    std::array<std::uint8_t, ModuleChannels> carrierLevel{};
    std::array<std::uint8_t, ModuleChannels> modulatorLevel{};
};

constexpr std::uint8_t SkipRun = 0x80;
constexpr std::uint8_t SkipRows = 0x7F;

// The module file: its name, its size and the two memory blocks.
struct MusicFile {
    std::string fileName;       // at most 255 characters
    std::uint32_t fileSize = 0; // the file's own size, before it is cut to 16 bits
    std::uint16_t moduleSize = 0;
    bool loaded = false;
    std::uint8_t* module = nullptr;
    PlayerState* state = nullptr;
};

// All of the player, owned by the shell for the whole run.
struct MusicPlayer {
    MusicFile file;
    // What the timer interrupt works on: the image and the block.
    MusicModule module;
    PlayerState* state = nullptr;
    bool chipPresent = false; // set by the chip probe, never cleared
    InterruptVector savedVector;
    bool playing = false; // the player's handler is installed
    // A jump or break asked for on the current row.
    bool breakPending = false;
    std::uint8_t breakRow = 0;
    std::uint8_t breakPosition = 0;
    // The last value written to register BDh.
    std::uint8_t depthShadow = 0;
};
