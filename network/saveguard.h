// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Marks a save of stored data as running, for a signal handler that would otherwise end the process
// in its middle and leave the file unwritten. Guards nest: the save runs until the outermost ends.
// Everything here is lock-free and safe to call from a signal handler.
class SaveGuard
{
public:
    SaveGuard();
    ~SaveGuard();
    SaveGuard(const SaveGuard&) = delete;
    SaveGuard& operator=(const SaveGuard&) = delete;

    // Ends the process by a signal; called with a deferred signal when the last save ends, and must
    // not return. Without one, no signal is deferred.
    using SignalEnder = void (*)(int signalNumber);
    static void setSignalEnder(SignalEnder ender);

    // For a signal handler that is about to end the process: returns true when a save runs, which
    // then ends the process by the signal once it is written (by the first such signal), and false
    // when none runs and the handler may end it now.
    static bool deferSignal(int signalNumber);
};
