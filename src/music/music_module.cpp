/*
 * Finds its way through the packed module image and tells whether the image can be played. A track
 * record carries no length, so the next one is found by stepping over the items of the one before;
 * WalkTrackRows does this for WalkTrackList and FindModuleProblems. BuildTrackTable turns the list
 * into direct 16-bit offsets, which fit an image below 64 KiB, so CheckModule has to come first.
 * Nothing is kept between calls.
 */
#include "music/music_module.h"
#include "platform/narrow.h"
#include "platform/text_codes.h"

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
    // The low byte comes first: the bytes 34h 12h give 1234h. Both halves go through ModuleByte,
    // so a word that straddles the end of the image gets 0 for its high byte.
    return Narrow<std::uint16_t>(ModuleByte(m, offset) | ModuleByte(m, offset + 1) << 8);
}

namespace {

// The items of one track from `start`: calls `item(offset, row)` for each and returns the
// offset behind the last, or 0 when an item would reach past the image.
template <typename Item>
std::size_t WalkTrackRows(const MusicModule& m, std::size_t start, Item&& item) {
    std::size_t at = start;
    int rows = 0;
    // The row count alone ends a track; there is no end mark. The last run may overshoot: at row
    // 60 the byte 8Ah brings the count to 70 and the track ends there. A byte 80h adds no rows but
    // still moves on by one, so the loop cannot hang.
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
            // The whole event must lie inside the image before the callback sees it, since the
            // callback may read the word behind the first byte.
            if (at + EventBytes > m.size) {
                return 0;
            }
            item(at, rows);
            rows += 1;
            at += EventBytes;
        }
    }
    // At least one item has been passed, so a good result is above 0 and 0 stays free to mean
    // failure.
    return at;
}

std::string Num(std::size_t n) {
    return std::to_string(n);
}

} // namespace

std::string ModuleTitle(const MusicModule& m) {
    const std::size_t limit = std::min(m.size, ModuleHeaderOffset + ModuleHeaderSize);
    std::string bytes;
    for (std::size_t i = ModuleHeaderOffset; i < limit && m.bytes[i] != 0; ++i) {
        bytes += ByteChar(m.bytes[i]);
    }
    while (!bytes.empty() && bytes.back() == ' ') {
        bytes.pop_back();
    }
    return Cp437ToUtf8(bytes);
}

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
        // Called once the record has proved whole; when the walk fails, the records before the
        // broken one have been visited already.
        visit(record);
        at = record.end;
    }
    return true;
}

void BuildTrackTable(const MusicModule& m, std::array<std::uint16_t, TrackTableSize>& table) {
    // A number stored twice keeps the later record, because its start overwrites the earlier one.
    // Entries without a record are not touched, so the caller passes a table of zeros.
    WalkTrackList(m, [&](const TrackRecord& r) {
        if (r.number < TrackTableSize) {
            table[r.number] = Narrow<std::uint16_t>(r.start); // a checked image is below 64 KiB
        }
    });
}

std::string CheckModule(const MusicModule& m) {
    const std::vector<ModuleProblem> problems = FindModuleProblems(m);
    return problems.empty() ? std::string() : problems.front().text;
}

