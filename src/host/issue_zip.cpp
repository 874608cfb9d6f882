/*
 * Reads an issue out of a zip through libzip, in two passes. ReadIssueZip first goes through the
 * entry names alone, filing each wanted one into a ZipFolder slot through Offer; it then sorts the
 * folders, picks one, and only there has ReadEntry unpack data. WantedName fixes the slot order
 * that the collecting and the reading share: the issue's files, then the contents file. Failures
 * come back as false with a line of text, and the closers release the libzip handles on every
 * return.
 */
#include "host/issue_zip.h"

#include "platform/runtime.h"
#include "shell/issue_folder.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

// The zip is only read, so it is dropped with zip_discard, which writes nothing back and cannot
// fail as zip_close can.
struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// One folder of the zip and the entries of the issue's files in it.
struct ZipFolder {
    std::string name;
    int depth = 0;
    std::size_t firstSeen = 0;
    // For each of IssueFiles and then the contents file: the entry, -1 when none.
    std::array<zip_int64_t, IssueFiles.size() + 1> entries{};
    std::array<std::string, IssueFiles.size() + 1> entryNames;
    // Counts filled slots among IssueFiles only; the contents file does not count, so a folder
    // with nothing else is not an issue.
    int issueFilesHeld = 0;
};

// A failed zip_open leaves no archive to ask for its message, only a code. The text belongs to the
// zip_error_t, so it is copied before zip_error_fini frees it.
std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

const char* WantedName(std::size_t slot) {
    return slot < IssueFiles.size() ? IssueFiles[slot] : IssueContentsFile;
}

// Files the folder takes for its slot: of names equal regardless of case, the exact one first,
// else the first in byte order, as the run-time picks among a folder's files.
void Offer(ZipFolder& folder, std::size_t slot, zip_int64_t entry, const std::string& base) {
    std::string& held = folder.entryNames[slot];
    // With vx1_data.dat wanted and Vx1_data.dat held, VX1_DATA.DAT takes over, since 'X' sorts
    // before 'x'; the exact name then replaces it and stays.
    const bool better = folder.entries[slot] < 0 ||
                        (held != WantedName(slot) && (base == WantedName(slot) || base < held));
    if (better) {
        // Tested before the slot is overwritten: a replacement must not count the same file twice.
        if (folder.entries[slot] < 0 && slot < IssueFiles.size()) {
            ++folder.issueFilesHeld;
        }
        folder.entries[slot] = entry;
        held = base;
    }
}

bool ReadEntry(zip_t* zip, zip_int64_t index, const std::string& name, std::size_t limit,
               std::vector<std::uint8_t>& bytes, std::string& error) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        error = name + ": " + zip_strerror(zip);
        return false;
    }
    // A field of the stat means something only when its valid bit is set; a size left unsaid is
    // caught by the read below.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
        error = name + " is encrypted";
        return false;
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > limit) {
        error = name + " is " + std::to_string(stat.size) + " bytes, more than the " +
                std::to_string(limit) + " the reader reads of it";
        return false;
    }
    const std::unique_ptr<zip_file_t, ZipFileCloser> file(
        zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        error = name + ": " + zip_strerror(zip);
        return false;
    }
    // Never more than one byte past the bound, whatever the entry's header claims.
    bytes.assign(limit + 1, 0);
    // zip_fread may return less than asked, hence the loop. With a limit of 1000 the buffer has
    // 1001 bytes: an entry of 1000 ends at filled 1000 and passes, a longer one reaches 1001 and
    // is refused.
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const zip_int64_t got = zip_fread(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            error = name + ": " + zip_file_strerror(file.get());
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) {
        error =
            name + " is more than the " + std::to_string(limit) + " bytes the reader reads of it";
        return false;
    }
    bytes.resize(filled);
    return true;
}

} // namespace

bool IsZipPath(const std::string& path) {
    std::error_code ec;
    const std::string extension = std::filesystem::path(path).extension().string();
    // The error_code overload answers false for a missing path instead of throwing; a folder named
    // x.zip is not a regular file either, so the caller goes on treating it as a folder.
    return SameNameIgnoringCase(extension, ".zip") && std::filesystem::is_regular_file(path, ec);
}

bool ReadIssueZip(const std::string& path, IssueZip& issue, std::string& error) {
    issue = IssueZip{};
    int code = 0;
    const std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip) {
        error = ZipErrorText(code);
        return false;
    }
    std::vector<ZipFolder> folders;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entryName = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
        if (entryName == nullptr) {
            error = zip_strerror(zip.get());
            return false;
        }
        const std::string name = entryName;
        if (name.empty() || name.back() == '/') {
            continue; // a folder of its own
        }
        const std::size_t slash = name.rfind('/');
        // For disk/VX1/vx1_data.dat the folder is disk/VX1, the base vx1_data.dat and the depth,
        // counted in slashes, 2.
        const std::string folderName = slash == std::string::npos ? "" : name.substr(0, slash);
        const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        std::size_t slot = 0;
        // Slot IssueFiles.size() is the contents file, so the search runs one past the issue's
        // files; ending beyond that means the entry is not wanted.
        while (slot <= IssueFiles.size() && !SameNameIgnoringCase(base, WantedName(slot))) {
            ++slot;
        }
        if (slot > IssueFiles.size()) {
            continue;
        }
        auto folder = std::find_if(folders.begin(), folders.end(),
                                   [&](const ZipFolder& f) { return f.name == folderName; });
        if (folder == folders.end()) {
            ZipFolder fresh;
            fresh.name = folderName;
            fresh.depth = folderName.empty()
                              ? 0
                              : static_cast<int>(std::count(name.begin(), name.end(), '/'));
            fresh.firstSeen = folders.size();
            // Entry 0 is a valid index, so an empty slot has to be -1.
            fresh.entries.fill(-1);
            folders.push_back(fresh);
            folder = folders.end() - 1;
        }
        Offer(*folder, slot, i, base);
    }
    // Shallowest first, then in the zip's order; a folder with all four files before one
    // with some.
    std::stable_sort(folders.begin(), folders.end(), [](const ZipFolder& a, const ZipFolder& b) {
        const bool aWhole = a.issueFilesHeld == static_cast<int>(IssueFiles.size());
        const bool bWhole = b.issueFilesHeld == static_cast<int>(IssueFiles.size());
        if (aWhole != bWhole) {
            return aWhole;
        }
        return a.depth < b.depth;
    });
    const auto chosen = std::find_if(folders.begin(), folders.end(),
                                     [](const ZipFolder& f) { return f.issueFilesHeld > 0; });
    if (chosen == folders.end()) {
        error = "it holds no issue (none of vx1_data.dat, vx1_mgfx.dat, vx1_bgfx.dat, "
                "vx1_mmsx.dat in any folder)";
        return false;
    }
    issue.folder = chosen->name;
    for (std::size_t slot = 0; slot < chosen->entries.size(); ++slot) {
        if (chosen->entries[slot] < 0) {
            continue;
        }
        const std::string& base = chosen->entryNames[slot];
        const std::string whole = issue.folder.empty() ? base : issue.folder + "/" + base;
        MemoryFile file{base, {}};
        if (!ReadEntry(zip.get(), chosen->entries[slot], whole, IssueFileByteLimit(base),
                       file.bytes, error)) {
            return false;
        }
        if (slot == IssueFiles.size()) {
            issue.contentsEntry = whole;
        }
        issue.files.push_back(std::move(file));
    }
    return true;
}
