#include "host/host_run.h"

#include "host/headless_host.h"
#include "shell/shell.h"
#ifdef __EMSCRIPTEN__
#include "host/web_host.h"
#else
#include "host/sdl_host.h"
#endif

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

int RunHost(const HostOptions& options) {
    return RunHost(options, [](Pc& pc) { RunVornixSys(pc); });
}

int RunHost(const HostOptions& options, const std::function<void(Pc&)>& program) {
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
    // Declared after the session, so the PC and the chip go before the host they call.
    HostRun run;
    run.pc = std::make_unique<Pc>(session.get());
    run.pc->runtime.dataDir = options.dataDir;
    run.pc->runtime.commandTail = options.commandTail;
    run.pc->runtime.timeOfDaySeed = session->TimeOfDaySeed();
    // The chip is there when the music is on; otherwise port 388h finds nothing.
    if (SoundEnabledFor(options.commandTail) && session->SoundAvailable(*run.pc)) {
        run.chip = std::make_unique<Opl2Port>();
        run.pc->opl = run.chip.get();
    }
    exitCode = session->Start(run);
    if (exitCode != 0) {
        return exitCode;
    }
    try {
        program(*run.pc);
    } catch (const ProgramEnd& end) {
        run.exitCode = end.exitCode;
    }
    session->Finish(run);
    return run.exitCode;
}
