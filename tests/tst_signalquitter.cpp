// SPDX-License-Identifier: GPL-3.0-or-later
#include "saveguard.h"
#include "signalquitter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Set in a child process: how the program that it plays behaves (see runChild()).
const char childVariable[] = "ASHKARUN_QUITTER_CHILD";
// Longer than the quitter's "same instant", shorter than the wait for a loop that never takes a
// signal up; and longer than that.
const int LaterMs = 800;
const int MuchLaterMs = 2200;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A save of the cookies on a slow disk, nested as the jar's are: the inner save takes 3 s, the
// outer one goes on a little after it.
void slowGuardedSave(const char* saving, const char* saved)
{
    const SaveGuard outer;
    say(saving);
    {
        const SaveGuard inner;
        QThread::msleep(3000);
    }
    QThread::msleep(500);
    say(saved);
}

// A program with a quitter whose save is reported on stdout:
// "starting": still starting up, as with a display that does not answer;
// "quick": saves at once; "slow": takes 3 s to save, as on a slow disk;
// "held": a page shows alert() in a loop, which the quit only makes spin;
// "busy": a page script never returns, and the event loop never runs again;
// "busy saving": so, but it saves over and over, as a page that sets cookies without end might;
// "autosave": the event loop runs a slow save first, before it says "running";
// "exitsave": saves at once, and slowly once more when the loop ends.
int runChild(const QByteArray& mode, int argc, char** argv)
{
    SignalQuitter quitter;
    if (mode == "starting") {
        say("starting");
        QThread::sleep(10);
        return 3;
    }
    QCoreApplication application(argc, argv);
    const unsigned long saveMs = mode == "slow" ? 3000 : 0;
    QObject::connect(&quitter, &SignalQuitter::quitRequested, [saveMs] {
        say("saving");
        QThread::msleep(saveMs);
        say("saved");
    });
    quitter.listen();
    if (mode == "autosave")
        QTimer::singleShot(0, [] { slowGuardedSave("saving", "saved"); });
    if (mode == "exitsave") {
        QObject::connect(&application, &QCoreApplication::aboutToQuit,
                         [] { slowGuardedSave("saving at exit", "saved at exit"); });
    }
    if (mode == "held") {
        QTimer::singleShot(0, [] {
            for (;;) {
                QEventLoop alert;
                QTimer::singleShot(20, &alert, &QEventLoop::quit);
                alert.exec();
            }
        });
    }
    QTimer::singleShot(0, [] { say("running"); });
    if (mode == "busy") {
        QTimer::singleShot(0, [] {
            for (;;)
                QThread::msleep(50);
        });
    }
    if (mode == "busy saving") {
        QTimer::singleShot(0, [] {
            for (;;) {
                const SaveGuard saving;
                QThread::msleep(5);
            }
        });
    }
    return application.exec();
}

bool startChild(QProcess& child, const QByteArray& mode, const QByteArray& firstLine)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(childVariable), QString::fromLatin1(mode));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    return child.waitForReadyRead(10000) && child.readLine() == firstLine + '\n';
}

bool waitForLine(QProcess& child, const QByteArray& line)
{
    for (;;) {
        while (child.canReadLine()) {
            if (child.readLine() == line + '\n')
                return true;
        }
        if (!child.waitForReadyRead(10000))
            return false;
    }
}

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
    void cleanup();
    void quitsTheEventLoop_data();
    void quitsTheEventLoop();
    void signalWhileStartingEndsWithZero();
    void signalBeforeTheLoopWaitsForIt();
    void repeatedSignal_data();
    void repeatedSignal();
    void ignoredSignalStaysIgnored();
    void restoresTheHandlersItReplaced();
    void writeSignals_data();
    void writeSignals();
};

// A quitter that a signal made end the program leaves its handlers in place.
void TestSignalQuitter::cleanup()
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ})
        std::signal(signalNumber, SIG_DFL);
}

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
    quitter.listen();
    QSignalSpy aboutToQuit(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
    int quitsBeforeRequest = -1;
    connect(&quitter, &SignalQuitter::quitRequested, this, [&] { quitsBeforeRequest = aboutToQuit.count(); });
    QCOMPARE(execRaising(signalNumber, nested), 0);
    QCOMPARE(aboutToQuit.count(), 1);
    QCOMPARE(quitsBeforeRequest, 0);
}

