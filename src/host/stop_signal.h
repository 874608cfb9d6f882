// SIGINT (Ctrl+C in the terminal) and SIGTERM during a run. The handler only notes the
// signal; the host looks at it at its next callback (each retrace, each wait, each key
// request) and ends the run there as a window close does, so the exit work stops the music
// and the host completes its captures as at any end. The exit code is the shell's for a
// process ended by the signal: 128 + its number (130 for SIGINT, 143 for SIGTERM).
#pragma once

#include "platform/pc.h"

// Catches the two signals while it lives, and gives the previous handlers back after (and
// forgets the signal caught).
struct StopSignalCatcher {
    StopSignalCatcher();
    ~StopSignalCatcher();
    StopSignalCatcher(const StopSignalCatcher&) = delete;
    StopSignalCatcher& operator=(const StopSignalCatcher&) = delete;
};

// The signal caught since the catcher was set up, or 0.
int StopSignalCaught();
// The exit code of a run a signal ended: 128 + its number.
int SignalExitCode(int signalNumber);
// Ends the program with 128 + the signal's number when one was caught and the program is
// not already ending.
void EndOnStopSignal(Pc& pc);
