// The chip's timeline from a file of any of the forms the tools read, told apart by content:
// a VGM ("Vgm "), a DRO 2.0 ("DBRAWOPL"), either gzipped (a .vgz; the gzip magic), else our
// register log's text. All give the same OplLog, so they render the same way.
#pragma once

#include "platform/opl_log.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class OplTimelineForm { RegisterLog, Vgm, Dro };

struct OplTimeline {
    OplTimelineForm form = OplTimelineForm::RegisterLog;
    bool gzipped = false;
    OplLog log;
    std::vector<std::string> notes; // what the reader did differently from a plain YM3812 file
};

// A gzip stream inflates to at most this many bytes (a VGM of hours is a few megabytes).
constexpr std::size_t OplTimelineMaxInflatedBytes = 256u << 20;

std::string_view OplTimelineFormName(OplTimelineForm form);

// `loops`: how many times a VGM's looped part plays (1: once to the end of the data).
bool ParseOplTimeline(std::span<const std::uint8_t> bytes, int loops, OplTimeline& timeline,
                      std::string& error);
bool LoadOplTimeline(const std::string& path, int loops, OplTimeline& timeline, std::string& error);
