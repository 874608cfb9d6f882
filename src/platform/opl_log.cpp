#include "platform/opl_log.h"
#include "platform/narrow.h"

#include "platform/opl2.h"
#include "platform/opl2_registers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

bool ParseHexByte(std::string_view s, std::uint8_t& v) {
    if (s.size() != 2) {
        return false;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + 2, value, 16);
    // from_chars succeeds as soon as it has one digit, so "4G" gives 4 with the end one character
    // in; the end check is what rejects it.
    if (ec != std::errc{} || end != s.data() + 2) {
        return false;
    }
    v = Narrow<std::uint8_t>(value);
    return true;
}

// Digits must fill the whole field and fit in 64 bits. "12x" returns false but leaves 12 in v, so
// v counts only on success.
bool ParseIndex(std::string_view s, std::uint64_t& v) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    return !s.empty() && ec == std::errc{} && end == s.data() + s.size();
}

// Splits a line at runs of spaces or tabs.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            // The pieces are views into the caller's text and last only as long as it does.
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

} // namespace

bool ParseOplLog(std::string_view text, OplLog& log, std::string& error) {
    log = OplLog{};
    bool ended = false;
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Comments are handled before the end check, so they may also follow the end line. The '#'
        // must be in the first column; an indented one is parsed as an index and fails.
        if (!line.empty() && line[0] == '#') {
            log.comments.emplace_back(line.substr(1));
            continue;
        }
        const std::vector<std::string_view> f = Fields(line);
        if (f.empty()) {
            continue;
        }
        if (ended) {
            error = where + "text after the end line";
            return false;
        }
        std::uint64_t index = 0;
        if (!ParseIndex(f[0], index)) {
            error = where + "bad sample index";
            return false;
        }
        // Equal indices pass, since several registers may be set before one sample. The end line
        // meets the same test: after a write at 100, "100 end" is accepted and "99 end" is not.
        const std::uint64_t last = log.writes.empty() ? 0 : log.writes.back().sample;
        if (index < last) {
            error = where + "sample index goes back";
            return false;
        }
        if (f.size() == 2 && f[1] == "end") {
            log.totalSamples = index;
            ended = true;
            continue;
        }
        OplLogWrite w;
        w.sample = index;
        if (f.size() != 3 || !ParseHexByte(f[1], w.reg) || !ParseHexByte(f[2], w.value)) {
            error = where + "expected '<sample> <reg hex> <value hex>'";
            return false;
        }
        log.writes.push_back(w);
    }
    // A log cut off before its end line is refused, as is an empty text.
    if (!ended) {
        error = "no '<total> end' line";
        return false;
    }
    return true;
}

