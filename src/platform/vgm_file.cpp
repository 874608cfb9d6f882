/*
 * Turns VGM music files into timed OPL register writes, and such writes back into a VGM file. When
 * reading, ReadHeader checks the offsets, OpenVgmReader picks the one chip to play and sets up a
 * VgmReader, and NextVgmWrite then walks the commands, giving one write per call; ParseVgm runs
 * that to the end. When writing, OpenVgmWriter reserves the header, WriteVgm adds waits and
 * writes, and CloseVgmWriter adds the tag and goes back to fill the header in. VGM files count
 * time at 44,100 Hz and the callers in chip samples, so times are converted at this border.
 */
#include "platform/vgm_file.h"

#include "platform/narrow.h"
#include "platform/opl2_registers.h"
#include "platform/text_codes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// 44,100 Hz samples per chip sample, as a fraction: 44100 * 72 / 3579545.
constexpr std::uint64_t VgmPerChipNumerator = VgmSampleRateHz * Opl2ClocksPerSample;
constexpr std::uint64_t VgmPerChipDenominator = Opl2MasterClockHz;

// round(value * num / den) without overflow: the whole multiples of den first.
constexpr std::uint64_t ScaleRounded(std::uint64_t value, std::uint64_t num, std::uint64_t den) {
    // `rest` is below den, so its product with num stays small however long the music is, and
    // whole * num is exact. Adding half of den rounds to the nearest: chip sample 10 gives
    // (31,752,000 + 1,789,772) / 3,579,545, which is 9.
    const std::uint64_t whole = value / den;
    const std::uint64_t rest = value % den;
    return whole * num + (rest * num + den / 2) / den;
}

// The chips a VGM header names by their clock fields, with the version each came in (a field
// of a file older than that is absent). From the VGM format's header layout, 1.00 to 1.72.
struct VgmChip {
    std::size_t field;
    // Written as in the header, two decimal digits to a byte: 0x151 is version 1.51.
    std::uint32_t sinceVersion;
    std::string_view name;
};

// The order is that of the header's fields, and it is the order in which notes and errors list the
// chips. The OPL chips are here too; OpenVgmReader leaves out the one that plays.
constexpr VgmChip VgmChipTable[] = {
    {0x0C, 0x100, "SN76489"},    {0x10, 0x100, "YM2413"},   {0x2C, 0x110, "YM2612"},
    {0x30, 0x110, "YM2151"},     {0x38, 0x151, "Sega PCM"}, {0x40, 0x151, "RF5C68"},
    {0x44, 0x151, "YM2203"},     {0x48, 0x151, "YM2608"},   {0x4C, 0x151, "YM2610"},
    {0x50, 0x151, "YM3812"},     {0x54, 0x151, "YM3526"},   {0x58, 0x151, "Y8950"},
    {0x5C, 0x151, "YMF262"},     {0x60, 0x151, "YMF278B"},  {0x64, 0x151, "YMF271"},
    {0x68, 0x151, "YMZ280B"},    {0x6C, 0x151, "RF5C164"},  {0x70, 0x151, "PWM"},
    {0x74, 0x151, "AY8910"},     {0x80, 0x161, "GB DMG"},   {0x84, 0x161, "NES APU"},
    {0x88, 0x161, "MultiPCM"},   {0x8C, 0x161, "uPD7759"},  {0x90, 0x161, "OKIM6258"},
    {0x98, 0x161, "OKIM6295"},   {0x9C, 0x161, "K051649"},  {0xA0, 0x161, "K054539"},
    {0xA4, 0x161, "HuC6280"},    {0xA8, 0x161, "C140"},     {0xAC, 0x161, "K053260"},
    {0xB0, 0x161, "Pokey"},      {0xB4, 0x161, "QSound"},   {0xB8, 0x171, "SCSP"},
    {0xC0, 0x171, "WonderSwan"}, {0xC4, 0x171, "VSU"},      {0xC8, 0x171, "SAA1099"},
    {0xCC, 0x171, "ES5503"},     {0xD0, 0x171, "ES5506"},   {0xD8, 0x171, "X1-010"},
    {0xDC, 0x171, "C352"},       {0xE0, 0x171, "GA20"},     {0xE4, 0x172, "Mikey"},
};

