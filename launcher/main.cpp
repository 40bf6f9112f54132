// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Lives until the process ends, like everything it owns.
    MainWindow* window = new MainWindow(nullptr);
    window->show();
    return application.exec();
}
