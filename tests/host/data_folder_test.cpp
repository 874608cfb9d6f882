// The data folder is checked before any host opens: a folder that is not there, or a file in
// its place, is the host's own command-line error (exit code 2) with one line that names it.
// An existing folder with files missing is left to the program's own messages.
#include "host/host_run.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace {

struct FolderCase {
    const char* name;
    std::string (*make)(const std::string& scratch); // gives the --data-dir to use
    bool usable;
    const char* reason; // part of the reason when not usable
};

const FolderCase Folders[] = {
    {"missing", [](const std::string& s) { return s + "/nonexistent"; }, false, "does not exist"},
    {"a file",
     [](const std::string& s) {
         WriteFileBytes(s + "/plain", "x");
         return s + "/plain";
     },
     false, "is not a folder"},
    {"an empty folder", [](const std::string& s) { return s; }, true, ""},
};

TEST(DataFolder, IsCheckedBeforeTheRun) {
    for (const FolderCase& c : Folders) {
        SCOPED_TRACE(c.name);
        const std::string dir = c.make(FreshTestDir("data-folder"));
        std::string reason;
        EXPECT_EQ(DataFolderUsable(dir, reason), c.usable);
        if (!c.usable) {
            EXPECT_NE(reason.find(dir), std::string::npos) << reason;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
        HostOptions options;
        options.host = HostKind::Headless;
        options.dataDir = dir;
        bool ran = false;
        const int exitCode = RunHost(options, [&](Pc&) { ran = true; });
        EXPECT_EQ(exitCode, c.usable ? 0 : 2);
        EXPECT_EQ(ran, c.usable);
    }
}

// The reader itself, in both hosts: one line on standard error, exit code 2, before a window
// would open (so no display is needed to see it).
TEST(DataFolder, TheReaderSaysSoInOneLine) {
    const std::string scratch = FreshTestDir("data-folder-reader");
    for (const char* host : {"--headless", ""}) {
        SCOPED_TRACE(*host == '\0' ? "window" : host);
        const std::string err = scratch + "/err.txt";
        const std::string command = std::string(VORNIX_READER_PATH) + " " + host +
                                    " --data-dir=/nonexistent >/dev/null 2>" + err;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(ReadFileBytes(err), "vornixsys: the data folder /nonexistent does not exist\n");
    }
}

} // namespace
