// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserlauncher.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const char* const Schemes[] = {"http", "https"};
} // namespace

BrowserLauncher::BrowserLauncher(const QString& program, QObject* parent)
    : QObject(parent)
    , m_program(program)
{
    for (const char* scheme : Schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

BrowserLauncher::~BrowserLauncher()
{
    for (const char* scheme : Schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

BrowserLauncher* BrowserLauncher::install(QObject* parent)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return program.isEmpty() ? nullptr : new BrowserLauncher(program, parent);
}

void BrowserLauncher::open(const QUrl& url)
{
    // Made before the fork: between fork and exec only async-signal-safe calls may run.
    const QByteArray program = QFile::encodeName(m_program);
    const QByteArray address = url.toEncoded();
    char* const arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(address.constData()), nullptr};
    sigset_t none;
    sigemptyset(&none);
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);

    const pid_t child = ::fork();
    if (child == -1) {
        qWarning().noquote() << QStringLiteral("BrowserLauncher: cannot start %1: %2")
                                    .arg(m_program, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (child == 0) {
        // The grandchild outlives its parent at once and is nobody's to wait for but the system's.
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        // exec puts handled signals back to their defaults, but keeps ignored and blocked ones. Qt's
        // sockets ignore SIGPIPE in the launcher at their first write, which the browser must not
        // inherit.
        ::sigaction(SIGPIPE, &defaultAction, nullptr);
        ::sigaction(SIGXFSZ, &defaultAction, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        ::execv(program.constData(), arguments);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) == -1 && errno == EINTR) { }
}
