// SPDX-License-Identifier: GPL-3.0-or-later
#include "bringtofront.h"
#include "mainwindow.h"
#include "sharednetworkaccessmanager.h"
#include "singleinstance.h"
#ifdef Q_OS_UNIX
#include "signalquitter.h"
#endif

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QtDebug>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

int main(int argc, char* argv[])
{
#ifdef Q_OS_UNIX
    // Before the application object, so that a signal in the first moments ends the program with
    // 0 too. A reader of stderr that has gone, or a file-size limit, makes a write fail (a save then
    // keeps the old file and says so) instead of ending the process with its pending changes.
    SignalQuitter quitter;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication application(argc, argv);
#ifdef Q_OS_UNIX
    // Written at once: a page may keep the event loop from ending, and with it the save at quit.
    QObject::connect(&quitter, &SignalQuitter::quitRequested, &application, &savePendingCookies);
    quitter.listen();
#endif

    // Before any window or page: a second launcher on the profile would save over the first's cookies.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    switch (instance.claim()) {
    case SingleInstance::Claimed:
        break;
    case SingleInstance::Held:
        if (!instance.activateRunning())
            QMessageBox::information(nullptr, QStringLiteral("Ashkarun"),
                                     SingleInstance::tr("The launcher is already running."));
        return 0;
    case SingleInstance::Unavailable:
        qWarning() << "SingleInstance: cannot create the lock file in the data folder;"
                      " only the local socket keeps a second launcher out";
        break;
    }

    // Lives until the process ends, like everything it owns.
    MainWindow* window = new MainWindow(nullptr);
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] { bringToFront(window); });
    window->show();
    return application.exec();
}