// The OPL chips the YM3812 can play, in the order one is chosen: its clock field, its write
// command, and how many of its master clocks make the YM3812's one (the YMF262 runs on four
// times the crystal for the same sample rate).
struct OplChip {
    std::size_t field;
    std::uint8_t write;
    // The clock expected of the chip is Opl2MasterClockHz times this: 14,318,180 Hz for the
    // YMF262. Another clock only adds a note.
    std::uint64_t clockMultiple;
    std::string_view name;
    std::string_view howPlayed; // empty for the YM3812 itself
};

// The order is the preference: in a file with both a YM3812 and a YMF262 the YM3812 plays, and the
// YMF262 is listed among the skipped chips.
constexpr OplChip OplChipTable[] = {
    {VgmYm3812ClockField, VgmYm3812Write, 1, "YM3812", ""},
    {VgmYm3526ClockField, VgmYm3526Write, 1, "YM3526",
     "a YM3526 (OPL) played on the YM3812, whose subset it is"},
    {VgmY8950ClockField, VgmY8950Write, 1, "Y8950",
     "a Y8950 (MSX-AUDIO) played on the YM3812: its FM part, not its ADPCM"},
    {VgmYmf262ClockField, VgmYmf262Port0Write, 4, "YMF262",
     "a YMF262 (OPL3) played on the YM3812: the first port's writes (the OPL2-compatible "
     "set); the second port's are skipped"},
};

// Little-endian whatever the host's order: 51h 01h 00h 00h gives 0x151. The caller must know that
// four bytes are there. Each byte is widened first, as a shift by 24 in a signed int could reach
// the sign bit.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return Narrow<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Shows the low eight bits alone, in the form the messages use: 0x66 becomes "66h".
std::string Hex2(unsigned value) {
    constexpr std::string_view Digits = "0123456789ABCDEF";
    std::string out;
    out += Digits[(value >> 4) & 0xF];
    out += Digits[value & 0xF];
    return out + "h";
}

// The header's view of the file: a field is there when the version has it and it lies
// before the data.
struct VgmHeader {
    // A view, not a copy: the file's bytes must outlive the header.
    std::span<const std::uint8_t> bytes;
    std::uint32_t version = 0;
    std::size_t dataStart = 0;
    std::size_t dataEnd = 0;

    std::uint32_t Field(std::size_t field, std::uint32_t sinceVersion) const {
        // Gives 0 for an absent field, the same as a clock of 0 for an unused chip. With data
        // starting at 40h, the field at 3Ch is the last that fits; reading 50h would take music
        // commands for a clock.
        if (version < sinceVersion || field + 4 > dataStart) {
            return 0;
        }
        return U32(bytes, field);
    }
};

