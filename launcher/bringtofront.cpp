// SPDX-License-Identifier: GPL-3.0-or-later
#include "bringtofront.h"

#include "gamedialog.h"

#include <QApplication>
#include <QWidget>

namespace {

// The launcher when it shows; while it is hidden, the first visible game window, or the launcher
// again if none is visible.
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

} // namespace

void bringToFront(QWidget* launcher)
{
    QWidget* window = frontWindow(launcher);
    // Clears only the minimised flag, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
