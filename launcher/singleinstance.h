// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "profilelock.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One launcher per profile, so that no two of them save their own cookie list over the other's.
// The launcher that runs listens on a local socket named after the profile's data folder and holds
// the lock on a file in that folder (on the folder itself when the file cannot be had); a later
// start asks it to come to the front instead.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum Claim {
        Claimed, // no other launcher holds the profile: this one does from now on
        Held, // a running launcher holds it, even a stopped or hung one, or one that does not listen yet
        Unavailable, // no launcher answered and no lock can be had, not even the folder's: this one runs,
                     // known by its socket only
    };

    explicit SingleInstance(const QString& dataDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the profile when no running launcher holds it, and then listens for later starts. A
    // launcher that takes the socket's connection holds it, with or without its lock file; a lock
    // file that no running launcher holds is taken over, whatever it says.
    Claim claim();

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
    ProfileLock m_lock;
    QLocalServer* m_server;
};
