// An output file written whole or not at all: the bytes go to a temporary file in the output's
// folder (".NAME.tmp-PID"), every write and the close are checked, and the file is renamed
// into place only when it is finished; a failed or abandoned one is removed. The first failure
// keeps the system's reason for the one-line message naming the file.
//
// A path that already names something other than a regular file (a device such as /dev/null,
// a FIFO) is written directly: there is nothing to replace whole.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The exit code of a run or a command whose output could not be written.
constexpr int ExitOutputNotWritten = 4;

struct OutputFile {
    std::FILE* file = nullptr;
    std::string path;          // where the file goes when it is finished
    std::string temporaryPath; // where it is written until then; empty when written directly
    std::string reason;        // the first failure, as the system tells it
    bool failed = false;

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // One that was never finished is abandoned: closed and removed.
    ~OutputFile();
};

// The temporary name a file written to `path` has until it is finished.
std::string TemporaryOutputPath(const std::string& path);

// Opens `out` for `path`; false with the reason when it cannot be created.
bool OpenOutputFile(OutputFile& out, const std::string& path);
bool IsOutputOpen(const OutputFile& out);
// Writes the bytes; false (and the file failed) when they could not all be written. Once
// failed, nothing more is written.
bool WriteOutput(OutputFile& out, const void* bytes, std::size_t count);
bool WriteOutput(OutputFile& out, std::string_view bytes);
// Moves the write position to `offset` from the start.
bool SeekOutput(OutputFile& out, long offset);
// Closes and, when every write and the close succeeded, renames the file into place; else
// removes it. False with the reason when the file is not in place.
bool FinishOutputFile(OutputFile& out);
// Closes and removes the file without putting it in place.
void AbandonOutputFile(OutputFile& out);
// "PATH: reason", for the message that names the file.
std::string OutputFailure(const OutputFile& out);

// Writes `bytes` as the whole file at `path`; false with "PATH: reason" in `error`.
bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string& error);
