// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One launcher per profile, so that no two of them save their own cookie list over the other's.
// The launcher that runs holds a lock file in the profile's data folder and listens on a local
// socket named after that folder; a later start asks it to come to the front instead.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString& dataDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when no other launcher runs on the profile: this one holds it from now on and
    // listens for later starts. A lock left by a launcher that has died is taken over.
    bool claim();

    // Asks the launcher that holds the profile to come to the front; true once it answered.
    bool activateRunning();

    QString serverName() const;

signals:
    // A later start asked for the launcher's window.
    void activationRequested();

private slots:
    void acceptConnections();

private:
    void answer(QLocalSocket* socket);

    QString m_serverName;
    QLockFile m_lock;
    QLocalServer* m_server;
};
