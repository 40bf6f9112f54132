// SPDX-License-Identifier: GPL-3.0-or-later
#include "saveguard.h"

#include <atomic>

namespace {

// The depth of nested saves in the low bits and the deferred signal's number above them, in one word:
// a save's end and a signal's deferral each settle with one compare-and-swap, so that a signal
// that comes as the last save ends is either seen by that end or finds no save running.
const unsigned DepthBits = 16;
const unsigned DepthMask = (1u << DepthBits) - 1;

std::atomic<unsigned> s_state {0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "a signal handler needs a lock-free atomic");
std::atomic<SaveGuard::SignalEnder> s_ender {nullptr};
static_assert(std::atomic<SaveGuard::SignalEnder>::is_always_lock_free, "a signal handler needs a lock-free atomic");

} // namespace

SaveGuard::SaveGuard()
{
    s_state.fetch_add(1);
}

SaveGuard::~SaveGuard()
{
    unsigned state = s_state.load();
    unsigned next;
    do {
        next = state - 1;
        // The last save is done: a signal that waited for it now ends the process.
        if ((next & DepthMask) == 0)
            next = 0;
    } while (!s_state.compare_exchange_weak(state, next));

    const int deferred = static_cast<int>(state >> DepthBits);
    if ((state & DepthMask) == 1 && deferred != 0) {
        if (const SignalEnder ender = s_ender.load())
            ender(deferred);
    }
}

void SaveGuard::setSignalEnder(SignalEnder ender)
{
    s_ender.store(ender);
}

bool SaveGuard::deferSignal(int signalNumber)
{
    if (!s_ender.load() || signalNumber <= 0)
        return false;
    unsigned state = s_state.load();
    do {
        if ((state & DepthMask) == 0)
            return false;
        // The first deferred signal is the one that ends it.
        if ((state >> DepthBits) != 0)
            return true;
    } while (!s_state.compare_exchange_weak(state, state | (static_cast<unsigned>(signalNumber) << DepthBits)));
    return true;
}
