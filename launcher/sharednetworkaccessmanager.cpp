// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharednetworkaccessmanager.h"

#include "cookiejar.h"
#include "networkaccessmanager.h"

#include <QCoreApplication>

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

    return s_manager;
}
