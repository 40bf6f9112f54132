// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QUrl;

// Hands web addresses to xdg-open as the desktop itself starts a program: detached from the
// launcher (a session of its own, no child of the launcher's to wait for), with no signal blocked,
// the signals that the launcher handles and SIGPIPE and SIGXFSZ at their defaults. Qt's own
// hand-over starts xdg-open with SIGPIPE ignored, which the browser that it starts would inherit.
class BrowserLauncher : public QObject
{
    Q_OBJECT

public:
    explicit BrowserLauncher(const QString& program, QObject* parent = nullptr);
    ~BrowserLauncher() override;

    // Takes over http and https from Qt's hand-over when xdg-open is on PATH; otherwise leaves
    // Qt's, which knows more browsers, and returns nullptr.
    static BrowserLauncher* install(QObject* parent);

public slots:
    void open(const QUrl& url);

private:
    QString m_program;
};
