/*
 * Finds the folder that holds an issue's data files and loads the issue's own contents list into
 * the runtime. A folder counts as an issue by the names in it alone; no file is opened for that
 * test. The running program's path serves to locate an installed issue when the current folder has
 * none.
 */
#include "shell/issue_folder.h"

#include "articles/article_store.h"
#include "contents/contents_menu.h"
#include "contents/contents_source.h"
#include "music/music_module.h"
#include "platform/runtime.h"
#include "shell/shell.h"

#ifndef VORNIX_INSTALLED_ISSUE_FROM_BIN
#define VORNIX_INSTALLED_ISSUE_FROM_BIN "../share/vornixsys/issue"
#endif

namespace fs = std::filesystem;

const std::array<const char*, 4> IssueFiles = {ArticleStoreFile, IntroPictureFile,
                                               MenuBackgroundFile, MusicModuleFile};

// One of the files is enough, so a folder with only some of them still counts.
bool HoldsIssue(const fs::path& dir) {
    for (const char* name : IssueFiles) {
        if (!FindNameIgnoringCase(dir.string(), name).empty()) {
            return true;
        }
    }
    return false;
}

bool PcHoldsIssue(const Pc& pc) {
    for (const char* name : IssueFiles) {
        if (FindMemoryFile(pc.runtime, name) != nullptr) {
            return true;
        }
    }
    return HoldsIssue(pc.runtime.dataDir);
}

// A missing contents file is no error: the result is true with `found` false. The old records are
// cleared first, so a failed parse leaves none behind.
bool ReadIssueContents(Pc& pc, bool& found, std::string& error) {
    pc.runtime.issueContents.clear();
    std::vector<std::uint8_t> bytes;
    found = ReadDataFile(pc, IssueContentsFile, bytes);
    if (!found) {
        return true;
    }
    std::vector<ContentsLine> lines;
    if (!ParseContents(std::string(bytes.begin(), bytes.end()), lines, error)) {
        return false;
    }
    pc.runtime.issueContents = ContentsRecords(lines);
    return true;
}

std::string DefaultIssueFolder(const std::string& current, const fs::path& program) {
    if (HoldsIssue(current) || program.empty()) {
        return current;
    }
    // The install tree's layout, relative to the program's folder (GNUInstallDirs).
    const fs::path installed =
        (program.parent_path() / VORNIX_INSTALLED_ISSUE_FROM_BIN).lexically_normal();
    return HoldsIssue(installed) ? installed.string() : current;
}

fs::path RunningProgramPath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Without a readable /proc link the path is empty, which makes DefaultIssueFolder keep the
    // current folder.
    return ec ? fs::path() : self;
}
