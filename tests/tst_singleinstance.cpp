// SPDX-License-Identifier: GPL-3.0-or-later
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Set in a child process: the data folder that it holds, as a running launcher would.
const char holdVariable[] = "ASHKARUN_HOLD_PROFILE";
// With the above: the milliseconds for which it holds the lock before it listens.
const char listenLateVariable[] = "ASHKARUN_LISTEN_LATE_MS";
// Set in a child process: the answer that a stand-in on the data folder's socket gives.
const char answerVariable[] = "ASHKARUN_ANSWER";
// With the above: the data folder.
const char answerProfileVariable[] = "ASHKARUN_ANSWER_PROFILE";

QString lockFileOf(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("launcher.lock"));
}

int holdProfile(const QString& folder, int listenLateMs)
{
    SingleInstance instance(folder);
    if (listenLateMs > 0) {
        // Any holder of the lock file's kernel lock blocks a start: Qt's lock file keeps one.
        QLockFile early(lockFileOf(folder));
        if (!early.tryLock(0))
            return 3;
        std::fputs("claimed\n", stdout);
        std::fflush(stdout);
        QThread::msleep(static_cast<unsigned long>(listenLateMs));
        early.unlock();
        if (instance.claim() != SingleInstance::Claimed)
            return 3;
    } else {
        if (instance.claim() != SingleInstance::Claimed)
            return 3;
        std::fputs("claimed\n", stdout);
        std::fflush(stdout);
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, [] {
        std::fputs("activated\n", stdout);
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}

// Listens where a launcher of the folder would and answers the first line with the given bytes;
// "endless" answers with bytes that never end.
int answerOnSocket(const QString& folder, const QByteArray& answer)
{
    QLocalServer server;
    const QString name = SingleInstance(folder).serverName();
    QLocalServer::removeServer(name);
    if (!server.listen(name))
        return 3;
    QObject::connect(&server, &QLocalServer::newConnection, [&server, answer] {
        QLocalSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, answer] {
            if (!socket->canReadLine())
                return;
            socket->readAll();
            if (answer == "endless") {
                const QByteArray chunk(4096, 'a');
                QObject::connect(socket, &QLocalSocket::bytesWritten, socket,
                                 [socket, chunk] { socket->write(chunk); });
                socket->write(chunk);
                return;
            }
            socket->write(answer);
            socket->disconnectFromServer();
        });
    });
    std::fputs("listening\n", stdout);
    std::fflush(stdout);
    return QCoreApplication::exec();
}

bool startChild(QProcess& child, const QProcessEnvironment& environment, const QByteArray& firstLine)
{
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setReadChannel(QProcess::StandardOutput);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(5000))
            return false;
    }
    return child.readLine() == firstLine;
}

// Another launcher on the profile: this program in a child process, until it is killed.
bool startHolder(QProcess& holder, const QString& folder, int listenLateMs = 0)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(holdVariable), folder);
    environment.insert(QLatin1String(listenLateVariable), QString::number(listenLateMs));
    return startChild(holder, environment, "claimed\n");
}

void stopHolder(QProcess& holder)
{
    holder.kill();
    holder.waitForFinished(5000);
}

bool canConnect(const QString& serverName)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
    return socket.waitForConnected(5000);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartAsksTheFirst_data();
    void secondStartAsksTheFirst();
    void stoppedLauncherStillBlocks();
    void profilesAreSeparate();
    void leftoverLockIsTakenOver_data();
    void leftoverLockIsTakenOver();
    void lockErrorIsNoOtherLauncher();
    void simultaneousStartsGiveOneLauncher_data();
    void simultaneousStartsGiveOneLauncher();
    void messages_data();
    void messages();
    void answers_data();
    void answers();
};

void TestSingleInstance::secondStartAsksTheFirst_data()
{
    QTest::addColumn<int>("listenLateMs");

    QTest::newRow("listening") << 0;
    // A launcher that has just taken the lock may not listen yet: the start tries again.
    QTest::newRow("listening 700 ms after taking the lock") << 700;
}

