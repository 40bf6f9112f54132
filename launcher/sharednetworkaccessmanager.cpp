// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharednetworkaccessmanager.h"

#include "cookiejar.h"
#include "networkaccessmanager.h"

#include <QGuiApplication>
#include <QThread>

namespace {
NetworkAccessManager* s_manager = nullptr;

// exit() runs the destructors of the calling thread's thread_local objects first, before any
// atexit hook or static destructor: all of Qt still lives then. Later, Qt's objects made on first
// use during the run are gone, and a save was seen to write the cookies' dates empty.
struct CookieSessionEnder
{
    ~CookieSessionEnder()
    {
        // Gone once main() has returned: the loop ended and aboutToQuit has ended the session.
        auto* app = QCoreApplication::instance();
        if (!app || !s_manager || QThread::currentThread() != app->thread())
            return;
        if (auto* jar = qobject_cast<CookieJar*>(s_manager->cookieJar()))
            jar->endSession();
    }
};
} // namespace

NetworkAccessManager* sharedNetworkAccessManager()
{
    if (s_manager)
        return s_manager;

    s_manager = new NetworkAccessManager(nullptr);
    auto* jar = new CookieJar(nullptr);
    s_manager->setCookieJar(jar);

    // The pair lives until the process ends and its destructors never run, so the jar's
    // end-of-life steps (a pending save, KeepUntilExit) run when the event loop ends instead;
    // the pages may still use the jar afterwards.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, jar, [jar] { jar->endSession(); });
    // The desktop session may end the process without a normal quit: write what is pending now,
    // but keep the session's cookies, as the program goes on if the logout is cancelled.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, jar, [jar] { jar->savePendingChanges(); });
    }

    return s_manager;
}

void savePendingCookies()
{
    if (!s_manager)
        return;
    if (auto* jar = qobject_cast<CookieJar*>(s_manager->cookieJar()))
        jar->savePendingChanges();
}

void saveCookiesAtExit()
{
    // On this thread, the one that runs the event loop and calls exit() from it.
    thread_local CookieSessionEnder ender;
    static_cast<void>(ender);
}
