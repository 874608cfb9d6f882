// vornix export [--reader=DIR] ISSUE OUTDIR: the issue's static web edition.
#include "host/stop_signal.h"
#include "platform/output_file.h"
#include "vornix/commands.h"
#include "vornix/export_site.h"
#include "vornix/folder_contents.h"
#include "vornix/issue_source.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// The stream chosen decides the exit code as well: help that was asked for goes to stdout and
// gives 0, a wrong call gets the same text on stderr and gives 2.
int Usage(std::FILE* to) {
    std::fputs("usage: vornix export [--reader=DIR] ISSUE OUTDIR\n"
               "  Writes the static web edition of the issue ISSUE (a folder, or a zip holding\n"
               "  one; its contents.txt, else the contents built in) into OUTDIR: index.html\n"
               "  (the contents in menu order, the hidden page at the end), one page per article,\n"
               "  the pictures as PNG and one pass of the music as Ogg Vorbis. --reader=DIR: the\n"
               "  browser reader's site (build-web/site); when it holds this issue it is copied\n"
               "  to OUTDIR/reader and the contents link to it. Refuses an issue vornix check\n"
               "  finds errors in (exit code 1). The site is built beside OUTDIR and put in\n"
               "  its place when whole (a previous export there is replaced); when a file cannot\n"
               "  be written (exit code 4) or a signal stops it (130, 143), OUTDIR stays as it\n"
               "  was.\n",
               to);
    return to == stdout ? 0 : 2;
}

} // namespace

// Opens the issue, says which contents it has, then leaves the building of the site to ExportIssue
// and turns its report into messages and an exit code: 2 for a wrong call or an issue that cannot
// be opened, 1 for a refused one.
int CommandExport(const ToolArgs& args) {
    ExportOptions options;
    std::vector<std::string> paths;
    for (const std::string& a : args) {
        if (a == "--help") {
            return Usage(stdout);
        }
        // "--reader=" is 9 characters long, so the option with nothing behind it fails the size
        // test, falls to the next branch and is refused like an unknown option.
        if (a.rfind("--reader=", 0) == 0 && a.size() > 9) {
            options.readerSite = a.substr(9);
        } else if (a.rfind("--", 0) == 0) {
            return Usage(stderr);
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() != 2) {
        return Usage(stderr);
    }
    // Taken before the issue is opened, so the seconds reported cover that step too.
    const auto started = std::chrono::steady_clock::now();
    ToolIssue issue;
    std::string error;
    if (!OpenToolIssue(paths[0], issue, error)) {
        std::fprintf(stderr, "vornix export: %s\n", error.c_str());
        return 2;
    }
    {
        // The contents the reader will show, said first; refused here, named as given.
        auto contents = std::make_unique<ContentsTable>();
        const ContentsOrigin origin =
            LoadFolderContents(issue.dir, *contents, error, issue.contentsShownAs);
        if (origin == ContentsOrigin::Broken) {
            std::fprintf(stderr, "%s\nvornix export: the contents are refused\n", error.c_str());
            return 1;
        }
        std::printf("vornix export: %s\n", ContentsOriginLine(issue.dir, origin).c_str());
    }
    ExportReport report;
    // A stop signal ends the export between two files; the site is then not put in place.
    const StopSignalCatcher signals;
    const bool done = ExportIssue(issue.dir, paths[1], options, report, error);
    // Problems are printed whatever the result, since an export that succeeds can still carry
    // warnings; stdout is left to the lines on contents and result.
    for (const std::string& e : report.errors) {
        std::fprintf(stderr, "%s\n", e.c_str());
    }
    for (const std::string& w : report.warnings) {
        std::fprintf(stderr, "%s\n", w.c_str());
    }
    if (!done) {
        std::fprintf(stderr, "vornix export: %s\n", error.c_str());
        // A stop is asked about first, so a stopped export gives the signal's exit code even if
        // `outputFailed` is set as well; 1 is left for failures that set neither flag.
        return report.stopped        ? SignalExitCode(StopSignalCaught())
               : report.outputFailed ? ExitOutputNotWritten
                                     : 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("vornix export: wrote %s: %zu article pages, %d files, %ju bytes, music %.1f s%s, "
                "in %.2f s\n",
                paths[1].c_str(), report.articles.size(), report.fileCount, report.siteBytes,
                report.musicSeconds, report.readerLinked ? ", with the browser reader" : "",
                seconds);
    return 0;
}
