// The packed FM tracker module: 26 instruments, an order list, a pattern table of nine track
// numbers per pattern, and run-length packed tracks of 64 rows. All words are 16-bit little
// endian; offsets are from the start of the image.
//
// Layout:
//   0      48 bytes    not read (the title, by our compiler)
//   48     26 x 34     instrument records; bytes 0-22 the name, 23-33 eleven OPL2 values
//   932    1           song length L
//   933    1           highest pattern number H
//   934    128         order list
//   1062   10          not read
//   1072   18 x (H+1)  pattern table: nine track numbers per pattern, channels 0-8
//   behind 2           track count T, then T track records: a track number and packed rows
//
// Packed rows: a byte b >= 80h is a run of b - 80h empty rows; b < 80h starts a three-byte
// event: b is the effect parameter, then the word W with the effect in bits 0-3, the
// instrument in bits 4-8, the octave in bits 9-11 and the note in bits 12-15.
#pragma once

#include "platform/issue_files.h"
#include "platform/narrow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int ModuleChannels = 9;
constexpr int ModuleInstruments = 26;
constexpr int ModuleOrderSize = 128;
constexpr int TrackRows = 64;
constexpr int TrackTableSize = 576;

constexpr std::size_t ModuleHeaderOffset = 0;
constexpr std::size_t ModuleHeaderSize = 48;
constexpr std::size_t InstrumentOffset = 48;
constexpr std::size_t InstrumentRecordSize = 34;
constexpr std::size_t InstrumentNameSize = 23;
constexpr std::size_t InstrumentRegisterCount = 11;
constexpr std::size_t SongLengthOffset = 932;
constexpr std::size_t HighestPatternOffset = 933;
constexpr std::size_t OrderListOffset = 934;
constexpr std::size_t ReservedOffset = 1062;
constexpr std::size_t ReservedSize = 10;
constexpr std::size_t PatternTableOffset = 1072;
constexpr std::size_t PatternRecordSize = 2 * ModuleChannels;

constexpr std::uint8_t RunByte = 0x80;
constexpr int EventBytes = 3;
constexpr int NoteCount = 12;
constexpr int OctaveCount = 8;