std::vector<ModuleProblem> FindModuleProblems(const MusicModule& m) {
    std::vector<ModuleProblem> problems;
    // The returned reference lets the caller fill in the place of the problem, but it holds only
    // until the next add: the vector may then move its elements.
    auto add = [&problems](std::size_t offset, std::string text) -> ModuleProblem& {
        ModuleProblem& p = problems.emplace_back();
        p.offset = offset;
        p.text = std::move(text);
        return p;
    };
    if (m.size >= ModuleSizeLimit) {
        // The tables can still be read; the rest is looked at all the same.
        add(ModuleSizeLimit - 1, "the module is 64 KiB or larger (" + Num(m.size) + " bytes)");
    }
    if (m.size <= HighestPatternOffset) {
        add(m.size, "the module is shorter than its header (" + Num(m.size) + " bytes)");
        return problems;
    }
    // With H = 0 the tables end at 1072 + 18 + 2 = 1092. Past this check the order list, the
    // pattern records 0 to H and the track count can be read without further tests.
    const std::size_t tablesEnd = TrackCountOffset(m) + 2;
    if (m.size < tablesEnd) {
        add(m.size, "the module is shorter than its tables (" + Num(m.size) + " bytes, " +
                        Num(tablesEnd) + " needed)");
        return problems;
    }
    const int length = SongLength(m);
    const int highest = HighestPattern(m);
    if (length > ModuleOrderSize) {
        add(SongLengthOffset, "the song length " + Num(length) + " is above 128");
    }
    // Length 0 plays position 0 all the same; the order list has 128 positions.
    const int played = std::min(std::max(length, 1), ModuleOrderSize);
    for (int p = 0; p < played; ++p) {
        if (OrderEntry(m, p) > highest) {
            ModuleProblem& problem =
                add(OrderListOffset + Narrow<std::size_t>(p),
                    "position " + Num(p) + " plays pattern " + Num(OrderEntry(m, p)) +
                        ", above the highest pattern " + Num(highest));
            problem.position = p;
            problem.pattern = OrderEntry(m, p);
        }
    }

    // The track list, record by record, with every item of every track.
    std::vector<bool> stored(TrackTableSize, false);
    // Kept as indices, since references would not survive the growth of the problem list.
    // Position, pattern and channel are filled in at the end, once the song has been followed.
    std::vector<std::size_t> trackProblems; // indices of problems inside a track
    std::size_t at = TrackCountOffset(m);
    const std::uint16_t count = ModuleWord(m, at);
    at += 2;
    const std::string incomplete = " of " + Num(count) + " tracks";
    bool listComplete = true;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (at + 2 > m.size) {
            add(at, "the track list ends after " + Num(i) + incomplete);
            listComplete = false;
            break;
        }
        const std::uint16_t number = ModuleWord(m, at);
        // A number without a table slot is reported, yet its rows are still walked: the next
        // record starts behind them.
        if (number >= TrackTableSize) {
            add(at, "track number " + Num(number) + " is 576 or above").track = number;
        }
        const std::string track = "track " + Num(number) + " row ";
        auto itemProblem = [&](std::size_t item, int row, const std::string& what) {
            ModuleProblem& p = add(item, track + Num(row) + ": " + what);
            p.track = number;
            p.row = row;
            trackProblems.push_back(problems.size() - 1);
        };
        const std::size_t end = WalkTrackRows(m, at + 2, [&](std::size_t item, int row) {
            const std::uint8_t b = m.bytes[item];
            if (b > RunByte) {
                return;
            }
            if (b == RunByte) {
                itemProblem(item, row, "a run of no rows (byte 80h)");
                return;
            }
            // The four note bits can hold 13-15 and the five instrument bits 27-31, which name
            // nothing. The word D1B0h decodes to note 13 and instrument 27 and yields two
            // problems. The octave has just three bits and needs no test.
            const TrackEvent e = DecodeEvent(b, ModuleWord(m, item + 1));
            if (e.note > NoteCount) {
                itemProblem(item, row, "note " + Num(e.note) + " does not exist");
            }
            if (e.instrument > ModuleInstruments) {
                itemProblem(item, row, "instrument " + Num(e.instrument) + " does not exist");
            }
        });
        if (end == 0) {
            add(at, "the track list ends after " + Num(i) + incomplete);
            listComplete = false;
            break;
        }
        if (number < TrackTableSize) {
            stored[number] = true;
        }
        at = end;
    }

    // Where the song meets each track first, and the tracks its patterns miss. A list cut
    // short leaves the later tracks unknown; they are not named as missing.
    struct Place {
        int position = -1;
        int pattern = -1;
        int channel = -1;
    };
    std::vector<Place> firstUse(TrackTableSize);
    std::vector<bool> missReported(Narrow<std::size_t>(highest + 1) * ModuleChannels, false);
    for (int p = 0; p < played; ++p) {
        const int pattern = OrderEntry(m, p);
        // Already reported with the order list. Its record would lie behind the pattern table, and
        // its slot behind missReported.
        if (pattern > highest) {
            continue;
        }
        for (int j = 0; j < ModuleChannels; ++j) {
            const std::uint16_t t = PatternTrack(m, pattern, j);
            if (t < TrackTableSize && firstUse[t].position < 0) {
                firstUse[t] = {p, pattern, j};
            }
            // Pattern 2, channel 5 has slot 2 * 9 + 5 = 23, and its word lies at 1072 + 36 + 10 =
            // 1118.
            const std::size_t slot = Narrow<std::size_t>(pattern) * ModuleChannels + j;
            if (listComplete && (t >= TrackTableSize || !stored[t]) && !missReported[slot]) {
                missReported[slot] = true;
                ModuleProblem& problem =
                    add(PatternTableOffset + PatternRecordSize * Narrow<std::size_t>(pattern) +
                            2 * Narrow<std::size_t>(j),
                        "pattern " + Num(pattern) + " names track " + Num(t) + " for channel " +
                            Num(j) + ", which the module does not hold");
                problem.position = p;
                problem.pattern = pattern;
                problem.channel = j;
                problem.track = t;
            }
        }
    }
    for (const std::size_t index : trackProblems) {
        ModuleProblem& problem = problems[index];
        if (problem.track >= TrackTableSize) {
            continue; // no pattern can name it
        }
        const Place& place = firstUse[Narrow<std::size_t>(problem.track)];
        problem.position = place.position;
        problem.pattern = place.pattern;
        problem.channel = place.channel;
    }
    return problems;
}
