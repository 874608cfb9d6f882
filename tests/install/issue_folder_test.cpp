// Where the reader reads its issue when no --data-dir names a folder.
#include "shell/issue_folder.h"

#include "support/test_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds a program prefix and two candidate current folders on disk, then checks which folder
// DefaultIssueFolder picks, the current one or share/vornixsys/issue beside the program's bin, and
// what it gives for an empty program path.
TEST(IssueFolder, TheCurrentFolderFirstThenTheInstalledIssue) {
    const fs::path root = FreshTestDir("issue-folder");
    const fs::path program = root / "prefix" / "bin" / "vornixsys";
    const fs::path installed = root / "prefix" / "share" / "vornixsys" / "issue";
    const fs::path withIssue = root / "with";
    const fs::path without = root / "without";
    fs::create_directories(installed);
    fs::create_directories(withIssue);
    fs::create_directories(without);
    // This folder gets vx1_mgfx.dat and the installed one vx1_data.dat, so either file alone must
    // mark a folder as holding an issue.
    WriteFileBytes((withIssue / "vx1_mgfx.dat").string(), "GIF87a");

    const struct {
        const char* what;
        fs::path current;
        bool installedHolds;
        fs::path expected;
    } cases[] = {
        {"the current folder holds an issue", withIssue, true, withIssue},
        {"it holds none, the installed one does", without, true, installed},
        {"neither holds one", without, false, without},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the installed folder, so the second case's file has to go or the third
        // would find it; removing an absent file is no error.
        fs::remove(installed / "vx1_data.dat");
        if (c.installedHolds) {
            WriteFileBytes((installed / "vx1_data.dat").string(), "store");
        }
        EXPECT_EQ(fs::path(DefaultIssueFolder(c.current.string(), program)), c.expected);
    }
    EXPECT_EQ(DefaultIssueFolder(without.string(), fs::path()), without.string())
        << "a program whose place is unknown reads the current folder";
}

} // namespace