bool ReadHeader(std::span<const std::uint8_t> bytes, VgmHeader& h, std::string& error) {
    // The signature is tested before the length, so a short file of another kind is called no VGM
    // file rather than a cut one.
    if (bytes.size() < 4 || bytes[0] != 'V' || bytes[1] != 'g' || bytes[2] != 'm' ||
        bytes[3] != ' ') {
        error = "not a VGM file (no 'Vgm ' signature)";
        return false;
    }
    // The fixed header fields are read without a check of their own and depend on this one.
    if (bytes.size() < VgmOldDataStart) {
        error = "the VGM header is cut short (" + std::to_string(bytes.size()) +
                " bytes; it has at least " + std::to_string(VgmOldDataStart) + ")";
        return false;
    }
    h.bytes = bytes;
    h.version = U32(bytes, VgmVersionField);
    std::uint64_t dataStart = VgmOldDataStart;
    const std::uint32_t dataOffset = U32(bytes, VgmDataOffsetField);
    if (h.version >= 0x150 && dataOffset != 0) {
        // VGM offsets count from the field that holds them: 0Ch in the field at 34h means byte
        // 40h. The sum is made in 64 bits, so a huge offset cannot wrap back into the file.
        dataStart = std::uint64_t{VgmDataOffsetField} + dataOffset;
    }
    // Passing this leaves at least one byte of data after the header.
    if (dataStart < VgmOldDataStart || dataStart >= bytes.size()) {
        error = "the data offset (" + std::to_string(dataStart) + ") lies outside the file (" +
                std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    h.dataStart = Narrow<std::size_t>(dataStart);
    // The data runs to the end-of-file offset, or to the end of what there is.
    h.dataEnd = bytes.size();
    const std::uint32_t endOffset = U32(bytes, VgmEndOffsetField);
    const std::uint64_t end = std::uint64_t{VgmEndOffsetField} + endOffset;
    // An end offset that is 0, before the data or past the file is ignored rather than refused,
    // and the data then runs to the last byte.
    if (endOffset != 0 && end > dataStart && end < bytes.size()) {
        h.dataEnd = Narrow<std::size_t>(end);
    }
    return true;
}

// The clock field carries flags beside the frequency; the mask removes them, and the dual-chip
// flag shows up as ", two".
std::string ClockText(std::uint32_t clock) {
    std::string text = std::to_string(clock & VgmClockMask) + " Hz";
    if ((clock & VgmDualChipBit) != 0) {
        text += ", two";
    }
    return text;
}

// Writes little-endian units and closes with a zero unit, so an empty text still takes two bytes.
// The GD3 tag depends on that, as its texts are told apart by these zeros alone.
void AppendUtf16(std::vector<std::uint8_t>& out, std::string_view utf8) {
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        if (!DecodeUtf8Character(utf8, pos, c)) {
            c = U'\uFFFD';
            // A failed decode leaves `pos` where it was; without this step the loop would not end.
            // Each byte that fails to decode becomes one U+FFFD.
            ++pos;
        }
        auto unit = [&out](std::uint32_t u) {
            out.push_back(LowByte(u));
            out.push_back(HighByte(u));
        };
        if (c >= 0x10000) {
            // Characters past U+FFFF take a surrogate pair. U+1F3B5 gives v = F3B5h, so the units
            // are D800h + 3Ch = D83Ch and DC00h + 3B5h = DFB5h.
            const std::uint32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c);
        }
    }
    out.push_back(0);
    out.push_back(0);
}

// Overwrites four bytes in place, lowest first; the vector must already reach past at + 3.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t value) {
    const auto v = Narrow<std::uint32_t>(value);
    b[at] = LowByte(v);
    b[at + 1] = HighByte(v);
    b[at + 2] = LowByte(v >> 16);
    b[at + 3] = HighByte(v >> 16);
}

void Emit(VgmWriter& w, std::initializer_list<std::uint8_t> bytes) {
    // Room enough for the commands built here, the longest of which has three bytes.
    std::uint8_t command[8];
    std::size_t n = 0;
    for (const std::uint8_t b : bytes) {
        command[n++] = b;
    }
    if (!WriteOutput(w.out, command, n)) {
        // A failure is only noted; the writer carries on and CloseVgmWriter reports it.
        w.failed = true;
    }
}

// Waits up to `vgmSamples`, in the shortest commands.
void EmitWaitsUntil(VgmWriter& w, std::uint64_t vgmSamples) {
    // The target is an absolute time, so the rounding of one wait does not add to the next. A
    // target already reached writes nothing.
    while (w.writtenVgm < vgmSamples) {
        const std::uint64_t left = vgmSamples - w.writtenVgm;
        std::uint64_t n = 0;
        if (left == VgmWait60HzSamples) {
            Emit(w, {VgmWait60Hz});
            n = left;
        } else if (left == VgmWait50HzSamples) {
            Emit(w, {VgmWait50Hz});
            n = left;
        } else if (left <= 16) {
            // A short wait of command 7nh lasts n + 1 samples, hence the 1 taken off: 16 samples
            // become 7Fh.
            Emit(w, {Narrow<std::uint8_t>(VgmShortWait + left - 1)});
            n = left;
        } else {
            // The operand has 16 bits, so a longer wait takes several turns: 70,000 samples become
            // 65,535 and then 4,465.
            n = std::min<std::uint64_t>(left, 0xFFFF);
            Emit(w, {VgmWait, LowByte(n), HighByte(n)});
        }
        w.writtenVgm += n;
    }
}

} // namespace

