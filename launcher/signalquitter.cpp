// SPDX-License-Identifier: GPL-3.0-or-later
#include "signalquitter.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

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
const long SameInstantMs = 500;

enum Phase { Starting, Listening, Saved };

// The handler may only touch these; everything else happens in the event loop.
volatile sig_atomic_t s_phase = Starting;
volatile sig_atomic_t s_writeFd = -1;
// Set by the handler, which the handled signals cannot interrupt.
volatile sig_atomic_t s_signalled = 0;
timespec s_firstSignal;

struct sigaction s_previous[HandledCount];

long millisecondsBetween(const timespec& from, const timespec& to)
{
    return (to.tv_sec - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000;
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
    s_signalled = 0;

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
    if (!s_signalled) {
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
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!s_signalled) {
        s_signalled = 1;
        s_firstSignal = now;
    } else if (s_phase == Saved && millisecondsBetween(s_firstSignal, now) >= SameInstantMs) {
        // The pending changes are written and yet the program did not end: a page holds it.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signalNumber, &fallback, nullptr);
        raise(signalNumber); // delivered as this handler returns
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
        emit quitRequested();
        s_phase = Saved;
    }
    QCoreApplication::quit();
}
