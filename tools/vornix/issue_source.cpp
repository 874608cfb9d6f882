/*
 * Turns a tool's issue argument into a folder to read: a folder is taken as it stands, while a zip
 * is read into memory and written out to a temporary folder that the record's destructor removes.
 */
#include "vornix/issue_source.h"

#include "host/issue_zip.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

ToolIssue::~ToolIssue() {
    if (scratch) {
        // With an error_code, a failed removal is passed over instead of thrown out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
}

bool OpenToolIssue(const std::string& named, ToolIssue& issue, std::string& error) {
    issue.named = named;
    issue.dir = named;
    if (!IsZipPath(named)) {
        return true;
    }
    IssueZip zip;
    if (!ReadIssueZip(named, zip, error)) {
        error = named + ": " + error;
        return false;
    }
    // mkdtemp replaces the X's in place, so afterwards `pattern` holds the real path.
    std::string pattern = (fs::temp_directory_path() / "vornix-zip-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a scratch folder for " + named;
        return false;
    }
    issue.dir = pattern;
    // Set before the first file is written, so that a failed write still has its folder removed.
    issue.scratch = true;
    // The names are the issue's own (matched against its five files), so nothing of the zip's
    // paths reaches the file system.
    for (const MemoryFile& file : zip.files) {
        std::ofstream out(issue.dir / file.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        if (!out) {
            error = "cannot write " + (issue.dir / file.name).string();
            return false;
        }
    }
    if (!zip.contentsEntry.empty()) {
        issue.contentsShownAs = named + ":" + zip.contentsEntry;
    }
    return true;
}