// The length includes the command byte, and 0 stands for an unknown command. The ranges are
// settled first, which leaves single codes for the switch.
std::size_t VgmCommandLength(std::uint8_t c) {
    // The VGM format's command table: 30h-3Fh one operand, 40h-4Eh two, 4Fh and 50h one,
    // 51h-5Fh two (a chip's register and value), 61h wait nnnn, 62h/63h/66h none, 64h three,
    // 67h a data block, 68h eleven, 70h-8Fh none, 90h-95h the DAC stream's, A0h-BFh two,
    // C0h-DFh three, E0h-FFh four.
    if (c >= 0x30 && c <= 0x3F) {
        return 2;
    }
    if (c >= 0x40 && c <= 0x4E) {
        return 3;
    }
    if (c == 0x4F || c == 0x50) {
        return 2;
    }
    if (c >= 0x51 && c <= 0x5F) {
        return 3;
    }
    if (c >= 0x70 && c <= 0x8F) {
        return 1;
    }
    if (c >= 0xA0 && c <= 0xBF) {
        return 3;
    }
    if (c >= 0xC0 && c <= 0xDF) {
        return 4;
    }
    if (c >= 0xE0) {
        return 5;
    }
    switch (c) {
    case VgmWait:
        return 3;
    case VgmWait60Hz:
    case VgmWait50Hz:
    case VgmEndOfData:
        return 1;
    case VgmWaitOverride:
        return 4;
    case VgmDataBlock:
        // Just the fixed part of the block; NextVgmWrite adds the size stored in it.
        return VgmDataBlockHeader;
    case 0x68:
        return 12;
    case 0x90:
    case 0x91:
    case 0x95:
        return 5;
    case 0x92:
        return 6;
    case 0x93:
        return 11;
    case 0x94:
        return 2;
    default:
        // Reached for 00h-2Fh, 60h, 65h, 69h-6Fh and 96h-9Fh. Their length is unknown, so a reader
        // cannot step over them.
        return 0;
    }
}

std::uint64_t VgmSamplesAt(std::uint64_t chipSample) {
    return ScaleRounded(chipSample, VgmPerChipNumerator, VgmPerChipDenominator);
}

// Not an exact inverse of VgmSamplesAt, because VGM samples are the coarser unit: chip sample 4
// becomes VGM sample 4 (3.55 rounded), which comes back as chip sample 5 (4.51 rounded).
std::uint64_t ChipSampleAtVgm(std::uint64_t vgmSamples) {
    return ScaleRounded(vgmSamples, VgmPerChipDenominator, VgmPerChipNumerator);
}

// `r` is set only after the last check, so a failed call leaves it as it was. `notes` is emptied
// first and may already hold some notes when the loop offset is refused.
bool OpenVgmReader(std::span<const std::uint8_t> bytes, int loops, VgmReader& r,
                   std::vector<std::string>& notes, std::string& error) {
    notes.clear();
    VgmHeader h;
    if (!ReadHeader(bytes, h, error)) {
        return false;
    }
    // The chip that plays: the first OPL chip of the header.
    const OplChip* played = nullptr;
    std::uint32_t playedClock = 0;
    for (const OplChip& chip : OplChipTable) {
        const std::uint32_t clock = h.Field(chip.field, 0x151);
        // Later OPL chips do not replace the first one found.
        if (clock != 0 && played == nullptr) {
            played = &chip;
            playedClock = clock;
        }
    }
    std::string others;
    for (const VgmChip& chip : VgmChipTable) {
        const std::uint32_t clock = h.Field(chip.field, chip.sinceVersion);
        // Fields are compared, not names, as the field is what both tables share. An OPL chip that
        // was not chosen is listed here as well.
        if (clock != 0 && (played == nullptr || chip.field != played->field)) {
            others += (others.empty() ? "" : ", ") + std::string(chip.name) + " (" +
                      ClockText(clock) + ")";
        }
    }
    if (played == nullptr) {
        error = others.empty() ? "the VGM header names no chip"
                               : "no OPL2-compatible chip in the VGM: it has " + others;
        return false;
    }
    if (!played->howPlayed.empty()) {
        notes.emplace_back(played->howPlayed);
    }
    if ((playedClock & VgmDualChipBit) != 0) {
        notes.push_back("two " + std::string(played->name) +
                        "s: the first is played, the second's writes are skipped");
    }
    const std::uint64_t clockHz = (playedClock & VgmClockMask);
    // The played chip keeps its own clock, so a different one in the file is reported and not
    // corrected for.
    if (clockHz != Opl2MasterClockHz * played->clockMultiple) {
        notes.push_back("the " + std::string(played->name) + "'s clock is " +
                        std::to_string(clockHz) + " Hz; played at " +
                        std::to_string(Opl2MasterClockHz * played->clockMultiple) +
                        " Hz (the pitch and the tempo of its envelopes move with it)");
    }
    if (!others.empty()) {
        notes.push_back("the writes of the other chips are skipped: " + others);
    }

    std::size_t loopStart = 0;
    if (const std::uint32_t loopOffset = U32(bytes, VgmLoopOffsetField); loopOffset != 0) {
        const std::uint64_t at = std::uint64_t{VgmLoopOffsetField} + loopOffset;
        // The loop must start inside the data, or the jump back would land in the header or past
        // the end.
        if (at < h.dataStart || at >= h.dataEnd) {
            error = "the loop offset (" + std::to_string(at) + ") lies outside the data (bytes " +
                    std::to_string(h.dataStart) + " to " + std::to_string(h.dataEnd) + ")";
            return false;
        }
        // 0 is free to mean "no loop", since the data cannot start at byte 0.
        loopStart = Narrow<std::size_t>(at);
    }
    r = VgmReader{};
    r.dataEnd = h.dataEnd;
    r.loopStart = loopStart;
    r.pos = h.dataStart;
    r.write = played->write;
    r.loops = loops;
    return true;
}