bool LoadOplLog(const std::string& path, OplLog& log, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseOplLog(text.str(), log, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

namespace {

// Where a write landing in the first third of a sample period (before the chip's own write
// point) or the last third reaches its part of the chip: the sample it lands in, or the one
// before, or the one after, relative to a write at the chip's write point of that period.
// Measured against the die-level model's bus, write by write: an operator register reaches
// the slots in their computing order (00h-04h and 15h, then 05h-0Ch, then 0Dh-14h), a channel
// register channels 0-4 in the first third and 5-8 in the second; the others take no shift.
enum class BusPaceZone : std::uint8_t { First, Second, Third };

constexpr std::uint64_t BusPaceThird = Opl2ClocksPerSample / 3;
constexpr int ChannelsOfTheFirstThird = 5;
constexpr int SlotsPerThird = Opl2Slots / 3;

BusPaceZone ZoneOfRegister(std::uint8_t reg) {
    const bool slotRegister =
        (reg >= Opl2OperatorFlags && reg < Opl2FNumberLow) || reg >= Opl2Waveform;
    if (slotRegister) {
        const int offset = reg & Opl2OffsetMask;
        if (offset >= Opl2OperatorOffsets || (offset & 7) >= 6) {
            return BusPaceZone::Third; // no slot: no shift
        }
        const int slot = (offset >> 3) * 6 + (offset & 7); // computing order
        const int third = (slot + 1) % Opl2Slots / SlotsPerThird;
        return static_cast<BusPaceZone>(third);
    }
    const bool channelRegister =
        reg >= Opl2FNumberLow && reg < Opl2Waveform && reg != Opl2DepthRhythm;
    const int channel = reg & Opl2ChannelMask;
    if (!channelRegister || channel >= Opl2Channels) {
        return BusPaceZone::Third;
    }
    return channel < ChannelsOfTheFirstThird ? BusPaceZone::First : BusPaceZone::Second;
}

} // namespace

std::uint64_t PaceOplWrite(OplBusPace& bus, std::uint64_t index, std::uint8_t reg) {
    const std::uint64_t made = index == 0 ? OplBusFirstStartClock : index * Opl2ClocksPerSample;
    const std::uint64_t start = std::max(made, bus.freeClock);
    bus.freeClock = start + OplBusWriteClocks;
    const std::uint64_t lands = start + OplBusDataClock;
    std::uint64_t sample = lands / Opl2ClocksPerSample;
    const std::uint64_t third = lands % Opl2ClocksPerSample / BusPaceThird;
    const BusPaceZone zone = ZoneOfRegister(reg);
    bus.lastLanding = Opl2Landing::WritePoint;
    if (third == 0 && reg == Opl2DepthRhythm && sample > 0 && sample > bus.lastSample) {
        --sample; // at the end of the period before: its parts reach the slots in turn
        bus.lastLanding = Opl2Landing::PeriodEnd;
    } else if (third == 0 && zone == BusPaceZone::First && sample > 0) {
        --sample; // before the chip's write point: the first third's slots take it this sample
    } else if (third == 2 && zone == BusPaceZone::Second) {
        ++sample; // after the second third's slots have taken this sample's registers
    }
    sample = std::max(sample, bus.lastSample);
    bus.lastSample = sample;
    return sample;
}

namespace {

// The write in hand is made: the next one is taken.
void Advance(OplLogCursor& c) {
    ++c.next;
    c.nextPaced = false;
}

void Advance(OplStreamCursor& c) {
    c.held = false;
    c.nextPaced = false;
}

// Renders up to `count` samples (never past `totalSamples`), the writes `next` gives made at
// the bus pace; `next` gives the write in hand (null at the end), kept between parts.
template <typename Cursor, typename Next>
std::size_t RenderPaced(Opl2& chip, Cursor& cursor, std::uint64_t totalSamples, std::int16_t* out,
                        std::size_t count, Next&& next) {
    const std::uint64_t end =
        cursor.sample +
        std::min<std::uint64_t>(count, totalSamples - std::min(totalSamples, cursor.sample));
    const std::uint64_t first = cursor.sample;
    while (cursor.sample < end) {
        const OplLogWrite* w = nullptr;
        while ((w = next()) != nullptr) {
            if (!cursor.nextPaced) {
                cursor.nextSample = PaceOplWrite(cursor.bus, w->sample, w->reg);
                cursor.nextLanding = cursor.bus.lastLanding;
                cursor.nextPaced = true;
            }
            if (cursor.nextSample > cursor.sample) {
                break;
            }
            WriteOpl2RegisterLanding(chip, w->reg, w->value, cursor.nextLanding);
            Advance(cursor);
        }
        // Render up to the next write in one block.
        std::uint64_t until = end;
        if (w != nullptr && cursor.nextSample < until) {
            until = cursor.nextSample;
        }
        RenderOpl2(chip, out + (cursor.sample - first), Narrow<std::size_t>(until - cursor.sample));
        cursor.sample = until;
    }
    return Narrow<std::size_t>(end - first);
}

} // namespace

std::size_t RenderOplLogPart(Opl2& chip, const OplLog& log, OplLogCursor& cursor, std::int16_t* out,
                             std::size_t count) {
    return RenderPaced(chip, cursor, log.totalSamples, out, count, [&]() -> const OplLogWrite* {
        return cursor.next < log.writes.size() ? &log.writes[cursor.next] : nullptr;
    });
}

std::size_t RenderOplStream(Opl2& chip, const OplWriteSource& source, std::uint64_t totalSamples,
                            OplStreamCursor& cursor, std::int16_t* out, std::size_t count) {
    return RenderPaced(chip, cursor, totalSamples, out, count, [&]() -> const OplLogWrite* {
        if (!cursor.held && !cursor.ended) {
            cursor.held = source(cursor.write);
            cursor.ended = !cursor.held;
        }
        return cursor.held ? &cursor.write : nullptr;
    });
}

void RenderOplLog(Opl2& chip, const OplLog& log, std::vector<std::int16_t>& out) {
    out.resize(log.totalSamples);
    OplLogCursor cursor;
    RenderOplLogPart(chip, log, cursor, out.data(), out.size());
}

bool OpenOplLogWriter(OplLogWriter& w, const std::string& path, std::string_view firstComment) {
    w = OplLogWriter{};
    if (!OpenOutputFile(w.out, path)) {
        w.failed = true;
        return false;
    }
    if (!firstComment.empty()) {
        WriteOutput(w.out, "# " + std::string(firstComment) + "\n");
    }
    WriteOutput(w.out, "# OPL2 register log: '<sample> <reg hex> <value hex>', then '<total> "
                       "end'; rate 3579545/72 Hz\n");
    w.failed = w.out.failed;
    return !w.failed;
}

void WriteOplLog(OplLogWriter& w, std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
    if (!IsOutputOpen(w.out)) {
        return;
    }
    if (sample < w.lastSample) {
        sample = w.lastSample; // never back in time, so the log stays readable
    }
    w.lastSample = sample;
    char line[40];
    const int length = std::snprintf(line, sizeof line, "%llu %02X %02X\n",
                                     static_cast<unsigned long long>(sample), reg, value);
    if (!WriteOutput(w.out, line, Narrow<std::size_t>(length))) {
        w.failed = true;
    }
}

bool CloseOplLogWriter(OplLogWriter& w, std::uint64_t totalSamples) {
    if (!IsOutputOpen(w.out)) {
        return false;
    }
    if (totalSamples < w.lastSample) {
        totalSamples = w.lastSample;
    }
    if (!WriteOutput(w.out, std::to_string(totalSamples) + " end\n")) {
        w.failed = true;
    }
    if (!FinishOutputFile(w.out)) {
        w.failed = true;
    }
    return !w.failed;
}
