// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharednetworkaccessmanager.h"

#include "cookiejar.h"
#include "networkaccessmanager.h"

#include <QGuiApplication>

namespace {
NetworkAccessManager* s_manager = nullptr;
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
