/*
 * Carries one output from open through writes and seeks to finish or abandon, with its progress
 * held in the OutputFile struct. A non-null `file` means a stream to close, and a non-empty
 * `temporaryPath` means a temporary still to be renamed or removed. The first error sets `failed`,
 * which turns later writes and seeks away and makes the finish remove the temporary. The
 * destructor and move assignment go through the same abandon step, so an early return leaves no
 * temporary behind.
 */
#include "platform/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

void NoteFailure(OutputFile& out, int errorNumber) {
    // Later errors are often consequences of the first, so they don't replace its reason. An
    // `errorNumber` of 0 means the library call set no errno, and EIO stands in for it.
    if (!out.failed) {
        out.failed = true;
        out.reason = std::strerror(errorNumber != 0 ? errorNumber : EIO);
    }
}

// Closes the stream; a failing close fails the file (the buffered bytes are written then).
void CloseStream(OutputFile& out) {
    if (out.file == nullptr) {
        return;
    }
    errno = 0;
    if (std::fclose(out.file) != 0) {
        NoteFailure(out, errno);
    }
    // fclose ends the stream even when it fails, so the pointer must not be closed again.
    out.file = nullptr;
}

void RemoveTemporary(OutputFile& out) {
    if (!out.temporaryPath.empty()) {
        ::unlink(out.temporaryPath.c_str());
        out.temporaryPath.clear();
    }
}

} // namespace

// A moved-from string has an unspecified value, so `temporaryPath` is explicitly emptied;
// otherwise the source's destructor could unlink the file this object now owns.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : file(std::exchange(other.file, nullptr)), path(std::move(other.path)),
      temporaryPath(std::exchange(other.temporaryPath, std::string())),
      reason(std::move(other.reason)), failed(other.failed) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        AbandonOutputFile(*this);
        file = std::exchange(other.file, nullptr);
        path = std::move(other.path);
        temporaryPath = std::exchange(other.temporaryPath, std::string());
        reason = std::move(other.reason);
        failed = other.failed;
    }
    return *this;
}

OutputFile::~OutputFile() {
    AbandonOutputFile(*this);
}

std::string TemporaryOutputPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // The folder keeps its slash, so the temporary sits beside its target and the rename stays in
    // one directory. With process 42, "out/a.wav" gives "out/.a.wav.tmp-42".
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".tmp-" + std::to_string(::getpid());
}

bool OpenOutputFile(OutputFile& out, const std::string& path) {
    AbandonOutputFile(out);
    out = OutputFile{};
    out.path = path;
    struct stat existing {};
    // A directory is not written directly: it takes the temporary route and is refused at the
    // rename.
    const bool direct = ::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
                        !S_ISDIR(existing.st_mode);
    const std::string writtenPath = direct ? path : TemporaryOutputPath(path);
    errno = 0;
    out.file = std::fopen(writtenPath.c_str(), "wb");
    if (out.file == nullptr) {
        NoteFailure(out, errno);
        return false;
    }
    if (!direct) {
        // Recorded after the open succeeded, so a failed open leaves no name to unlink.
        out.temporaryPath = writtenPath;
    }
    return true;
}

bool IsOutputOpen(const OutputFile& out) {
    return out.file != nullptr;
}

bool WriteOutput(OutputFile& out, const void* bytes, std::size_t count) {
    if (out.file == nullptr || out.failed) {
        return false;
    }
    errno = 0;
    // A zero count skips fwrite, since an empty view may carry a null pointer.
    if (count != 0 && std::fwrite(bytes, 1, count, out.file) != count) {
        NoteFailure(out, errno);
        return false;
    }
    return true;
}

bool WriteOutput(OutputFile& out, std::string_view bytes) {
    return WriteOutput(out, bytes.data(), bytes.size());
}

bool SeekOutput(OutputFile& out, long offset) {
    if (out.file == nullptr || out.failed) {
        return false;
    }
    errno = 0;
    if (std::fseek(out.file, offset, SEEK_SET) != 0) {
        NoteFailure(out, errno);
        return false;
    }
    return true;
}

bool FinishOutputFile(OutputFile& out) {
    // A failed open also lands here and keeps its own reason. So does a second call after success,
    // which returns false.
    if (out.file == nullptr && out.temporaryPath.empty()) {
        if (!out.failed) {
            NoteFailure(out, EBADF); // never opened
        }
        return false;
    }
    // The close comes before the rename because flushing the last buffered bytes can still fail.
    CloseStream(out);
    if (out.failed) {
        RemoveTemporary(out);
        return false;
    }
    if (!out.temporaryPath.empty()) {
        errno = 0;
        if (std::rename(out.temporaryPath.c_str(), out.path.c_str()) != 0) {
            NoteFailure(out, errno);
            RemoveTemporary(out);
            return false;
        }
        out.temporaryPath.clear();
    }
    return true;
}

void AbandonOutputFile(OutputFile& out) {
    if (out.file != nullptr) {
        std::fclose(out.file);
        out.file = nullptr;
    }
    RemoveTemporary(out);
}

std::string OutputFailure(const OutputFile& out) {
    return out.path + ": " + (out.reason.empty() ? std::string("not written") : out.reason);
}

bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string& error) {
    OutputFile out;
    // The steps stop at the first failure, and `error` is filled before `out` is destroyed.
    if (!OpenOutputFile(out, path) || !WriteOutput(out, bytes) || !FinishOutputFile(out)) {
        error = OutputFailure(out);
        return false;
    }
    return true;
}
