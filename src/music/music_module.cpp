#include "music/music_module.h"

#include <algorithm>
#include <vector>

std::uint8_t ModuleByte(const MusicModule& m, std::size_t offset) {
#if defined(VORNIX_FUZZING)
    // Fuzz builds hold the code to its promise that no read leaves the image.
    if (offset >= m.size) {
        __builtin_trap();
    }
#endif
    return offset < m.size ? m.bytes[offset] : 0;
}

std::uint16_t ModuleWord(const MusicModule& m, std::size_t offset) {
    return static_cast<std::uint16_t>(ModuleByte(m, offset) | ModuleByte(m, offset + 1) << 8);
}

namespace {

// The items of one track from `start`: calls `item(offset, row)` for each and returns the
// offset behind the last, or 0 when an item would reach past the image.
template <typename Item>
std::size_t WalkTrackRows(const MusicModule& m, std::size_t start, Item&& item) {
    std::size_t at = start;
    int rows = 0;
    while (rows < TrackRows) {
        if (at >= m.size) {
            return 0;
        }
        const std::uint8_t b = m.bytes[at];
        if (b >= RunByte) {
            item(at, rows);
            rows += b - RunByte;
            at += 1;
        } else {
            if (at + EventBytes > m.size) {
                return 0;
            }
            item(at, rows);
            rows += 1;
            at += EventBytes;
        }
    }
    return at;
}

std::string Num(std::size_t n) {
    return std::to_string(n);
}

} // namespace

bool WalkTrackList(const MusicModule& m, const std::function<void(const TrackRecord&)>& visit) {
    std::size_t at = TrackCountOffset(m);
    if (at + 2 > m.size) {
        return false;
    }
    const std::uint16_t count = ModuleWord(m, at);
    at += 2;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (at + 2 > m.size) {
            return false;
        }
        TrackRecord record;
        record.number = ModuleWord(m, at);
        record.start = at + 2;
        record.end = WalkTrackRows(m, record.start, [](std::size_t, int) {});
        if (record.end == 0) {
            return false;
        }
        visit(record);
        at = record.end;
    }
    return true;
}

void BuildTrackTable(const MusicModule& m, std::array<std::uint16_t, TrackTableSize>& table) {
    WalkTrackList(m, [&](const TrackRecord& r) {
        if (r.number < TrackTableSize) {
            table[r.number] = static_cast<std::uint16_t>(r.start);
        }
    });
}

std::string CheckModule(const MusicModule& m) {
    if (m.size >= ModuleSizeLimit) {
        return "the module is 64 KiB or larger (" + Num(m.size) + " bytes)";
    }
    if (m.size <= HighestPatternOffset) {
        return "the module is shorter than its header (" + Num(m.size) + " bytes)";
    }
    const std::size_t tablesEnd = TrackCountOffset(m) + 2;
    if (m.size < tablesEnd) {
        return "the module is shorter than its tables (" + Num(m.size) + " bytes, " +
               Num(tablesEnd) + " needed)";
    }
    const int length = SongLength(m);
    const int highest = HighestPattern(m);
    if (length > ModuleOrderSize) {
        return "the song length " + Num(length) + " is above 128";
    }
    // Length 0 plays position 0 all the same.
    const int played = std::max(length, 1);
    for (int p = 0; p < played; ++p) {
        if (OrderEntry(m, p) > highest) {
            return "position " + Num(p) + " plays pattern " + Num(OrderEntry(m, p)) +
                   ", above the highest pattern " + Num(highest);
        }
    }

    // The track list, record by record, with every item of every track.
    std::vector<bool> stored(TrackTableSize, false);
    std::size_t at = TrackCountOffset(m);
    const std::uint16_t count = ModuleWord(m, at);
    at += 2;
    const std::string incomplete = " of " + Num(count) + " tracks";
    for (std::uint16_t i = 0; i < count; ++i) {
        if (at + 2 > m.size) {
            return "the track list ends after " + Num(i) + incomplete;
        }
        const std::uint16_t number = ModuleWord(m, at);
        if (number >= TrackTableSize) {
            return "track number " + Num(number) + " is 576 or above";
        }
        std::string fault;
        const std::string track = "track " + Num(number) + " row ";
        const std::size_t end = WalkTrackRows(m, at + 2, [&](std::size_t item, int row) {
            const std::uint8_t b = m.bytes[item];
            if (!fault.empty() || b > RunByte) {
                return;
            }
            if (b == RunByte) {
                fault = track + Num(row) + ": a run of no rows (byte 80h)";
                return;
            }
            const TrackEvent e = DecodeEvent(b, ModuleWord(m, item + 1));
            if (e.note > NoteCount) {
                fault = track + Num(row) + ": note " + Num(e.note) + " does not exist";
            } else if (e.instrument > ModuleInstruments) {
                fault = track + Num(row) + ": instrument " + Num(e.instrument) + " does not exist";
            }
        });
        if (!fault.empty()) {
            return fault;
        }
        if (end == 0) {
            return "the track list ends after " + Num(i) + incomplete;
        }
        stored[number] = true;
        at = end;
    }
    for (int p = 0; p < played; ++p) {
        const int pattern = OrderEntry(m, p);
        for (int j = 0; j < ModuleChannels; ++j) {
            const std::uint16_t t = PatternTrack(m, pattern, j);
            if (t >= TrackTableSize || !stored[t]) {
                return "pattern " + Num(pattern) + " names track " + Num(t) + " for channel " +
                       Num(j) + ", which the module does not hold";
            }
        }
    }
    return {};
}