// Steps over commands until it finds a write for the played chip, adding up the waits on the way.
// Call it with the same bytes and reader until it gives something other than Write.
VgmStep NextVgmWrite(std::span<const std::uint8_t> bytes, VgmReader& r, OplLogWrite& write,
                     std::string& error) {
    for (;;) {
        const std::size_t pos = r.pos;
        if (pos >= r.dataEnd) {
            error = "the VGM data ends at byte " + std::to_string(pos) +
                    " without its end command (66h)";
            return VgmStep::Broken;
        }
        const std::uint8_t c = bytes[pos];
        // 64 bits wide, so that adding a data block's 32-bit size cannot wrap and pass the length
        // check below.
        std::uint64_t length = VgmCommandLength(c);
        if (length == 0) {
            error = "unknown VGM command " + Hex2(c) + " at byte " + std::to_string(pos);
            return VgmStep::Broken;
        }
        // The size is read only when the block's fixed part is all there. Otherwise the length
        // stays at the fixed part, and the check below reports the command as cut short.
        if (c == VgmDataBlock && pos + VgmDataBlockHeader <= r.dataEnd) {
            length += U32(bytes, pos + 3);
        }
        // After this check the operands can be read without further tests. The subtraction cannot
        // wrap, as `pos` is below dataEnd here.
        if (length > r.dataEnd - pos) {
            error = "the VGM command " + Hex2(c) + " at byte " + std::to_string(pos) +
                    " is cut short (" + std::to_string(length) + " bytes, " +
                    std::to_string(r.dataEnd - pos) + " left)";
            return VgmStep::Broken;
        }
        if (c == VgmEndOfData) {
            if (r.loopStart != 0 && r.pass < r.loops) {
                ++r.pass;
                // The time `now` is not set back, so the next pass follows on from the one before.
                // The end command is met before `pos` moves on, so a further call after End gives
                // End again.
                r.pos = r.loopStart;
                continue;
            }
            return VgmStep::End;
        }
        // The reader moves on before the command is handled, while the local `pos` still points at
        // it for the operands. Commands that match nothing below are thereby skipped.
        r.pos += Narrow<std::size_t>(length);
        if (c == r.write) {
            // The conversion is made from the running total and not wait by wait, which keeps
            // rounding errors from piling up.
            write = OplLogWrite{ChipSampleAtVgm(r.now), bytes[pos + 1], bytes[pos + 2]};
            return VgmStep::Write;
        }
        if (c == VgmWait) {
            r.now += U16(bytes, pos + 1);
        } else if (c == VgmWait60Hz) {
            r.now += r.wait60Hz;
        } else if (c == VgmWait50Hz) {
            r.now += r.wait50Hz;
        } else if (c == VgmWaitOverride) {
            // Changes how long 62h or 63h waits from here on; for any other command code the
            // override has no effect.
            if (bytes[pos + 1] == VgmWait60Hz) {
                r.wait60Hz = U16(bytes, pos + 2);
            } else if (bytes[pos + 1] == VgmWait50Hz) {
                r.wait50Hz = U16(bytes, pos + 2);
            }
        } else if (c >= VgmShortWait && c < VgmShortWait + 16) {
            // 70h waits 1 sample and 7Fh waits 16.
            r.now += c - VgmShortWait + 1u;
        } else if (c >= VgmYm2612DacWait && c < VgmYm2612DacWait + 16) {
            // These commands also send a sample to the YM2612, which is not played, but their wait
            // of 0 to 15 samples must count or the music would run ahead.
            r.now += c - VgmYm2612DacWait;
        }
    }
}