void TestSingleInstance::secondStartAsksTheFirst()
{
    QFETCH(int, listenLateMs);

    QTemporaryDir profile;
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path(), listenLateMs));

    SingleInstance second(profile.path());
    QCOMPARE(second.claim(), SingleInstance::Held);
    QVERIFY(second.activateRunning());
    QVERIFY(holder.canReadLine() || holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine(), QByteArray("activated\n"));
    stopHolder(holder);
}

void TestSingleInstance::stoppedLauncherStillBlocks()
{
    QTemporaryDir profile;
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path()));
    const pid_t pid = static_cast<pid_t>(holder.processId());
    ::kill(pid, SIGSTOP);
    const SingleInstance::Claim claim = SingleInstance(profile.path()).claim();
    ::kill(pid, SIGCONT);
    QCOMPARE(claim, SingleInstance::Held);
    stopHolder(holder);
}

void TestSingleInstance::profilesAreSeparate()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QProcess holder;
    QVERIFY(startHolder(holder, first.path()));

    SingleInstance other(second.path());
    QCOMPARE(other.claim(), SingleInstance::Claimed);
    const QString name = other.serverName();
    QVERIFY(name != SingleInstance(first.path()).serverName());
    QVERIFY2(QRegularExpression(QStringLiteral("^ashkarun-[0-9a-f]{32}$")).match(QFileInfo(name).fileName()).hasMatch(),
             qPrintable(name));
    stopHolder(holder);
}

void TestSingleInstance::leftoverLockIsTakenOver_data()
{
    QTest::addColumn<bool>("killedLauncher"); // left the lock file, else one with these contents
    QTest::addColumn<QByteArray>("contents");

    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray host = QHostInfo::localHostName().toUtf8();
    QTest::newRow("a killed launcher's") << true << QByteArray();
    QTest::newRow("empty, after a power cut") << false << QByteArray();
    QTest::newRow("garbage") << false << QByteArray("\x7f\xff\x01 not a lock\n", 15);
    QTest::newRow("another host's") << false << QByteArray("4242\nashkarun\nbackup.example\n");
    // As after a restart in a fresh pid namespace: the pid is alive, and even runs this program.
    QTest::newRow("a live process that does not hold it")
        << false << pid + '\n' + QCoreApplication::applicationFilePath().toUtf8() + '\n' + host + '\n';
}

void TestSingleInstance::leftoverLockIsTakenOver()
{
    QFETCH(bool, killedLauncher);
    QFETCH(QByteArray, contents);

    QTemporaryDir profile;
    if (killedLauncher) {
        QProcess holder;
        QVERIFY(startHolder(holder, profile.path()));
        stopHolder(holder);
    } else {
        QFile file(lockFileOf(profile.path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), qint64(contents.size()));
    }
    QVERIFY(QFileInfo::exists(lockFileOf(profile.path())));

    {
        SingleInstance next(profile.path());
        QCOMPARE(next.claim(), SingleInstance::Claimed);
        // A dead launcher's socket gives way to this one's.
        QVERIFY(canConnect(next.serverName()));
        QCOMPARE(SingleInstance(profile.path()).claim(), SingleInstance::Held);
    }
    QVERIFY(!QFileInfo::exists(lockFileOf(profile.path())));
}

// The lock file cannot be made (here: a folder has its name): only the socket can tell.
void TestSingleInstance::lockErrorIsNoOtherLauncher()
{
    QTemporaryDir profile;
    QVERIFY(QDir(profile.path()).mkdir(QStringLiteral("launcher.lock")));
    SingleInstance instance(profile.path());
    QCOMPARE(instance.claim(), SingleInstance::Unavailable);
    QVERIFY(!instance.activateRunning());
    QVERIFY(QFileInfo(lockFileOf(profile.path())).isDir());
}

void TestSingleInstance::simultaneousStartsGiveOneLauncher_data()
{
    QTest::addColumn<bool>("leftover");

    QTest::newRow("no lock file") << false;
    QTest::newRow("a leftover lock file") << true;
}

