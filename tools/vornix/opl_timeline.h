// The chip's timeline from a file of any of the forms the tools read, told apart by content:
// a VGM ("Vgm "), a DRO 2.0 or 0.1 ("DBRAWOPL"), a RAW capture ("RAWADATA"), any of them
// gzipped (a .vgz; the gzip magic), our register log's text, else an IMF (by its name, .imf
// or .wlf, or by content: IMF has no signature). All give the same OplLog, so they render the
// same way.
#pragma once

#include "platform/opl2_registers.h"
#include "platform/opl_log.h"
#include "platform/vgm_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class OplTimelineForm { RegisterLog, Vgm, Dro, Imf, Raw };

struct OplTimeline {
    OplTimelineForm form = OplTimelineForm::RegisterLog;
    bool gzipped = false;
    std::string version; // a DRO's ("2.0", "0.1"), an IMF's type ("type 0", "type 1")
    OplLog log;
    std::vector<std::string> notes; // what the reader did differently from a plain YM3812 file
    std::string title;              // a VGM's GD3 title, when it has one
    // A VGM read as it plays (OplTimelineOptions::streamVgm): its bytes and the reader at its
    // first command; `log` then has no writes, only the length.
    std::vector<std::uint8_t> vgmBytes;
    VgmReader vgmStart;
    std::uint64_t writeCount = 0;
};

// The longest render (as music-render's --seconds), the most loops a VGM may be asked for, the
// fastest IMF timer.
constexpr std::uint64_t OplTimelineMaxSeconds = 3600;
constexpr int OplTimelineMaxLoops = 100;
constexpr long OplTimelineMaxImfRateHz = 100'000;
constexpr std::uint64_t OplTimelineMaxSamples =
    OplTimelineMaxSeconds * Opl2MasterClockHz / Opl2ClocksPerSample;

struct OplTimelineOptions {
    int loops = 1;               // how many times a VGM's looped part plays
    std::uint32_t imfRateHz = 0; // an IMF's timer; 0: by the name (.wlf 700 Hz, else 560 Hz)
    // A VGM is not held as writes but read from its bytes as it plays (the tools: a long or
    // looped file then takes no more memory than its bytes); it is read through once first,
    // so a broken file or one longer than OplTimelineMaxSamples is refused before anything
    // plays.
    bool streamVgm = false;
};

// Where the playing of a timeline stands: the next write of its log, or the VGM's reader.
struct OplTimelinePlayback {
    std::size_t next = 0;
    VgmReader vgm;
};
OplTimelinePlayback StartOplTimeline(const OplTimeline& timeline);
// The next write; false at the end.
bool NextOplTimelineWrite(const OplTimeline& timeline, OplTimelinePlayback& playback,
                          OplLogWrite& write);

// A gzip stream inflates to at most this many bytes (a VGM of hours is a few megabytes).
constexpr std::size_t OplTimelineMaxInflatedBytes = 256u << 20;

std::string_view OplTimelineFormName(OplTimelineForm form);

// `name`: the file's name, for what only a name tells (an IMF and its rate).
bool ParseOplTimeline(std::span<const std::uint8_t> bytes, std::string_view name,
                      const OplTimelineOptions& options, OplTimeline& timeline, std::string& error);
// `loops`: how many times a VGM's looped part plays (1: once to the end of the data).
bool ParseOplTimeline(std::span<const std::uint8_t> bytes, int loops, OplTimeline& timeline,
                      std::string& error);
bool LoadOplTimeline(const std::string& path, const OplTimelineOptions& options,
                     OplTimeline& timeline, std::string& error);

// "VGM", "DRO 0.1", "IMF type 1", ...: the form and its version.
std::string OplTimelineDescription(const OplTimeline& timeline);