// The module image: the file's bytes, unchanged; the player never writes to it.
struct MusicModule {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// The module's title as its compiler stores it (the header's bytes up to the first NUL, code
// page 437, trailing blanks dropped), in UTF-8; empty when the module has none.
std::string ModuleTitle(const MusicModule& m);

// The effects of an event (bits 0-3 of its word), by the names of the player and of the text
// form ("arp", "up", "down", "levels", "vol", "jump", "break", "speed"/"tempo", "porta", and
// the extended effect's words); 10-15 do nothing.
enum ModuleEffect : std::uint8_t {
    EffectArpeggio = 0,       // arp: tens and units are the semitones of ticks 2 and 3
    EffectSlideUp = 1,        // up: pitch steps a tick
    EffectSlideDown = 2,      // down
    EffectOperatorLevels = 3, // levels: tens the carrier's loudness digit, units the modulator's
    EffectSetVolume = 4,      // vol: 0-63
    EffectPositionJump = 5,   // jump: the position to go on at
    EffectPatternBreak = 6,   // break: the row of the next position
    EffectSpeedTempo = 7,     // speed 1-31 (ticks a row); tempo 0 or 32-127 (ticks a second)
    EffectTonePortamento = 8, // porta: steps a tick towards the row's note
    EffectExtended = 9,       // a sub-command in the tens digit, its value in the units
};
constexpr int EffectCount = 16;
// The channel volume's range (effect 4; an instrument starts at it).
constexpr std::uint8_t MaxVolume = 63;
constexpr std::uint8_t EffectParamMax = 127;
// The effect 7 parameters from here on (and 0) set the tempo; 1-31 set the speed.
constexpr std::uint8_t FirstTempo = 32;

// The extended effect's sub-commands: the tens digit of its parameter (10-12 do nothing).
enum ExtendedCommand : std::uint8_t {
    ExtendedTremoloDepth = 0,    // tremolo: units 0 off (1 dB), else on (4.8 dB)
    ExtendedVibratoDepth = 1,    // vibrato: units 0 off (7 cents), else on (14 cents)
    ExtendedVolumeSlideUp = 2,   // volslide +u: on every tick of the row
    ExtendedVolumeSlideDown = 3, // volslide -u
    ExtendedVolumeStepUp = 4,    // volstep +u: once, on the row
    ExtendedVolumeStepDown = 5,  // volstep -u
};
constexpr int ExtendedCommandOf(int param) {
    return param / 10;
}
constexpr int ExtendedUnitsOf(int param) {
    return param % 10;
}
constexpr std::uint8_t ExtendedParam(ExtendedCommand command, int units) {
    return Narrow<std::uint8_t>(command * 10 + units);
}

// One decoded event of a track.
struct TrackEvent {
    std::uint8_t note = 0;       // 0 none, 1-12 C..B
    std::uint8_t octave = 0;     // 0-7
    std::uint8_t instrument = 0; // 0 none, 1-26
    std::uint8_t effect = 0;     // 0-15
    std::uint8_t param = 0;      // 0-127
};

constexpr TrackEvent DecodeEvent(std::uint8_t param, std::uint16_t word) {
    return TrackEvent{Narrow<std::uint8_t>(word >> 12), Narrow<std::uint8_t>((word >> 9) & 7),
                      Narrow<std::uint8_t>((word >> 4) & 0x1F), Narrow<std::uint8_t>(word & 0x0F),
                      param};
}
constexpr std::uint16_t EncodeEventWord(const TrackEvent& e) {
    return Narrow<std::uint16_t>((e.note & 0x0F) << 12 | (e.octave & 7) << 9 |
                                 (e.instrument & 0x1F) << 4 | (e.effect & 0x0F));
}

// Reads of the image; a read outside it gives 0 (a checked image never asks for one).
std::uint8_t ModuleByte(const MusicModule& m, std::size_t offset);
std::uint16_t ModuleWord(const MusicModule& m, std::size_t offset);

inline std::uint8_t SongLength(const MusicModule& m) {
    return ModuleByte(m, SongLengthOffset);
}
inline std::uint8_t HighestPattern(const MusicModule& m) {
    return ModuleByte(m, HighestPatternOffset);
}
inline std::uint8_t OrderEntry(const MusicModule& m, int position) {
    return ModuleByte(m, OrderListOffset + Narrow<std::size_t>(position));
}
inline std::uint16_t PatternTrack(const MusicModule& m, int pattern, int channel) {
    return ModuleWord(m, PatternTableOffset + PatternRecordSize * Narrow<std::size_t>(pattern) +
                             2 * Narrow<std::size_t>(channel));
}
inline std::size_t TrackCountOffset(const MusicModule& m) {
    return PatternTableOffset + PatternRecordSize * (HighestPattern(m) + 1u);
}
// The eleven register bytes of an instrument (record bytes 23-33): the modulator's 20h, 40h,
// 60h, 80h and E0h values, the carrier's in the same order, then the channel's C0h.
constexpr int InstrumentModulator = 0;
constexpr int InstrumentCarrier = 5;
constexpr int InstrumentOperatorBytes = 5;
constexpr int InstrumentLevels = 1; // the 40h value within an operator's five
constexpr int InstrumentConnection = 10;
static_assert(InstrumentConnection + 1 == InstrumentRegisterCount);

// Register byte r (0-10) of instrument k (1-26): record byte 23 + r.
inline std::uint8_t InstrumentRegister(const MusicModule& m, int instrument, int r) {
    return ModuleByte(m, InstrumentOffset + InstrumentRecordSize * (instrument - 1u) +
                             InstrumentNameSize + Narrow<std::size_t>(r));
}

// One pass over the track list: for each of the T records in turn, its number, the offset of
// its first packed item and the offset behind its last item. Stops early (returning false)
// when a record does not lie inside the image.
struct TrackRecord {
    std::uint16_t number = 0;
    std::size_t start = 0;
    std::size_t end = 0;
};
bool WalkTrackList(const MusicModule& m, const std::function<void(const TrackRecord&)>& visit);

// Fills the track table: for each stored track number below 576 where its rows begin; the
// entries of tracks the module does not hold stay 0 (no track can start that early).
void BuildTrackTable(const MusicModule& m, std::array<std::uint16_t, TrackTableSize>& table);

// Checks that the player can play the image without leaving it or its tables. Returns an
// empty text when it can, else what is wrong, in a few words (the first of FindModuleProblems).
std::string CheckModule(const MusicModule& m);

// One way the image breaks the bounds, with where it lies and where the song meets it.
struct ModuleProblem {
    std::size_t offset = 0; // the byte of the image it concerns
    int position = -1;      // the first order-list position that meets it; -1 none
    int pattern = -1;       // the pattern played there
    int channel = -1;       // the channel whose track it is
    int track = -1;         // the track number
    int row = -1;           // the row of the track
    std::string text;       // what is wrong, in a few words
};

// Every bound the image breaks, in the order CheckModule looks at them: the sizes, the song
// length, the order list by position, the track list record by record with each item that
// breaks a bound, then the tracks the played patterns name but the module does not hold (once
// per pattern and channel). A problem in a track names the first position, pattern and channel
// that play it. Only a module too short for its tables, or a track list that runs out of the
// image, ends the search early.
std::vector<ModuleProblem> FindModuleProblems(const MusicModule& m);
