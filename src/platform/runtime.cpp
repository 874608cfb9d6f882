/*
 * Serves the emulated program's run-time calls from host files and from the state in pc.runtime. A
 * file opened by name comes from the in-memory files first, then through DataPath and
 * ReadHostFile, which stops at a bound set by the file's name. The open functions keep the bytes
 * at hand apart from the file's length; a read that reaches the gap between the two ends the
 * program through RunTimeError. Opening resets a file record and must come before reading. The
 * heap functions share one byte count and one block list.
 */
#include "platform/runtime.h"
#include "platform/narrow.h"

#include "platform/console.h"
#include "platform/text_codes.h"

#include "platform/issue_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

void SeedRandom(Pc& pc) {
    // The seed's low 32 bits.
    pc.runtime.randSeed = Narrow<std::uint32_t>(pc.runtime.timeOfDaySeed & 0xFFFF'FFFFu);
}

// The 32-bit seed is the whole state and wraps modulo 2^32, so the same seed repeats the same
// sequence.
std::uint16_t Random(Pc& pc, std::uint16_t n) {
    // A 32-bit linear congruential generator; the high bits scale to the range.
    pc.runtime.randSeed = pc.runtime.randSeed * 1664525u + 1013904223u;
    // The product needs 64 bits. The seed over 2^32 is a fraction below 1, so the result stays
    // below n: seed 0x80000000 with n = 10 gives 0x500000000, and the shift leaves 5.
    return Narrow<std::uint16_t>((static_cast<std::uint64_t>(pc.runtime.randSeed) * n) >> 32);
}

std::uint8_t UpperCase(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? Narrow<std::uint8_t>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal walks `b` as far as `a` reaches and would
    // run past a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpperCase(Wrap8(x)) == UpperCase(Wrap8(y));
           });
}

namespace {

// Of the names equal to `name` regardless of case: `name` itself when it is among them, else
// the first in byte order, so that case-twins always give the same file.
template <typename Names> std::string ChooseName(const Names& names, std::string_view name) {
    std::string chosen;
    bool found = false;
    for (const std::string& candidate : names) {
        // An exact match wins at once, whatever case-twin was chosen before it.
        if (candidate == name) {
            return candidate;
        }
        // For "readme.txt" among "Readme.txt" and "README.TXT" the second is chosen, as 'E' (69)
        // sorts before 'e' (101). The listing's order, which a file system does not promise, has
        // no effect.
        if (SameNameIgnoringCase(candidate, name) && (!found || candidate < chosen)) {
            chosen = candidate;
            found = true;
        }
    }
    return chosen;
}

} // namespace

std::string FindNameIgnoringCase(const std::string& dir, std::string_view name) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = dir.empty() ? fs::path(".") : fs::path(dir);
    // A direct hit spares the folder scan. The error-code overloads used here report a failure
    // without throwing.
    if (fs::is_regular_file(folder / name, error)) {
        return std::string(name);
    }
    std::vector<std::string> names;
    // A folder that cannot be opened gives no names and so an empty result; an error midway ends
    // the scan with the names gathered so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) {
            names.push_back(it->path().filename().string());
        }
    }
    return ChooseName(names, name);
}

// The pointer leads into runtime.memoryFiles and holds as long as that entry stays in place. Of
// entries with the same name the first is given.
const MemoryFile* FindMemoryFile(const RunTime& runtime, std::string_view name) {
    std::vector<std::string> names;
    for (const MemoryFile& file : runtime.memoryFiles) {
        names.push_back(file.name);
    }
    const std::string chosen = ChooseName(names, name);
    for (const MemoryFile& file : runtime.memoryFiles) {
        // An empty string is how ChooseName says that nothing matched, so it must not be compared
        // with the entries' names.
        if (!chosen.empty() && file.name == chosen) {
            return &file;
        }
    }
    return nullptr;
}

std::string DataPath(const Pc& pc, std::string_view name) {
    std::string path = pc.runtime.dataDir;
    // An empty data directory gets no slash: "/name" would point at the root, while the bare name
    // lies in the current folder, the one FindNameIgnoringCase searches as ".".
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    const std::string found = FindNameIgnoringCase(pc.runtime.dataDir, name);
    path += found.empty() ? std::string(name) : found;
    return path;
}

