// VGM files: a sound chip's register writes with waits in samples of 44,100 Hz, a header of
// chip clocks and offsets, and an optional GD3 tag of UTF-16LE texts. Read into the same
// timeline as the register log (an OplLog, writes at chip-sample indices), and written from a
// capture of the chip's writes.
//
// Header (all words 32-bit little endian; an offset counts from the field it is stored in):
//   00h "Vgm "   04h end-of-file offset   08h version (BCD, 00000151h = 1.51)
//   14h GD3 offset   18h total samples   1Ch loop offset   20h loop samples
//   34h data offset (1.50 on; before, the data starts at 40h)
//   a clock a chip (zero: the chip is absent); bit 30 of a clock: two such chips
//   (the chips' fields and the versions they came with: the VgmChipTable in vgm_file.cpp)
// The header ends where the data starts: a field at or past the data is absent (zero).
#pragma once

#include "platform/opl_log.h"
#include "platform/output_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr std::uint64_t VgmSampleRateHz = 44'100;

// The header's fields.
constexpr std::size_t VgmMagicOffset = 0x00;
constexpr std::size_t VgmEndOffsetField = 0x04;
constexpr std::size_t VgmVersionField = 0x08;
constexpr std::size_t VgmGd3OffsetField = 0x14;
constexpr std::size_t VgmTotalSamplesField = 0x18;
constexpr std::size_t VgmLoopOffsetField = 0x1C;
constexpr std::size_t VgmLoopSamplesField = 0x20;
constexpr std::size_t VgmDataOffsetField = 0x34;
constexpr std::size_t VgmYm3812ClockField = 0x50;
constexpr std::size_t VgmYm3526ClockField = 0x54;
constexpr std::size_t VgmY8950ClockField = 0x58;
constexpr std::size_t VgmYmf262ClockField = 0x5C;
// Before version 1.50 the data starts here, and no header is shorter.
constexpr std::size_t VgmOldDataStart = 0x40;
constexpr std::uint32_t VgmDualChipBit = 1u << 30;
constexpr std::uint32_t VgmClockMask = 0x3FFF'FFFF; // bits 30-31 are flags

// The version written, and its header's length (up to and with the YMF278B's clock).
constexpr std::uint32_t VgmWriteVersion = 0x151;
constexpr std::size_t VgmWriteHeaderSize = 0x80;

// The commands (the byte that starts one; VgmCommandLength gives every command's length).
constexpr std::uint8_t VgmYm3812Write = 0x5A;      // aa dd
constexpr std::uint8_t VgmYm3526Write = 0x5B;      // aa dd
constexpr std::uint8_t VgmY8950Write = 0x5C;       // aa dd
constexpr std::uint8_t VgmYmf262Port0Write = 0x5E; // aa dd
constexpr std::uint8_t VgmYmf262Port1Write = 0x5F; // aa dd
constexpr std::uint8_t VgmSecondChipOffset = 0x50; // A0h-AFh: the second chip of 50h-5Fh
constexpr std::uint8_t VgmWait = 0x61;             // nnnn samples
constexpr std::uint8_t VgmWait60Hz = 0x62;         // 735 samples (one NTSC frame)
constexpr std::uint8_t VgmWait50Hz = 0x63;         // 882 samples (one PAL frame)
constexpr std::uint8_t VgmWaitOverride = 0x64;     // cc nnnn: 62h or 63h waits nnnn from now
constexpr std::uint8_t VgmEndOfData = 0x66;
constexpr std::uint8_t VgmDataBlock = 0x67;     // 66h tt ssssssss, then the block
constexpr std::uint8_t VgmShortWait = 0x70;     // 70h-7Fh: n + 1 samples
constexpr std::uint8_t VgmYm2612DacWait = 0x80; // 80h-8Fh: a DAC byte, then n samples
constexpr std::uint16_t VgmWait60HzSamples = 735;
constexpr std::uint16_t VgmWait50HzSamples = 882;
constexpr std::size_t VgmDataBlockHeader = 7;

