// vornix icons ISSUE OUTDIR: the browser reader's app icons, favicon and manifest.
// vornix service-worker WORKER SITE: the site's service worker with its file list and version.
#include "platform/output_file.h"
#include "vornix/commands.h"
#include "vornix/web_app.h"

#include <cstdio>

namespace {

// The file names and sizes here are typed out and must follow AppIconSizes and FaviconSize when
// those change.
constexpr const char* IconsUsage =
    "usage: vornix icons ISSUE OUTDIR\n"
    "  Writes the browser reader's app icons (icon-192.png, icon-512.png), its favicon\n"
    "  (favicon.png, 48x48) and its web app manifest (manifest.webmanifest) into OUTDIR: the\n"
    "  intro picture of the issue folder ISSUE as the monitor shows it, whole at 4:3, centred\n"
    "  in a black square.\n";

constexpr const char* WorkerUsage =
    "usage: vornix service-worker WORKER SITE\n"
    "  Writes SITE/sw.js from the service worker WORKER (src/host/web/sw.js, or SITE/sw.js\n"
    "  itself): its file list names every file under SITE but sw.js, its version is a\n"
    "  SHA-256 over their names and bytes and the worker's code. An unchanged sw.js is not\n"
    "  written again.\n";

// A lone --help is a request: the text goes to stdout and the result is 0. Any other command line
// that ends here gets the same text on stderr and 2.
int Usage(const char* usage, const ToolArgs& args) {
    const bool help = args.size() == 1 && args[0] == "--help";
    std::fputs(usage, help ? stdout : stderr);
    return help ? 0 : 2;
}

} // namespace

int CommandIcons(const ToolArgs& args) {
    // The search is pinned to position 0, so it tests for a leading "--". A folder whose name
    // starts that way has to be given as ./--name.
    if (args.size() != 2 || args[0].rfind("--", 0) == 0 || args[1].rfind("--", 0) == 0) {
        return Usage(IconsUsage, args);
    }
    std::string error;
    bool outputFailed = false;
    if (!WriteWebAppFiles(args[0], args[1], error, &outputFailed)) {
        std::fprintf(stderr, "vornix icons: %s\n", error.c_str());
        // Separates output that could not be written from an unusable intro picture, which gives
        // 1.
        return outputFailed ? ExitOutputNotWritten : 1;
    }
    return 0;
}

int CommandServiceWorker(const ToolArgs& args) {
    if (args.size() != 2 || args[0].rfind("--", 0) == 0 || args[1].rfind("--", 0) == 0) {
        return Usage(WorkerUsage, args);
    }
    ServiceWorkerList list;
    std::string error;
    bool outputFailed = false;
    if (!WriteServiceWorker(args[0], args[1], list, error, &outputFailed)) {
        std::fprintf(stderr, "vornix service-worker: %s\n", error.c_str());
        return outputFailed ? ExitOutputNotWritten : 1;
    }
    // The count leaves out sw.js itself. An unchanged worker is a success too and differs only in
    // the note at the end.
    std::printf("vornix service-worker: %s: version %s, %zu files%s\n", args[1].c_str(),
                list.version.c_str(), list.files.size(), list.written ? "" : " (unchanged)");
    return 0;
}
