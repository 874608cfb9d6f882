// vornixsys: the reader, in a window (SDL2) or headless.
#include "host/host_options.h"
#include "host/host_run.h"
#include "platform/narrow.h"
#include "shell/issue_folder.h"
#include "shell/shell.h"
#ifdef __EMSCRIPTEN__
#include "host/web_host.h"
#endif

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Main(int argc, char** argv) {
    HostOptions options = ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.dataDir == HostOptions{}.dataDir) { // no --data-dir (or the default named)
        options.dataDir = DefaultIssueFolder(options.dataDir, RunningProgramPath());
    }
    // Comes before help and version: with an error set, the usage goes to stderr and the exit code
    // is 2 even if help was asked for.
    if (!options.error.empty()) {
        std::fprintf(stderr, "vornixsys: %s\n\n%s", options.error.c_str(), HostUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(HostUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        // Both texts are printed by length, which %.*s takes as an int, so nothing here relies on
        // a terminating null.
        std::printf("%.*s v%.*s\n", Narrow<int>(MagazineName.size()), MagazineName.data(),
                    Narrow<int>(BuildVariant.versionText.size()), BuildVariant.versionText.data());
        return 0;
    }
    return RunHost(options);
}

} // namespace

// Main's returns all come through here, so in the browser build the page hears the exit code of a
// usage error or --help too.
int main(int argc, char** argv) {
    const int exitCode = Main(argc, argv);
#ifdef __EMSCRIPTEN__
    TellPageOfEnd(exitCode);
#endif
    return exitCode;
}
