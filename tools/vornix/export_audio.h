// The music for the web edition: one pass of the song, played by the reader's player on
// the emulated chip, and its encoding as Ogg Vorbis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How long the song plays on past its loop point while it fades out.
constexpr double SongFadeSeconds = 2.0;
// The longest pass rendered: a song that has not come back to a position by then is cut here.
constexpr double SongPassLimitSeconds = 30.0 * 60.0;
// The encoder's quality (-0.1 .. 1.0): about 110 kbit/s for a mono 50 kHz signal.
constexpr float VorbisQuality = 0.4F;

struct SongPass {
    std::vector<std::int16_t> samples; // at the chip's own rate, mono
    std::uint64_t passSamples = 0;     // up to the loop point, before the fade
    int loopPosition = -1;             // the order-list position the song comes back to
    bool cut = false;                  // no loop point within SongPassLimitSeconds
};

// Plays `module` from its start until the player first comes back to an order-list position it
// has already played (the end of the list or a jump back), then SongFadeSeconds more with a
// linear fade to silence. False with the player's reason when it refuses the module.
bool RenderSongPass(const std::vector<std::uint8_t>& module, SongPass& pass, std::string& error);

// Encodes mono 16-bit samples as an Ogg Vorbis file; `title` goes into its TITLE comment.
bool WriteOggVorbis(const std::string& path, const std::vector<std::int16_t>& samples, int rateHz,
                    const std::string& title, std::string& error);