// Before the event loop exists nothing can be pending, and the start may never get to it.
void TestSignalQuitter::signalWhileStartingEndsWithZero()
{
    QProcess child;
    QVERIFY(startChild(child, "starting", "starting"));
    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

// Between the application's construction and its event loop: the window may be built, but the
// request is not lost.
void TestSignalQuitter::signalBeforeTheLoopWaitsForIt()
{
    SignalQuitter quitter;
    quitter.listen();
    QSignalSpy requested(&quitter, &SignalQuitter::quitRequested);
    std::raise(SIGTERM);
    QCOMPARE(requested.count(), 0);
    QTimer watchdog;
    connect(&watchdog, &QTimer::timeout, QCoreApplication::instance(), [] { QCoreApplication::exit(-1); });
    watchdog.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(requested.count(), 1);
}

enum Outcome { EndsWithZero, EndsBySignal, KeepsRunning };
Q_DECLARE_METATYPE(Outcome)

void TestSignalQuitter::repeatedSignal_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("firstLine"); // what the child says before the first signal
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QByteArray>("waitFor"); // what the child says before the second signal
    QTest::addColumn<int>("laterMs"); // 0: in the same instant
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QByteArray>("saidLast"); // what the child has said when it ends

    const QByteArray running("running");
    // Closing a terminal: the kernel's SIGHUP and the shell's. The kernel may merge two that come
    // before the first is handled, so the first row sends the second after the save.
    QTest::newRow("SIGHUP twice in one instant") << QByteArray("quick") << running << SIGHUP << SIGHUP
                                                 << QByteArray("saved") << 0 << EndsWithZero << QByteArray("saved");
    QTest::newRow("SIGTERM twice at once") << QByteArray("quick") << running << SIGTERM << SIGTERM << QByteArray() << 0
                                           << EndsWithZero << QByteArray("saved");
    QTest::newRow("again during a slow save") << QByteArray("slow") << running << SIGTERM << SIGTERM
                                              << QByteArray("saving") << LaterMs << EndsWithZero << QByteArray("saved");
    QTest::newRow("again 2 s into a slow save")
        << QByteArray("slow") << running << SIGTERM << SIGTERM << QByteArray("saving") << MuchLaterMs << EndsWithZero
        << QByteArray("saved");
    QTest::newRow("again while a page holds the loop")
        << QByteArray("held") << running << SIGTERM << SIGTERM << QByteArray("saved") << LaterMs << EndsBySignal
        << QByteArray("saved");
    // A save that the event loop runs keeps it from taking the first up, but the save is written
    // before the second ends the process.
    QTest::newRow("SIGTERM twice, 2 s apart, during a save of the loop")
        << QByteArray("autosave") << QByteArray("saving") << SIGTERM << SIGTERM << QByteArray() << MuchLaterMs
        << EndsBySignal << QByteArray("saved");
    QTest::newRow("SIGINT, then SIGTERM 2 s later, during a save of the loop")
        << QByteArray("autosave") << QByteArray("saving") << SIGINT << SIGTERM << QByteArray() << MuchLaterMs
        << EndsBySignal << QByteArray("saved");
    QTest::newRow("again during the save at the loop's end")
        << QByteArray("exitsave") << running << SIGTERM << SIGTERM << QByteArray("saving at exit") << LaterMs
        << EndsBySignal << QByteArray("saved at exit");
    // The loop never takes the first up: nothing can be saved, and only ending the process helps.
    QTest::newRow("twice at once while a script holds the thread")
        << QByteArray("busy") << running << SIGTERM << SIGTERM << QByteArray() << 0 << KeepsRunning << QByteArray();
    QTest::newRow("again soon while a script holds the thread")
        << QByteArray("busy") << running << SIGTERM << SIGTERM << QByteArray() << LaterMs << KeepsRunning
        << QByteArray();
    QTest::newRow("again 2 s after while a script holds the thread")
        << QByteArray("busy") << running << SIGINT << SIGINT << QByteArray() << MuchLaterMs << EndsBySignal
        << QByteArray();
    QTest::newRow("again 2 s after while a script saves without end")
        << QByteArray("busy saving") << running << SIGTERM << SIGTERM << QByteArray() << MuchLaterMs << EndsBySignal
        << QByteArray();
}