// After the end command this also covers the waits behind the last write, which is how ParseVgm
// gets the full length.
std::uint64_t VgmReaderSample(const VgmReader& r) {
    return ChipSampleAtVgm(r.now);
}

bool ParseVgm(std::span<const std::uint8_t> bytes, int loops, OplLog& log,
              std::vector<std::string>& notes, std::string& error) {
    log = OplLog{};
    VgmReader r;
    if (!OpenVgmReader(bytes, loops, r, notes, error)) {
        return false;
    }
    OplLogWrite w;
    VgmStep step = VgmStep::Write;
    while ((step = NextVgmWrite(bytes, r, w, error)) == VgmStep::Write) {
        log.writes.push_back(w);
    }
    // The writes read up to the broken command stay in the log, but its total length is not set.
    if (step == VgmStep::Broken) {
        return false;
    }
    log.totalSamples = VgmReaderSample(r);
    return true;
}

bool ParseVgmGd3(std::span<const std::uint8_t> bytes, Gd3Tag& tag, std::string& error) {
    tag = Gd3Tag{};
    VgmHeader h;
    if (!ReadHeader(bytes, h, error)) {
        return false;
    }
    const std::uint32_t offset = U32(bytes, VgmGd3OffsetField);
    const std::uint64_t at = std::uint64_t{VgmGd3OffsetField} + offset;
    // The twelve bytes are the tag's signature, its version and its length.
    if (offset == 0 || at + 12 > bytes.size()) {
        error = offset == 0 ? "no GD3 tag" : "the GD3 offset lies outside the file";
        return false;
    }
    const auto start = Narrow<std::size_t>(at);
    if (bytes[start] != 'G' || bytes[start + 1] != 'd' || bytes[start + 2] != '3' ||
        bytes[start + 3] != ' ' || U32(bytes, start + 4) != Gd3Version) {
        error = "no GD3 1.00 signature at the GD3 offset";
        return false;
    }
    const std::uint32_t length = U32(bytes, start + 8);
    // The length counts the texts alone. The subtraction cannot wrap, because the check above has
    // found room for the twelve bytes.
    if (length > bytes.size() - start - 12) {
        error = "the GD3 tag is cut short";
        return false;
    }
    // Eleven texts: title, game, system and author in English and Japanese, then the date,
    // the ripper and the notes.
    std::array<std::string, 11> texts;
    std::size_t pos = start + 12;
    const std::size_t end = pos + length;
    for (std::string& text : texts) {
        for (;;) {
            // Guards each unit, so a last text without its closing zero is refused rather than
            // read beyond the tag.
            if (pos + 2 > end) {
                error = "a GD3 text runs past the tag";
                return false;
            }
            char32_t c = U16(bytes, pos);
            pos += 2;
            if (c == 0) {
                break;
            }
            if (c >= 0xD800 && c < 0xDC00 && pos + 2 <= end) {
                // Joins a surrogate pair: D83Ch and DFB5h give 10000h + F000h + 3B5h = U+1F3B5.
                c = 0x10000 + ((c - 0xD800) << 10) + (U16(bytes, pos) - 0xDC00u);
                pos += 2;
            }
            AppendUtf8(text, c);
        }
    }
    // The tag is filled only once all eleven texts were read, so a failure leaves it empty.
    // Indices 1, 3, 5 and 7 are the Japanese texts, read to keep the place and then dropped.
    tag.title = texts[0];
    tag.game = texts[2];
    tag.system = texts[4];
    tag.author = texts[6];
    tag.date = texts[8];
    tag.ripper = texts[9];
    tag.notes = texts[10];
    return true;
}