// Gives 0 for a name that has no bound of its own; FileByteLimit turns that into the floppy's
// size.
std::size_t IssueFileByteLimit(std::string_view name) {
    if (SameNameIgnoringCase(name, MusicModuleFile)) {
        // A module of exactly ModuleSizeLimit bytes is already too long, so the largest one
        // accepted is a byte smaller.
        return ModuleSizeLimit - 1;
    }
    if (SameNameIgnoringCase(name, IntroPictureFile) ||
        SameNameIgnoringCase(name, MenuBackgroundFile)) {
        return PictureByteLimit;
    }
    if (SameNameIgnoringCase(name, ArticleStoreFile)) {
        return FloppyDiskBytes;
    }
    if (SameNameIgnoringCase(name, IssueContentsFile)) {
        return ContentsByteLimit;
    }
    return 0;
}

std::size_t FileByteLimit(std::string_view name) {
    const std::size_t limit = IssueFileByteLimit(name);
    return limit != 0 ? limit : FloppyDiskBytes;
}

namespace {

// Asked once the regular-file test has failed, which is why the last line can cover whatever kind
// is left.
const char* FileKindText(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

} // namespace

// On failure `into` is empty and `reason` is set. A file past the bound still counts as read, with
// tooLong set and the first `limitBytes` bytes kept.
HostFileRead ReadHostFile(const std::string& path, std::size_t limitBytes,
                          std::vector<std::uint8_t>& into) {
    HostFileRead result;
    into.clear();
    // Non-blocking: a FIFO without a writer, or a device, must not hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.reason = std::strerror(errno);
        return result;
    }
    struct stat status {};
    // The kind is asked of the open descriptor, not of the path, so the file tested is the file
    // read even if the path is renamed meanwhile.
    if (::fstat(fd, &status) != 0) {
        // The reason is taken before the close, which may change errno.
        result.reason = std::strerror(errno);
        ::close(fd);
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.reason = FileKindText(status.st_mode);
        ::close(fd);
        return result;
    }
    // In chunks, and one byte past the bound to tell a longer file.
    const std::size_t wanted = limitBytes == SIZE_MAX ? SIZE_MAX : limitBytes + 1;
    constexpr std::size_t ChunkBytes = 65536;
    // A limit of 100,000 makes `wanted` 100,001: one chunk of 65,536, then at most 34,465. Ending
    // with 100,001 bytes proves the file longer. SIZE_MAX means no bound and is left as it is,
    // since adding one would wrap to 0 and read nothing.
    while (into.size() < wanted) {
        const std::size_t at = into.size();
        const std::size_t n = std::min(ChunkBytes, wanted - at);
        into.resize(at + n);
        const ssize_t got = ::read(fd, into.data() + at, n);
        // A signal interrupted the read before any byte came: the room just added is taken back
        // and the read tried again.
        if (got < 0 && errno == EINTR) {
            into.resize(at);
            continue;
        }
        if (got < 0) {
            result.reason = std::strerror(errno);
            ::close(fd);
            into.clear();
            return result;
        }
        // A read may give fewer bytes than asked, so the buffer is cut to what came and the loop
        // goes on until a read gives 0.
        into.resize(at + Narrow<std::size_t>(got));
        if (got == 0) {
            break;
        }
    }
    ::close(fd);
    result.read = true;
    // The file may have grown since fstat, so the larger count is taken. This must come before the
    // cut below, which would lose the extra byte.
    result.sizeBytes = std::max<std::uint64_t>(Narrow<std::uint64_t>(status.st_size), into.size());
    if (into.size() > limitBytes) {
        result.tooLong = true;
        into.resize(limitBytes);
    }
    return result;
}

bool ReadDataFile(const Pc& pc, std::string_view name, std::vector<std::uint8_t>& into,
                  HostFileRead& read) {
    read = HostFileRead{};
    // An in-memory file is given whole: FileByteLimit is not applied to it and tooLong stays
    // false.
    if (const MemoryFile* memory = FindMemoryFile(pc.runtime, name)) {
        into = memory->bytes;
        read.read = true;
        read.sizeBytes = into.size();
        return true;
    }
    read = ReadHostFile(DataPath(pc, name), FileByteLimit(name), into);
    return read.read;
}

bool ReadDataFile(const Pc& pc, std::string_view name, std::vector<std::uint8_t>& into) {
    HostFileRead read;
    return ReadDataFile(pc, name, into, read);
}