// The length in bytes of the command starting with `command`, with its operands; 0 for a byte
// that starts no command the format knows. The data block's length is its 7 bytes plus its
// size; VgmEndOfData counts 1.
std::size_t VgmCommandLength(std::uint8_t command);

// The timeline: a time in 44,100 Hz samples and a chip-sample index, each the other's nearest
// (computed from the whole count, so a run of waits never drifts). A chip sample taken from a
// VGM time converts back to that time exactly.
std::uint64_t VgmSamplesAt(std::uint64_t chipSample);
std::uint64_t ChipSampleAtVgm(std::uint64_t vgmSamples);

// Reads a VGM (not gzipped) into `log`. The first OPL chip of the header plays (YM3812, else
// YM3526, Y8950, or the YMF262's first port; all on the YM3812); `notes` says what differs
// from a plain YM3812 file (another chip, a second chip, a different clock). The data plays
// once to its end; with a loop offset, `loops` times the looped part in all. False with the
// reason when the file is not a VGM, is broken, or has no OPL chip (the message names the
// chips it has).
bool ParseVgm(std::span<const std::uint8_t> bytes, int loops, OplLog& log,
              std::vector<std::string>& notes, std::string& error);

// The same a write at a time, the looped part replayed from the file's bytes (never copied),
// so that a long or looped file takes no memory of its own. The reader holds positions only:
// each step is given the same bytes it was opened on.
struct VgmReader {
    std::size_t dataEnd = 0;
    std::size_t loopStart = 0; // 0: no loop
    std::size_t pos = 0;
    std::uint8_t write = 0; // the played chip's write command
    int loops = 1;
    int pass = 1;
    std::uint64_t now = 0; // 44,100 Hz samples
    std::uint64_t wait60Hz = VgmWait60HzSamples;
    std::uint64_t wait50Hz = VgmWait50HzSamples;
};
enum class VgmStep { Write, End, Broken };

// Reads the header and chooses the chip (as ParseVgm); `r` then stands before the first
// command.
bool OpenVgmReader(std::span<const std::uint8_t> bytes, int loops, VgmReader& r,
                   std::vector<std::string>& notes, std::string& error);
// The next write of the played chip; End after the last pass, Broken with the reason.
VgmStep NextVgmWrite(std::span<const std::uint8_t> bytes, VgmReader& r, OplLogWrite& write,
                     std::string& error);
// The chip sample the reader stands at (after End: the file's length).
std::uint64_t VgmReaderSample(const VgmReader& r);

// The GD3 tag's texts (UTF-8 here, UTF-16LE in the file); the Japanese ones are left empty.
struct Gd3Tag {
    std::string title;
    std::string game;
    std::string system;
    std::string author;
    std::string date;
    std::string ripper;
    std::string notes;
};

constexpr std::uint32_t Gd3Version = 0x100;

// The GD3 tag of a VGM, parsed back (for the tests and the tools). False without one or when
// it is broken.
bool ParseVgmGd3(std::span<const std::uint8_t> bytes, Gd3Tag& tag, std::string& error);

// Writes a VGM as the chip's writes happen: version 1.51, one YM3812 at 3,579,545 Hz, no
// loop. The header's totals and the tag are written when it is closed.
struct VgmWriter {
    OutputFile out;
    std::uint64_t lastSample = 0; // chip samples
    std::uint64_t writtenVgm = 0; // the waits written so far, in 44,100 Hz samples
    bool failed = false;
    Gd3Tag tag;
};

bool OpenVgmWriter(VgmWriter& w, const std::string& path, const Gd3Tag& tag);
void WriteVgm(VgmWriter& w, std::uint64_t sample, std::uint8_t reg, std::uint8_t value);
// Waits up to `totalSamples` (chip samples), ends the data, writes the tag and the header's
// offsets and totals, closes and puts the file in place; false when anything could not be
// written (the file is then removed; OutputFailure(w.out) says why).
bool CloseVgmWriter(VgmWriter& w, std::uint64_t totalSamples);
