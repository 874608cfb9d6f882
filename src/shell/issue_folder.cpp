/*
 * Chooses the folder to read the issue from: the current one if it holds any known file, else the
 * installed one if that does.
 */
#include "shell/issue_folder.h"

#include "articles/article_store.h"
#include "contents/contents_menu.h"
#include "shell/shell.h"

#ifndef VORNIX_INSTALLED_ISSUE_FROM_BIN
#define VORNIX_INSTALLED_ISSUE_FROM_BIN "../share/vornixsys/issue"
#endif

namespace fs = std::filesystem;

bool HoldsIssue(const fs::path& dir) {
    std::error_code ec;
    for (const char* name :
         {ArticleStoreFile, IntroPictureFile, MenuBackgroundFile, MusicModuleFile}) {
        // One file is enough. With `ec`, a missing or unreadable path counts as absent instead of
        // throwing.
        if (fs::is_regular_file(dir / name, ec)) {
            return true;
        }
    }
    return false;
}

std::string DefaultIssueFolder(const std::string& current, const fs::path& program) {
    if (HoldsIssue(current) || program.empty()) {
        return current;
    }
    // The install tree's layout, relative to the program's folder (GNUInstallDirs).
    const fs::path installed =
        (program.parent_path() / VORNIX_INSTALLED_ISSUE_FROM_BIN).lexically_normal();
    // A program in /usr/bin looks in /usr/share/vornixsys/issue by default.
    return HoldsIssue(installed) ? installed.string() : current;
}

fs::path RunningProgramPath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // An empty path makes DefaultIssueFolder keep the current folder.
    return ec ? fs::path() : self;
}
