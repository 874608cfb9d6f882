#include "host/stop_signal.h"

#include <signal.h>

#include <csignal>
#include <iterator>

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM};
constexpr int SignalExitBase = 128; // the shell's code for a process a signal ended

volatile std::sig_atomic_t caughtSignal = 0;
struct sigaction previousActions[std::size(StopSignals)] = {};

extern "C" void NoteStopSignal(int signalNumber) {
    caughtSignal = signalNumber;
}

} // namespace

StopSignalCatcher::StopSignalCatcher() {
    caughtSignal = 0;
    // Without SA_RESTART: a system call the run is blocked in returns (EINTR) when a stop
    // comes, so the run reaches its next callback and ends there.
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
        sigaction(StopSignals[i], &action, &previousActions[i]);
    }
}

StopSignalCatcher::~StopSignalCatcher() {
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
        sigaction(StopSignals[i], &previousActions[i], nullptr);
    }
    caughtSignal = 0;
}

int StopSignalCaught() {
    return caughtSignal;
}

int SignalExitCode(int signalNumber) {
    return SignalExitBase + signalNumber;
}

void EndOnStopSignal(Pc& pc) {
    const int signalNumber = caughtSignal;
    if (signalNumber != 0 && !pc.runtime.ending) {
        EndProgram(pc, SignalExitBase + signalNumber);
    }
}
