// SPDX-License-Identifier: GPL-3.0-or-later
#include "signalquitter.h"

#include "saveguard.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};
const size_t HandledCount = sizeof HandledSignals / sizeof HandledSignals[0];

// Signals closer together than this are one request: the two of a closed terminal come within a
// millisecond, a player asking again comes much later.
const long long SameInstantMs = 500;
// A first signal that the event loop has not taken up after this long will never be: a page
// script holds the thread (QtWebKit never interrupts one), and only ending the process helps.
const long long UntakenMs = 2000;

// Listening until the event loop takes up a signal, Saving while quitRequested() runs.
enum Phase { Starting, Listening, Saving, Saved };

// The handler may only touch these; everything else happens in the event loop.
volatile sig_atomic_t s_phase = Starting;
volatile sig_atomic_t s_writeFd = -1;
// Monotonic milliseconds of the first signal, NoSignal before it. Another thread of the process
// may take a signal while one handler runs, so the first is settled by one atomic exchange.
const long long NoSignal = -1;
std::atomic<long long> s_firstSignalMs {NoSignal};
static_assert(std::atomic<long long>::is_always_lock_free, "the signal handler needs a lock-free atomic");

struct sigaction s_previous[HandledCount];

long long monotonicMs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Ends the process as the signal's default action does (for these: 128 + the signal's number in a
// shell), from inside its handler.
void endBySignal(int signalNumber)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber); // not reached
}

void emptyHandler(int)
{
}

} // namespace

SignalQuitter::SignalQuitter(QObject* parent)
    : QObject(parent)
    , m_fds {-1, -1}
    , m_notifier(nullptr)
{
    Q_ASSERT(s_writeFd == -1);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds) != 0) {
        qWarning("SignalQuitter: no socket pair (%s); SIGTERM, SIGINT and SIGHUP end the program without saving",
                 strerror(errno));
        return;
    }
    s_writeFd = m_fds[0];
    s_phase = Starting;
    s_firstSignalMs = NoSignal;
    SaveGuard::setSignalEnder(&endBySignal);

    struct sigaction action = {};
    action.sa_handler = &SignalQuitter::onSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : HandledSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < HandledCount; ++i) {
        sigaction(HandledSignals[i], nullptr, &s_previous[i]);
        // A launcher started with nohup, or in the background of a shell, keeps ignoring these.
        if (s_previous[i].sa_handler != SIG_IGN)
            sigaction(HandledSignals[i], &action, nullptr);
    }
}

SignalQuitter::~SignalQuitter()
{
    if (m_fds[0] == -1)
        return;
    s_writeFd = -1;
    // Once a signal has asked the program to end, it is ending: the handlers stay, so that a second
    // signal of the same instant cannot end it by the default action in its last steps.
    if (s_firstSignalMs == NoSignal) {
        SaveGuard::setSignalEnder(nullptr);
        for (size_t i = 0; i < HandledCount; ++i)
            sigaction(HandledSignals[i], &s_previous[i], nullptr);
    }
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void SignalQuitter::listen()
{
    if (m_fds[0] == -1 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalQuitter::readSignals);
    s_phase = Listening;
}

void SignalQuitter::onSignal(int signalNumber)
{
    // No window, page or cookie exists yet, and the start may be blocked (a display that does not
    // answer): nothing is lost by ending here.
    if (s_phase == Starting)
        _exit(0);

    const int savedErrno = errno;
    const long long now = monotonicMs();
    long long first = NoSignal;
    if (!s_firstSignalMs.compare_exchange_strong(first, now)) {
        const long long sinceFirst = now - first;
        // Saved: the pending changes are written and yet the program did not end, a page holds it.
        // Listening: the loop never took the first up, and nothing can be written before it does.
        // Saving waits, however long the disk takes. So does a save of the cookies that runs (the
        // loop's own, or the one at its end): it ends the process by this signal once written.
        if ((s_phase == Saved && sinceFirst >= SameInstantMs) || (s_phase == Listening && sinceFirst >= UntakenMs)) {
            if (!SaveGuard::deferSignal(signalNumber))
                endBySignal(signalNumber);
        }
    }
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full socket already holds a quit request: nothing is lost when this write fails.
    const ssize_t written = ::write(s_writeFd, &byte, 1);
    static_cast<void>(written);
    errno = savedErrno;
}

void SignalQuitter::readSignals()
{
    unsigned char bytes[16];
    while (::read(m_fds[1], bytes, sizeof bytes) > 0) { }
    if (s_phase != Saved) {
        // Until this returns, another signal waits for it instead of ending the process.
        s_phase = Saving;
        emit quitRequested();
        s_phase = Saved;
    }
    QCoreApplication::quit();
}

void catchWriteSignals()
{
    struct sigaction action = {};
    action.sa_handler = &emptyHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGPIPE, SIGXFSZ}) {
        struct sigaction previous = {};
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN)
            sigaction(signalNumber, &action, nullptr);
    }
}
