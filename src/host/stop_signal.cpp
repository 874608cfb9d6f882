/*
 * Remembers the last stop signal in a file-wide flag that a new catcher clears, and turns it into
 * an exit code when the host asks. The saved handlers are file-wide too, so one catcher may live
 * at a time.
 */
#include "host/stop_signal.h"

#include <csignal>

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM};
constexpr int SignalExitBase = 128; // the shell's code for a process a signal ended

volatile std::sig_atomic_t caughtSignal = 0;
using Handler = void (*)(int);
Handler previousHandlers[std::size(StopSignals)] = {};

extern "C" void NoteStopSignal(int signalNumber) {
    caughtSignal = signalNumber;
}

} // namespace

StopSignalCatcher::StopSignalCatcher() {
    caughtSignal = 0;
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
        previousHandlers[i] = std::signal(StopSignals[i], NoteStopSignal);
    }
}

StopSignalCatcher::~StopSignalCatcher() {
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
        // SIG_ERR marks a failed installation, not a handler to give back.
        std::signal(StopSignals[i], previousHandlers[i] == SIG_ERR ? SIG_DFL : previousHandlers[i]);
    }
}

int StopSignalCaught() {
    return caughtSignal;
}

void EndOnStopSignal(Pc& pc) {
    const int signalNumber = caughtSignal;
    if (signalNumber != 0 && !pc.runtime.ending) {
        EndProgram(pc, SignalExitBase + signalNumber);
    }
}
