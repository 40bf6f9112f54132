// SPDX-License-Identifier: GPL-3.0-or-later
#include "gamedialog.h"
#include "mainwindow.h"
#include "singleinstance.h"
#ifdef Q_OS_UNIX
#include "signalquitter.h"
#endif

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>

namespace {

// While the game runs the launcher is hidden, and the game window is the one the player is after.
QWidget* frontWindow(QWidget* launcher)
{
    if (!launcher->isVisible()) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<GameDialog*>(widget) && widget->isVisible())
                return widget;
        }
    }
    return launcher;
}

void bringToFront(QWidget* launcher)
{
    QWidget* window = frontWindow(launcher);
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
#ifdef Q_OS_UNIX
    SignalQuitter quitter;
#endif

    // Before any window or page: a second launcher on the profile would save over the first's cookies.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    if (!instance.claim()) {
        if (!instance.activateRunning())
            QMessageBox::information(nullptr, QStringLiteral("Ashkarun"),
                                     SingleInstance::tr("The launcher is already running."));
        return 0;
    }

    // Lives until the process ends, like everything it owns.
    MainWindow* window = new MainWindow(nullptr);
    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] { bringToFront(window); });
    window->show();
    return application.exec();
}
