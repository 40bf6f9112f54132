// SPDX-License-Identifier: GPL-3.0-or-later
#include "signalquitter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

// Runs the application's event loop, raising the signal once it runs (inside a nested loop when
// asked); returns what exec() returned, or -1 when the loop did not end within a few seconds.
int execRaising(int signalNumber, bool nested)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [signalNumber, nested] {
        if (nested) {
            QEventLoop inner;
            QTimer::singleShot(0, &inner, [signalNumber] { std::raise(signalNumber); });
            inner.exec();
        } else {
            std::raise(signalNumber);
        }
    });
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, QCoreApplication::instance(), [] { QCoreApplication::exit(-1); });
    watchdog.start(5000);
    return QCoreApplication::exec();
}

} // namespace

class TestSignalQuitter : public QObject
{
    Q_OBJECT

private slots:
    void quitsTheEventLoop_data();
    void quitsTheEventLoop();
    void ignoredSignalStaysIgnored();
    void restoresTheHandlersItReplaced();
};

void TestSignalQuitter::quitsTheEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("nested");

    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGHUP") << SIGHUP << false;
    QTest::newRow("SIGTERM in a nested loop") << SIGTERM << true;
}

void TestSignalQuitter::quitsTheEventLoop()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, nested);

    SignalQuitter quitter;
    QSignalSpy aboutToQuit(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
    QCOMPARE(execRaising(signalNumber, nested), 0);
    QCOMPARE(aboutToQuit.count(), 1);
}

// Started with nohup, the launcher outlives the terminal as the player asked.
void TestSignalQuitter::ignoredSignalStaysIgnored()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    QCOMPARE(sigaction(SIGHUP, &ignore, &previous), 0);
    {
        SignalQuitter quitter;
        QSignalSpy aboutToQuit(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
        QTimer::singleShot(200, QCoreApplication::instance(), [] { QCoreApplication::exit(7); });
        QCOMPARE(execRaising(SIGHUP, false), 7);
        QCOMPARE(aboutToQuit.count(), 1); // from the timer's exit, not from the signal
    }
    struct sigaction after = {};
    QCOMPARE(sigaction(SIGHUP, &previous, &after), 0);
    QVERIFY(after.sa_handler == SIG_IGN);
}

void TestSignalQuitter::restoresTheHandlersItReplaced()
{
    struct sigaction before = {};
    QCOMPARE(sigaction(SIGTERM, nullptr, &before), 0);
    {
        SignalQuitter quitter;
        struct sigaction installed = {};
        QCOMPARE(sigaction(SIGTERM, nullptr, &installed), 0);
        QVERIFY(installed.sa_handler != before.sa_handler);
    }
    struct sigaction after = {};
    QCOMPARE(sigaction(SIGTERM, nullptr, &after), 0);
    QVERIFY(after.sa_handler == before.sa_handler);
}

QTEST_GUILESS_MAIN(TestSignalQuitter)
#include "tst_signalquitter.moc"
