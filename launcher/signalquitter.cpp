// SPDX-License-Identifier: GPL-3.0-or-later
#include "signalquitter.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only touch this; everything else happens in the event loop.
volatile sig_atomic_t s_writeFd = -1;

struct sigaction s_previous[sizeof HandledSignals / sizeof HandledSignals[0]];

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
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalQuitter::readSignals);

    struct sigaction action = {};
    action.sa_handler = &SignalQuitter::onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < sizeof HandledSignals / sizeof HandledSignals[0]; ++i) {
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
    for (size_t i = 0; i < sizeof HandledSignals / sizeof HandledSignals[0]; ++i)
        sigaction(HandledSignals[i], &s_previous[i], nullptr);
    s_writeFd = -1;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void SignalQuitter::onSignal(int signalNumber)
{
    const int savedErrno = errno;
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
    QCoreApplication::quit();
}