bool OpenVgmWriter(VgmWriter& w, const std::string& path, const Gd3Tag& tag) {
    w = VgmWriter{};
    w.tag = tag;
    if (!OpenOutputFile(w.out, path)) {
        w.failed = true;
        return false;
    }
    // The header's place; CloseVgmWriter writes it.
    const std::vector<std::uint8_t> header(VgmWriteHeaderSize, 0);
    // The zeros are as long as the final header, so the commands that follow already stand at
    // their final place.
    if (!WriteOutput(w.out, header.data(), header.size())) {
        w.failed = true;
    }
    return !w.failed;
}

void WriteVgm(VgmWriter& w, std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
    if (!IsOutputOpen(w.out)) {
        return;
    }
    // VGM waits only go forward, so a write with an earlier sample than the last is placed at the
    // last one's time.
    w.lastSample = std::max(w.lastSample, sample); // never back in time
    EmitWaitsUntil(w, VgmSamplesAt(w.lastSample));
    Emit(w, {VgmYm3812Write, reg, value});
}

bool CloseVgmWriter(VgmWriter& w, std::uint64_t totalSamples) {
    if (!IsOutputOpen(w.out)) {
        return false;
    }
    // A total before the last write does not shorten the music.
    EmitWaitsUntil(w, VgmSamplesAt(std::max(totalSamples, w.lastSample)));
    Emit(w, {VgmEndOfData});
    // The tag starts right after the end command; the place is kept for the header's offset.
    const long gd3At = std::ftell(w.out.file);

    std::vector<std::uint8_t> texts;
    // English and Japanese title, game, system and author (the Japanese left empty), the date,
    // the ripper, the notes.
    const Gd3Tag& t = w.tag;
    // The order must match the indices ParseVgmGd3 takes its texts from, and the empty ones hold
    // the Japanese places.
    for (const std::string_view text :
         {std::string_view(t.title), std::string_view(), std::string_view(t.game),
          std::string_view(), std::string_view(t.system), std::string_view(),
          std::string_view(t.author), std::string_view(), std::string_view(t.date),
          std::string_view(t.ripper), std::string_view(t.notes)}) {
        AppendUtf16(texts, text);
    }
    std::vector<std::uint8_t> gd3 = {'G', 'd', '3', ' ', 0, 0, 0, 0, 0, 0, 0, 0};
    PutU32(gd3, 4, Gd3Version);
    // The length leaves out the twelve bytes before the texts, as the reader expects.
    PutU32(gd3, 8, texts.size());
    gd3.insert(gd3.end(), texts.begin(), texts.end());
    if (!WriteOutput(w.out, gd3.data(), gd3.size())) {
        w.failed = true;
    }
    const long endAt = std::ftell(w.out.file);

    std::vector<std::uint8_t> header(VgmWriteHeaderSize, 0);
    header[0] = 'V';
    header[1] = 'g';
    header[2] = 'm';
    header[3] = ' ';
    // A file that could not be written in full may stand anywhere, before the header's fields
    // too: it is not finished, and its offsets are not worked out.
    if (w.failed || gd3At < static_cast<long>(VgmGd3OffsetField) ||
        endAt < static_cast<long>(VgmEndOffsetField)) {
        w.failed = true;
    } else {
        // Offsets count from their own field: with the field at byte 4, an end at 1,000 is stored
        // as 996.
        PutU32(header, VgmEndOffsetField, Narrow<std::uint64_t>(endAt) - VgmEndOffsetField);
        PutU32(header, VgmGd3OffsetField, Narrow<std::uint64_t>(gd3At) - VgmGd3OffsetField);
    }
    PutU32(header, VgmVersionField, VgmWriteVersion);
    // Taken from the waits written, so the header agrees with the commands whatever total the
    // caller gave.
    PutU32(header, VgmTotalSamplesField, w.writtenVgm);
    PutU32(header, VgmDataOffsetField, VgmWriteHeaderSize - VgmDataOffsetField);
    PutU32(header, VgmYm3812ClockField, Opl2MasterClockHz);
    // The header comes last because its offsets and sample count are known only now; it replaces
    // the zeros at the start.
    if (!SeekOutput(w.out, 0) || !WriteOutput(w.out, header.data(), header.size())) {
        w.failed = true;
    }
    // Called after a failure as well, so the output is finished on both paths; the result then
    // tells whether all steps succeeded.
    if (!FinishOutputFile(w.out)) {
        w.failed = true;
    }
    return !w.failed;
}
