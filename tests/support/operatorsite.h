// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QUrl>

// The stand-in for the game operator's site: operatorsite.py on 127.0.0.1 and a free port,
// started for the life of this object. It records every request it answers; its pages are
// listed at the top of the script.
class OperatorSite
{
public:
    struct Request
    {
        QByteArray method;
        QString path; // with the query, as sent
        QByteArray cookie; // the Cookie header, empty when none came
        QByteArray userAgent;
        QString peer; // the client's address, e.g. "127.0.0.1"
    };

    OperatorSite();
    ~OperatorSite();

    bool isRunning() const;
    quint16 port() const;
    QString host() const; // "127.0.0.1:<port>"
    QUrl url(const QString& path) const;

    // What the site has answered so far, oldest first, and a way to forget it.
    // Both ask the site over a blocking socket: no event loop runs meanwhile.
    QList<Request> requests() const;
    void clearRequests();

    // The requests whose path (without the query) is exactly this one.
    QList<Request> requestsTo(const QString& path) const;

private:
    QByteArray control(const QByteArray& path) const;

    QProcess m_process;
    quint16 m_port = 0;
};
