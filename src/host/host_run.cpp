#include "host/host_run.h"

#include "host/headless_host.h"
#include "host/stop_signal.h"
#include "platform/runtime.h"
#include "shell/issue_folder.h"
#include "shell/shell.h"
#ifdef __EMSCRIPTEN__
#include "host/web_host.h"
#else
#include "host/issue_zip.h"
#include "host/sdl_host.h"
#endif

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// In the browser the page is the host; its deterministic mode is the headless row, with the
// shots and the register log handed to the page.
const HostDriver Drivers[] = {
#ifdef __EMSCRIPTEN__
    {HostKind::Web, "Web", OpenWebHost},
    {HostKind::Headless, "Headless", OpenWebHeadlessHost},
#else
    {HostKind::Window, "Window", OpenWindowHost},
    {HostKind::Headless, "Headless", OpenHeadlessHost},
#endif
};

} // namespace

std::span<const HostDriver> HostDriverTable() {
    return Drivers;
}

bool DataFolderUsable(const std::string& dir, std::string& reason) {
    std::error_code error;
    const auto status = std::filesystem::status(dir, error);
    if (!std::filesystem::exists(status)) {
        reason = "the data folder " + dir + " does not exist";
        return false;
    }
    if (!std::filesystem::is_directory(status)) {
        reason = "the data folder " + dir + " is not a folder";
        return false;
    }
    // Listing and opening the files in it need both.
    if (access(dir.c_str(), R_OK | X_OK) != 0) {
        reason = "the data folder " + dir + " cannot be read";
        return false;
    }
    return true;
}

bool StartIssue(const std::string& dataPath, bool issueWanted, IssueStart& issue,
                std::string& reason) {
    issue = IssueStart{};
    // A scratch PC finds the files as the program's will.
    auto pc = std::make_unique<Pc>();
    pc->runtime.dataDir = dataPath;
    std::string contentsFile;
#ifndef __EMSCRIPTEN__
    if (IsZipPath(dataPath)) {
        IssueZip zip;
        if (!ReadIssueZip(dataPath, zip, reason)) {
            reason = dataPath + ": " + reason;
            return false;
        }
        issue.files = std::move(zip.files);
        pc->runtime.memoryFiles = issue.files;
        contentsFile = dataPath + ":" + zip.contentsEntry;
    }
#endif
    if (pc->runtime.memoryFiles.empty()) {
        if (!DataFolderUsable(dataPath, reason)) {
            return false;
        }
        if (issueWanted && !PcHoldsIssue(*pc)) {
            reason = "the data folder " + dataPath +
                     " holds no issue (none of vx1_data.dat, vx1_mgfx.dat, vx1_bgfx.dat, "
                     "vx1_mmsx.dat)";
            return false;
        }
        contentsFile = DataPath(*pc, IssueContentsFile);
    }
    bool found = false;
    std::string error;
    if (!ReadIssueContents(*pc, found, error)) {
        reason = contentsFile + ": " + error;
        return false;
    }
    if (found) {
        issue.contents = std::move(pc->runtime.issueContents);
        issue.contentsFile = contentsFile;
    }
    return true;
}

namespace {

int RunHostWith(const HostOptions& options, const std::function<void(Pc&)>& program,
                bool issueWanted) {
    std::string reason;
    IssueStart issue;
    if (!StartIssue(options.dataDir, issueWanted, issue, reason)) {
        std::fprintf(stderr, "vornixsys: %s\n", reason.c_str());
        return 2;
    }
    const HostDriver* driver = &Drivers[0];
    for (const HostDriver& row : Drivers) {
        if (row.kind == options.host) {
            driver = &row;
        }
    }
    int exitCode = 0;
    const std::unique_ptr<HostSession> session = driver->open(options, exitCode);
    if (!session) {
        return exitCode;
    }
    return RunSession(*session, options, program, issue);
}

} // namespace

int RunHost(const HostOptions& options) {
    return RunHostWith(
        options, [](Pc& pc) { RunVornixSys(pc); }, true);
}

int RunHost(const HostOptions& options, const std::function<void(Pc&)>& program) {
    return RunHostWith(options, program, false);
}

int RunSession(HostSession& session, const HostOptions& options,
               const std::function<void(Pc&)>& program, const IssueStart& issue) {
    // The PC and the chip go before the session they call, which outlives this call.
    HostRun run;
    run.pc = std::make_unique<Pc>(&session);
    run.pc->runtime.dataDir = options.dataDir;
    run.pc->runtime.commandTail = options.commandTail;
    run.pc->runtime.timeOfDaySeed = session.TimeOfDaySeed();
    run.pc->runtime.memoryFiles = issue.files;
    run.pc->runtime.issueContents = issue.contents;
    // The chip is there when the music is on; otherwise port 388h finds nothing.
    if (SoundEnabledFor(options.commandTail) && session.SoundAvailable(*run.pc)) {
        run.chip = std::make_unique<Opl2Port>();
        run.pc->opl = run.chip.get();
    }
    const StopSignalCatcher signals; // SIGINT and SIGTERM end the run as a close does
    const int exitCode = session.Start(run);
    if (exitCode != 0) {
        return exitCode;
    }
    try {
        program(*run.pc);
    } catch (const ProgramEnd& end) {
        run.exitCode = end.exitCode;
    }
    run.pc->runtime.ending = true; // nothing the host does from here ends it again
    session.Finish(run);
    return run.exitCode;
}
