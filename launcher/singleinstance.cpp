// SPDX-License-Identifier: GPL-3.0-or-later
#include "singleinstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace {

const char ActivateMessage[] = "activate\n";
const char ActivatedAnswer[] = "activated\n";
const qint64 LongestMessage = 64;
// A launcher that has just taken the lock listens a moment later.
const int ConnectMs = 2000;
// A launcher that does not answer within this is stuck: the player is told instead.
const int AnswerMs = 5000;

QString profileFolder(const QString& dataDirectory)
{
    if (dataDirectory.isEmpty())
        return QDir::homePath() + QLatin1String("/.") + QCoreApplication::applicationName();
    // Made as the cookie jar makes it: readable by the player only.
    if (!QFile::exists(dataDirectory) && QDir().mkpath(dataDirectory))
        QFile::setPermissions(dataDirectory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString canonical = QDir(dataDirectory).canonicalPath();
    return canonical.isEmpty() ? QDir(dataDirectory).absolutePath() : canonical;
}

// Hashed, so that any folder gives a short name that is safe as a socket name.
QString serverNameFor(const QString& folder)
{
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const QString name = QStringLiteral("ashkarun-") + QString::fromLatin1(hash);
#ifdef Q_OS_UNIX
    // The player's own runtime folder, where no other user can take the name first.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(name);
#endif
    return name;
}

// A launcher's socket takes a connection even while the launcher is stopped or busy; a socket left
// by one that died refuses it at once.
bool isListening(const QString& serverName)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    return socket.waitForConnected(ConnectMs);
}

} // namespace

SingleInstance::SingleInstance(const QString& dataDirectory, QObject* parent)
    : QObject(parent)
    , m_serverName(serverNameFor(profileFolder(dataDirectory)))
    , m_lock(QDir(profileFolder(dataDirectory)).filePath(QStringLiteral("launcher.lock")))
    , m_server(nullptr)
{
}

SingleInstance::~SingleInstance()
{
    // Closing removes the socket's name: before the lock goes, so that it is never the next
    // launcher's.
    delete m_server;
}

QString SingleInstance::serverName() const
{
    return m_serverName;
}

SingleInstance::Claim SingleInstance::claim()
{
    // The socket first: a launcher that takes the connection is the one that runs, whatever became
    // of its lock file (deleted while it runs, say), and a new lock would take its socket away.
    if (isListening(m_serverName))
        return Held;
    const ProfileLock::Result locked = m_lock.tryLock();
    if (locked == ProfileLock::Held)
        return Held;
    Claim claim = Claimed;
    if (locked == ProfileLock::Failed) {
        // No lock file (a folder in its place, say): the data folder's lock stands in for it, taken
        // before the socket is asked again and kept from then on, so that of two starts of one
        // instant that both found nobody listening, the second finds the first.
        const ProfileLock::Result folderLocked = m_lock.tryLockFolder();
        if (folderLocked == ProfileLock::Held)
            return Held;
        if (folderLocked == ProfileLock::Acquired) {
            // A launcher may have begun to listen since the first ask.
            if (isListening(m_serverName)) {
                m_lock.unlock();
                return Held;
            }
            qWarning() << "SingleInstance: cannot create the lock file in the data folder;"
                          " a lock on the folder itself keeps a second launcher out";
        } else {
            claim = Unavailable;
        }
    }

    // Without any lock too: the socket is then all that brings a later start to this launcher.
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // Nothing took the connection, so a socket left under the name belongs to a launcher that died.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName))
        qWarning().noquote() << QStringLiteral("SingleInstance: cannot listen on %1 (%2); a second start will not"
                                               " bring this launcher to the front")
                                    .arg(m_serverName, m_server->errorString());
    return claim;
}

bool SingleInstance::activateRunning()
{
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(ConnectMs) || clock.elapsed() >= ConnectMs)
            break;
        QThread::msleep(100);
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;

    socket.write(ActivateMessage);
    clock.start();
    if (!socket.waitForBytesWritten(AnswerMs))
        return false;
    // Only the one line within the time: an endless or trickling answer is no launcher's.
    while (!socket.canReadLine() && socket.bytesAvailable() < LongestMessage
           && socket.waitForReadyRead(static_cast<int>(qMax<qint64>(0, AnswerMs - clock.elapsed())))) { }
    return socket.canReadLine() && socket.readLine(LongestMessage) == ActivatedAnswer;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        // A caller that says nothing is not waited for.
        QTimer::singleShot(AnswerMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }
}

void SingleInstance::answer(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= LongestMessage)
            socket->abort();
        return;
    }
    if (socket->readLine(LongestMessage) == ActivateMessage) {
        emit activationRequested();
        socket->write(ActivatedAnswer);
    }
    socket->disconnectFromServer();
}
