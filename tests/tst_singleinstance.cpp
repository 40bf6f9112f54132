// SPDX-License-Identifier: GPL-3.0-or-later
#include "singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// Set in a child process: the data folder that it holds, as a running launcher would.
const char holdVariable[] = "ASHKARUN_HOLD_PROFILE";

int holdProfile(const QString& folder)
{
    SingleInstance instance(folder);
    if (!instance.claim())
        return 3;
    QObject::connect(&instance, &SingleInstance::activationRequested, [] {
        std::fputs("activated\n", stdout);
        std::fflush(stdout);
    });
    std::fputs("claimed\n", stdout);
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Another launcher on the profile: this program in a child process, until it is killed.
bool startHolder(QProcess& holder, const QString& folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(holdVariable), folder);
    holder.setProcessEnvironment(environment);
    holder.setProcessChannelMode(QProcess::SeparateChannels);
    holder.setReadChannel(QProcess::StandardOutput);
    holder.start(QCoreApplication::applicationFilePath(), QStringList());
    while (!holder.canReadLine()) {
        if (!holder.waitForReadyRead(5000))
            return false;
    }
    return holder.readLine() == "claimed\n";
}

void stopHolder(QProcess& holder)
{
    holder.kill();
    holder.waitForFinished(5000);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartAsksTheFirst();
    void profilesAreSeparate();
    void lockOfADeadLauncherIsTakenOver();
    void messages_data();
    void messages();
};

void TestSingleInstance::secondStartAsksTheFirst()
{
    QTemporaryDir profile;
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path()));

    SingleInstance second(profile.path());
    QVERIFY(!second.claim());
    QVERIFY(second.activateRunning());
    QVERIFY(holder.canReadLine() || holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine(), QByteArray("activated\n"));
    stopHolder(holder);
}

void TestSingleInstance::profilesAreSeparate()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QProcess holder;
    QVERIFY(startHolder(holder, first.path()));

    SingleInstance other(second.path());
    QVERIFY(other.claim());
    const QString name = other.serverName();
    QVERIFY(name != SingleInstance(first.path()).serverName());
    QVERIFY2(QRegularExpression(QStringLiteral("^ashkarun-[0-9a-f]{32}$")).match(QFileInfo(name).fileName()).hasMatch(),
             qPrintable(name));
    stopHolder(holder);
}

void TestSingleInstance::lockOfADeadLauncherIsTakenOver()
{
    QTemporaryDir profile;
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path()));
    stopHolder(holder);
    QVERIFY(QFileInfo::exists(QDir(profile.path()).filePath(QStringLiteral("launcher.lock"))));

    SingleInstance next(profile.path());
    QVERIFY(next.claim());
    // The dead launcher's socket gave way to this one's.
    QLocalSocket socket;
    socket.connectToServer(next.serverName());
    QVERIFY(socket.waitForConnected(5000));
}

void TestSingleInstance::messages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("activate") << QByteArray("activate\n") << QByteArray("activated\n");
    QTest::newRow("unknown message") << QByteArray("open http://example.test/\n") << QByteArray();
    QTest::newRow("endless line") << QByteArray(100, 'a') << QByteArray();
}

// Only the one message is understood; anything else is dropped without an answer.
void TestSingleInstance::messages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);

    QTemporaryDir profile;
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path()));

    QLocalSocket socket;
    socket.connectToServer(SingleInstance(profile.path()).serverName());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(message);
    QVERIFY(socket.waitForBytesWritten(5000));
    QByteArray received;
    while (socket.waitForReadyRead(5000))
        received += socket.readAll();
    received += socket.readAll();
    QCOMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received, answer);

    const bool activated = holder.canReadLine() || holder.waitForReadyRead(answer.isEmpty() ? 300 : 5000);
    QCOMPARE(activated, !answer.isEmpty());
    stopHolder(holder);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray hold = qgetenv(holdVariable);
    if (!hold.isEmpty())
        return holdProfile(QString::fromLocal8Bit(hold));

    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
