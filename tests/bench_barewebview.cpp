// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for the launcher's start-up: the least a program can do to show one page.
#include <QApplication>
#include <QUrl>
#include <QWebView>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWebView view;
    view.resize(601, 315);
    view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