// A second signal ends the process at once only once the save is written, or when the event loop
// has not taken up the first for 2 s, and not when it came with the first; never in the middle of
// a save, which then ends it by that signal when it is written.
void TestSignalQuitter::repeatedSignal()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, firstLine);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QByteArray, waitFor);
    QFETCH(int, laterMs);
    QFETCH(Outcome, outcome);
    QFETCH(QByteArray, saidLast);

    QProcess child;
    QVERIFY(startChild(child, mode, firstLine));
    const pid_t pid = static_cast<pid_t>(child.processId());
    ::kill(pid, first);
    if (!waitFor.isEmpty())
        QVERIFY(waitForLine(child, waitFor));
    if (laterMs > 0) {
        QThread::msleep(static_cast<unsigned long>(laterMs));
        QCOMPARE(child.state(), QProcess::Running);
    }
    ::kill(pid, second);
    switch (outcome) {
    case EndsWithZero:
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        break;
    case EndsBySignal:
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), second);
        break;
    case KeepsRunning:
        QVERIFY(!child.waitForFinished(1500));
        child.kill();
        QVERIFY(child.waitForFinished(5000));
        break;
    }
    if (!saidLast.isEmpty()) {
        QVERIFY(waitFor == saidLast || waitForLine(child, saidLast));
        QVERIFY2(child.readAll().isEmpty(), "the child went on after its save");
    }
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
        quitter.listen();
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

namespace {

// Whether a program that this process starts, as any library may start one, begins with the signal
// ignored; the child tells through its status in /proc.
bool ignoredInChild(int signalNumber)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char program[] = "cat";
    char status[] = "/proc/self/status";
    char* arguments[] = {program, status, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    QFile output;
    output.open(fds[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const QList<QByteArray> lines = output.readAll().split('\n');
    if (spawned == 0)
        ::waitpid(pid, nullptr, 0);
    for (const QByteArray& line : lines) {
        if (line.startsWith("SigIgn:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (signalNumber - 1));
    }
    qWarning("no SigIgn line from the child");
    return false;
}

// The errno of a write that raises the signal: to a pipe whose reader has gone, or past the size
// limit. The test process ends here when the signal does what it does by default.
int failingWrite(int signalNumber)
{
    const char byte = 'x';
    int error = 0;
    if (signalNumber == SIGPIPE) {
        int fds[2];
        if (::pipe(fds) != 0)
            return -1;
        ::close(fds[0]);
        if (::write(fds[1], &byte, 1) < 0)
            error = errno;
        ::close(fds[1]);
    } else {
        QTemporaryFile file;
        if (!file.open())
            return -1;
        rlimit before = {};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit full = before;
        full.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &full);
        if (::write(file.handle(), &byte, 1) < 0)
            error = errno;
        ::setrlimit(RLIMIT_FSIZE, &before);
    }
    return error;
}

} // namespace

void TestSignalQuitter::writeSignals_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("ignoredAtStart"); // as under a parent that ignores it
    QTest::addColumn<int>("error");

    QTest::newRow("SIGPIPE") << SIGPIPE << false << EPIPE;
    QTest::newRow("SIGXFSZ") << SIGXFSZ << false << EFBIG;
    QTest::newRow("SIGPIPE ignored at start") << SIGPIPE << true << EPIPE;
    QTest::newRow("SIGXFSZ ignored at start") << SIGXFSZ << true << EFBIG;
}

// The process's own write fails instead of ending it, and what it starts gets the disposition
// that the process itself was started with.
void TestSignalQuitter::writeSignals()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, ignoredAtStart);
    QFETCH(int, error);

    std::signal(signalNumber, ignoredAtStart ? SIG_IGN : SIG_DFL);
    catchWriteSignals();
    QCOMPARE(ignoredInChild(signalNumber), ignoredAtStart);
    QCOMPARE(failingWrite(signalNumber), error);
}

int main(int argc, char** argv)
{
    const QByteArray mode = qgetenv(childVariable);
    if (!mode.isEmpty())
        return runChild(mode, argc, argv);

    QCoreApplication application(argc, argv);
    TestSignalQuitter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signalquitter.moc"