namespace {

// The file's bytes up to its bound; `size` is its length. A file longer than its bound fails
// a read past it as a disk read error.
bool OpenForReading(Pc& pc, std::string_view name, std::vector<std::uint8_t>& data,
                    std::size_t& size, int& readError) {
    HostFileRead read;
    const bool ok = ReadDataFile(pc, name, data, read);
    TraceEvent(pc, std::string(ok ? "open " : "open failed ") + std::string(name));
    // For a file past its bound `size` exceeds data.size(), and that gap is what makes a later
    // read fail.
    size = ok && read.tooLong ? Narrow<std::size_t>(read.sizeBytes) : data.size();
    readError = ok && read.tooLong ? ErrorDiskRead : 0;
    return ok;
}

// The planned read fault for a file just opened: the bytes from the fault on are held back
// and reading them reports the error.
int ApplyReadFault(const Pc& pc, std::string_view name, std::vector<std::uint8_t>& data) {
    const FaultPlan& plan = pc.runtime.faults;
    // A fault planned at or past the end of the data holds nothing back and is dropped. With 1,000
    // bytes and readableBytes 600, `data` shrinks to 600 while the caller's size stays 1,000, so
    // reading byte 600 fails.
    if (plan.readErrorNumber == 0 || plan.failingFile.empty() || plan.failingFile != name ||
        plan.readableBytes >= data.size()) {
        return 0;
    }
    data.resize(plan.readableBytes);
    return plan.readErrorNumber;
}

} // namespace

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& into) {
    return ReadHostFile(path, SIZE_MAX, into).read;
}

bool OpenTextFile(Pc& pc, TextFile& file, std::string_view name) {
    file = TextFile{};
    std::size_t size = 0;
    int boundError = 0;
    if (!OpenForReading(pc, name, file.data, size, boundError)) {
        return false;
    }
    // Byte 26 ends a text file: nothing behind it is read.
    const auto end = std::find(file.data.begin(), file.data.end(), AsciiEndOfFile);
    // Noted before the erase, which makes the iterator invalid.
    const bool ended = end != file.data.end();
    file.data.erase(end, file.data.end());
    // The length is settled before ApplyReadFault shortens the data, or the held-back bytes would
    // look like the end of the file.
    file.size = ended ? file.data.size() : size;
    file.readError = ApplyReadFault(pc, name, file.data);
    // The planned fault goes first. The bound's error counts only when no byte 26 came before the
    // bound, as the text otherwise ends there.
    if (file.readError == 0 && !ended) {
        file.readError = boundError;
    }
    file.isOpen = true;
    return true;
}

namespace {

// Whether the byte at the position can be read; a byte held back by a read fault ends the
// program with the fault's error.
bool TextByteThere(Pc& pc, const TextFile& file) {
    if (file.position < file.data.size()) {
        return true;
    }
    if (file.position < file.size) {
        RunTimeError(pc, file.readError);
    }
    return false;
}

} // namespace

std::string ReadTextLine(Pc& pc, TextFile& file, std::size_t capacity) {
    std::string line;
    while (TextByteThere(pc, file) && file.data[file.position] != AsciiCarriageReturn) {
        // Characters past the capacity are skipped, not left for the next line: with capacity 3,
        // "ABCDE" gives "ABC" and the next call starts on the next line.
        if (line.size() < capacity) {
            line += ByteChar(file.data[file.position]);
        }
        ++file.position;
    }
    if (TextByteThere(pc, file)) {
        ++file.position; // the carriage return
        // The carriage return may be the last byte, so the position is tested again before the
        // line feed is looked for.
        if (TextByteThere(pc, file) && file.data[file.position] == AsciiLineFeed) {
            ++file.position;
        }
    }
    return line;
}

bool TextEof(const TextFile& file) {
    // Measured against the length, not the bytes at hand, so a loop that runs until the end still
    // reaches the read that reports a fault.
    return file.position >= file.size;
}

void CloseTextFile(Pc&, TextFile& file) {
    file = TextFile{};
}

// Byte 26 has no meaning here: it is data like the rest, and the length is left as OpenForReading
// gave it.
bool OpenByteFile(Pc& pc, ByteFile& file, std::string_view name) {
    file = ByteFile{};
    int boundError = 0;
    if (!OpenForReading(pc, name, file.data, file.size, boundError)) {
        return false;
    }
    file.readError = ApplyReadFault(pc, name, file.data);
    if (file.readError == 0) {
        file.readError = boundError;
    }
    file.isOpen = true;
    return true;
}

std::uint8_t ReadByte(Pc& pc, ByteFile& file) {
    if (file.position >= file.data.size()) {
        // Short of the length, the byte is held back and its own error is reported; at the true
        // end it is a disk read error.
        RunTimeError(pc, file.position < file.size ? file.readError : ErrorDiskRead);
    }
    return file.data[file.position++];
}

