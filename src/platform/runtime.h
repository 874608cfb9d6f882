// The run-time: random numbers, upper case, text and byte files, memory blocks, number
// parsing and formatting. Files are found by bare name among the in-memory files, else in the
// run-time's data directory, as DOS finds them: regardless of ASCII case.
#pragma once

#include "platform/pc.h"
#include "platform/pstring.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int ErrorFileNotFound = 2;
constexpr int ErrorDiskRead = 100;
constexpr int ErrorOutOfMemory = 203;
// The disk errors a read can fail with (the DOS critical errors, numbered from 150).
constexpr int ErrorDriveNotReady = 152;
constexpr int ErrorCrc = 154;
constexpr int ErrorSectorNotFound = 158;
constexpr int ErrorHardwareFailure = 162;

// Seeds the generator from the time of day (the host decides what that reads).
void SeedRandom(Pc& pc);
// A whole number from 0 to n - 1, each equally likely (0 for n = 0).
std::uint16_t Random(Pc& pc, std::uint16_t n);
std::uint8_t UpperCase(std::uint8_t c);

// Whether two names are the same to DOS: equal when ASCII letters are compared regardless of
// case (other bytes compare as they are).
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// The entry of folder `dir` that DOS would open for `name`: `name` itself when the folder
// holds it, else of the entries equal to it regardless of ASCII case the first in byte order;
// empty when there is none.
std::string FindNameIgnoringCase(const std::string& dir, std::string_view name);
// The in-memory file the run-time finds for `name`, chosen as in a folder; nullptr when none.
const MemoryFile* FindMemoryFile(const RunTime& runtime, std::string_view name);
// The path a bare file name stands for: the data directory's entry for it (any case), or the
// name itself in it when there is none.
std::string DataPath(const Pc& pc, std::string_view name);

// What reading a host file gave. Only a regular file is read: it is opened so that nothing
// can block (a FIFO, a device), and anything else is refused as DOS would not open it.
struct HostFileRead {
    bool read = false;    // the bytes are there
    std::string reason;   // else why not: "a directory", "a FIFO", "a device", or the system's
    bool tooLong = false; // the file holds more than the bound; the bound's bytes are there
    std::uint64_t sizeBytes = 0; // the file's length (past the bound: at least bound + 1)
};
// Reads at most `limitBytes` of the host file at `path` (one byte more tells "too long").
HostFileRead ReadHostFile(const std::string& path, std::size_t limitBytes,
                          std::vector<std::uint8_t>& into);

// The bytes of the file the program would open under `name` (the in-memory files first, then
// the data directory), at most FileByteLimit(name) of them, without tracing the open; false
// when there is none or it is no regular file. `read` tells why, and when the file is longer.
bool ReadDataFile(const Pc& pc, std::string_view name, std::vector<std::uint8_t>& into,
                  HostFileRead& read);
bool ReadDataFile(const Pc& pc, std::string_view name, std::vector<std::uint8_t>& into);
// A host file's bytes, whole; false when it is no regular file or cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& into);

// An open file holds the bytes it can give; `size` is the file's length. They differ under a
// planned read fault (see FaultPlan) and for a file longer than its bound (FileByteLimit: the
// read fails as a disk read error, 100): a read that reaches the bytes from data.size() up to
// `size` fails with `readError`.
struct TextFile {
    std::vector<std::uint8_t> data; // the file up to (not including) the first byte 26
    std::size_t size = 0;
    int readError = 0;
    std::size_t position = 0;
    bool isOpen = false;
};
// Opens for reading; false when the file cannot be opened.
bool OpenTextFile(Pc& pc, TextFile& file, std::string_view name);
// Reads one line: up to the carriage return (a line feed right after it is part of the line
// end; any other line feed is a character), keeping the first `capacity` characters. At the
// end of the file it gives an empty line; a failing read ends the program with its error.
std::string ReadTextLine(Pc& pc, TextFile& file, std::size_t capacity);
template <std::size_t N> void ReadTextLine(Pc& pc, TextFile& file, ShortString<N>& into) {
    into.Assign(ReadTextLine(pc, file, N));
}
bool TextEof(const TextFile& file);
void CloseTextFile(Pc& pc, TextFile& file);

struct ByteFile {
    std::vector<std::uint8_t> data;
    std::size_t size = 0;
    int readError = 0;
    std::size_t position = 0;
    bool isOpen = false;
};
// Opens for reading only; false when the file cannot be opened.
bool OpenByteFile(Pc& pc, ByteFile& file, std::string_view name);
// A read past the end ends the program with run-time error 100, a failing read with the
// platform's error number.
std::uint8_t ReadByte(Pc& pc, ByteFile& file);
void ReadBlock(Pc& pc, ByteFile& file, std::uint8_t* into, std::size_t count);
std::uint32_t ByteFileSize(const ByteFile& file);
void CloseByteFile(Pc& pc, ByteFile& file);

// Takes a block of `size` bytes from the heap (zeroed); run-time error 203 when the heap
// has not that much left.
std::uint8_t* AllocateBlock(Pc& pc, std::size_t size);
// Gives a block back; an address the heap did not give out is ignored.
void FreeBlock(Pc& pc, std::uint8_t* block);

// Parses a decimal whole number; returns 0 when the whole text is a number, else the
// 1-based position of the first offending character (1 for an empty text).
int ParseNumber(std::string_view text, long& value);
// A number in a field of `width` characters with `decimals` decimals, right-aligned with
// leading spaces, halves rounded away from zero.
std::string FormatFixed(double value, int width, int decimals);
