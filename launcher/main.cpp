// SPDX-License-Identifier: GPL-3.0-or-later
#include "bringtofront.h"
#include "mainwindow.h"
#include "sharednetworkaccessmanager.h"
#include "singleinstance.h"
#ifdef Q_OS_UNIX
#include "browserlauncher.h"
#include "signalquitter.h"
#endif

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QtDebug>

int main(int argc, char* argv[])
{
#ifdef Q_OS_UNIX
    // Before the application object, so that a signal in the first moments ends the program with
    // 0 too.
    SignalQuitter quitter;
    catchWriteSignals();
#endif
    QApplication application(argc, argv);
#ifdef Q_OS_UNIX
    // Written at once: a page may keep the event loop from ending, and with it the save at quit.
    QObject::connect(&quitter, &SignalQuitter::quitRequested, &application, &savePendingCookies);
    quitter.listen();
    // The browser is the desktop's program, not the launcher's: it gets the signals' defaults.
    BrowserLauncher::install(&application);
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
    // A display that goes away ends the process from inside the loop, past aboutToQuit.
    saveCookiesAtExit();
    return application.exec();
}