void ReadBlock(Pc& pc, ByteFile& file, std::uint8_t* into, std::size_t count) {
    // All or nothing: a block that does not fit copies no byte. The reads here move the position
    // only over bytes that are there, so the subtraction cannot wrap, while position + count
    // could.
    if (count > file.data.size() - file.position) {
        // A block that reaches held-back bytes fails with the fault before it could run out.
        RunTimeError(pc, file.data.size() < file.size ? file.readError : ErrorDiskRead);
    }
    std::copy_n(file.data.begin() + Narrow<std::ptrdiff_t>(file.position), count, into);
    file.position += count;
}

std::uint32_t ByteFileSize(const ByteFile& file) {
    return Narrow<std::uint32_t>(file.size);
}

void CloseByteFile(Pc&, ByteFile& file) {
    file = ByteFile{};
}

std::uint8_t* AllocateBlock(Pc& pc, std::size_t size) {
    RunTime& rt = pc.runtime;
    // Written as a subtraction because adding `size` to the bytes in use could wrap. It relies on
    // the bytes in use not exceeding the limit.
    if (size > rt.heapLimitBytes - rt.heapBytesInUse) {
        RunTimeError(pc, ErrorOutOfMemory);
    }
    // make_unique zeroes the bytes. A block of size 0 still gets one byte, and with it an address
    // of its own, but counts as 0 against the limit.
    HeapBlock block{nullptr, std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size), size};
    block.address = block.memory.get();
    rt.heapBytesInUse += size;
    rt.heapBlocks.push_back(std::move(block));
    // The block's memory is held through a pointer, so this address stays good when the list grows
    // and moves its entries.
    return rt.heapBlocks.back().address;
}

void FreeBlock(Pc& pc, std::uint8_t* address) {
    RunTime& rt = pc.runtime;
    for (auto it = rt.heapBlocks.begin(); it != rt.heapBlocks.end(); ++it) {
        if (it->address == address) {
            // The size comes from the block's own record and is read before the erase, which frees
            // the memory and ends the iterator.
            rt.heapBytesInUse -= it->size;
            rt.heapBlocks.erase(it);
            return;
        }
    }
}

int ParseNumber(std::string_view text, long& value) {
    value = 0;
    if (text.empty()) {
        return 1;
    }
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
        // A lone sign lacks its first digit, so the position reported is 2, just past the text.
        if (text.size() == 1) {
            return 2;
        }
    }
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            // A failed parse leaves 0, not the digits so far: "12x4" has reached 12 when 'x' at
            // index 2 gives position 3.
            value = 0;
            return Narrow<int>(i + 1);
        }
        value = value * 10 + (text[i] - '0');
    }
    if (negative) {
        value = -value;
    }
    return 0;
}

std::string FormatFixed(double value, int width, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // Halves are rounded here because printf may round an exact half to the even digit: 2.5
    // without decimals becomes floor(3.0) = 3. Negative values are mirrored, so -2.5 gives -3.
    const double rounded =
        (scaled >= 0 ? std::floor(scaled + 0.5) : -std::floor(-scaled + 0.5)) / scale;
    char text[64];
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, rounded);
    return text;
}

namespace {

const char* RunTimeErrorText(int errorNumber) {
    switch (errorNumber) {
    case ErrorFileNotFound:
        return "file not found";
    case ErrorDiskRead:
        return "disk read error";
    case ErrorOutOfMemory:
        return "heap overflow error";
    case ErrorDriveNotReady:
        return "drive not ready";
    case ErrorCrc:
        return "CRC error in data";
    case ErrorSectorNotFound:
        return "sector not found";
    case ErrorHardwareFailure:
        return "hardware failure";
    default:
        return "I/O error";
    }
}

} // namespace

// The callers rely on this not coming back: ReadByte would go on to index past its data, and
// AllocateBlock to exceed the limit.
void RunTimeError(Pc& pc, int errorNumber) {
    const std::string message =
        "Runtime error " + std::to_string(errorNumber) + ": " + RunTimeErrorText(errorNumber);
    pc.keyboard.breakPending = false;
    ConsoleWrite(pc, message);
    ConsoleEndLine(pc);
    if (pc.console.graphicsOutput && pc.host != nullptr) {
        // Still on the graphics screen: the terminal gets the report too.
        pc.host->TerminalOutput(pc, message + "\n");
    }
    EndProgram(pc, errorNumber);
}