void TestSingleInstance::simultaneousStartsGiveOneLauncher()
{
    QFETCH(bool, leftover);

    QTemporaryDir profile;
    if (leftover) {
        QFile file(lockFileOf(profile.path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(holdVariable), profile.path());
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 20; ++i) {
        starts.emplace_back(new QProcess);
        starts.back()->setProcessEnvironment(environment);
        starts.back()->start(QCoreApplication::applicationFilePath(), QStringList());
    }
    // One holds the profile and runs on; every other ends, having found it held.
    const auto ended = [&starts] {
        int count = 0;
        for (const auto& start : starts)
            count += start->state() == QProcess::NotRunning ? 1 : 0;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 19, 10000);
    for (const auto& start : starts) {
        if (start->state() == QProcess::NotRunning) {
            QCOMPARE(start->exitCode(), 3);
        } else {
            QVERIFY(start->canReadLine() || start->waitForReadyRead(5000));
            QCOMPARE(start->readLine(), QByteArray("claimed\n"));
        }
    }
    for (const auto& start : starts)
        stopHolder(*start);
}

void TestSingleInstance::messages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("endsWithinMs");

    QTest::newRow("activate") << QByteArray("activate\n") << QByteArray("activated\n") << 3000;
    QTest::newRow("unknown message") << QByteArray("open http://example.test/\n") << QByteArray() << 3000;
    // Cut off at its length, well before a silent caller's time is up.
    QTest::newRow("endless line") << QByteArray(100, 'a') << QByteArray() << 3000;
    QTest::newRow("silent caller") << QByteArray() << QByteArray() << 8000;
}

// Only the one message is understood; anything else is dropped without an answer.
void TestSingleInstance::messages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    QFETCH(int, endsWithinMs);

    QTemporaryDir profile;
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path()));

    QLocalSocket socket;
    socket.connectToServer(SingleInstance(profile.path()).serverName());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(message);
    QVERIFY(message.isEmpty() || socket.waitForBytesWritten(5000));
    QElapsedTimer clock;
    clock.start();
    QByteArray received;
    while (clock.elapsed() < endsWithinMs && socket.waitForReadyRead(static_cast<int>(endsWithinMs - clock.elapsed())))
        received += socket.readAll();
    received += socket.readAll();
    QCOMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received, answer);

    const bool activated = holder.canReadLine() || holder.waitForReadyRead(answer.isEmpty() ? 300 : 5000);
    QCOMPARE(activated, !answer.isEmpty());
    stopHolder(holder);
}

void TestSingleInstance::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("running");

    QTest::newRow("the agreed line") << QByteArray("activated\n") << true;
    QTest::newRow("another line") << QByteArray("busy\n") << false;
    QTest::newRow("the agreed word, no line end") << QByteArray("activated") << false;
    QTest::newRow("the agreed line and more") << QByteArray("activated, and more\n") << false;
    QTest::newRow("an empty line") << QByteArray("\n") << false;
    QTest::newRow("an endless line") << QByteArray("endless") << false;
}

// Only a launcher that gives the agreed answer is taken to be running.
void TestSingleInstance::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, running);

    QTemporaryDir profile;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(answerVariable), QString::fromLatin1(answer));
    environment.insert(QLatin1String(answerProfileVariable), profile.path());
    QProcess server;
    QVERIFY(startChild(server, environment, "listening\n"));
    QCOMPARE(SingleInstance(profile.path()).activateRunning(), running);
    stopHolder(server);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray hold = qgetenv(holdVariable);
    if (!hold.isEmpty())
        return holdProfile(QString::fromLocal8Bit(hold), qEnvironmentVariableIntValue(listenLateVariable));
    const QByteArray answer = qgetenv(answerVariable);
    if (!answer.isEmpty())
        return answerOnSocket(QString::fromLocal8Bit(qgetenv(answerProfileVariable)), answer);

    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
