// SPDX-License-Identifier: GPL-3.0-or-later
#include "profilelock.h"
#include "singleinstance.h"

#include "support/preload.h"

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
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Set in a child process: the data folder that it holds, as a running launcher would.
const char holdVariable[] = "ASHKARUN_HOLD_PROFILE";
// With the above: the milliseconds for which it holds the lock before it listens.
const char listenLateVariable[] = "ASHKARUN_LISTEN_LATE_MS";
// With the above: it starts a program that outlives it, as a browser opened from the launcher does,
// and gives its pid on the line after "claimed".
const char startChildVariable[] = "ASHKARUN_START_CHILD";
// Set in a child process: the answer that a stand-in on the data folder's socket gives.
const char answerVariable[] = "ASHKARUN_ANSWER";
// With the above: the data folder.
const char answerProfileVariable[] = "ASHKARUN_ANSWER_PROFILE";
// Set in a child process: the lock file that it locks once, exiting with the result.
const char lockOnceVariable[] = "ASHKARUN_LOCK_ONCE";

QString lockFileOf(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("launcher.lock"));
}

int holdProfile(const QString& folder, int listenLateMs, bool startsChild)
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
        const SingleInstance::Claim claim = instance.claim();
        // As the program does: it asks the running launcher to come forward and ends, with 0 when
        // that launcher answered.
        if (claim == SingleInstance::Held)
            return instance.activateRunning() ? 0 : 4;
        std::fputs(claim == SingleInstance::Claimed ? "claimed\n" : "unavailable\n", stdout);
        std::fflush(stdout);
    }
    if (startsChild) {
        qint64 pid = 0;
        if (!QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("60")}, QString(), &pid))
            return 3;
        std::printf("%lld\n", pid);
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
            if (answer == "trickle") {
                // The agreed line, a byte at a time: all of it comes only after the time is up.
                auto* timer = new QTimer(socket);
                auto sent = std::make_shared<int>(0);
                QObject::connect(timer, &QTimer::timeout, socket,
                                 [socket, sent] { socket->write(QByteArray("activated\n").mid((*sent)++, 1)); });
                timer->start(700);
                return;
            }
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
bool startHolder(QProcess& holder, const QString& folder, int listenLateMs = 0, bool startsChild = false)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(holdVariable), folder);
    environment.insert(QLatin1String(listenLateVariable), QString::number(listenLateMs));
    if (startsChild)
        environment.insert(QLatin1String(startChildVariable), QStringLiteral("1"));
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

// Whether a process holds the kernel's lock on the file or folder, as a launcher holds its lock file.
bool isLocked(const QString& fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == -1;
    ::close(fd);
    return locked;
}

// Takes the kernel's lock on the file or folder, as a launcher would; the descriptor, or -1.
int lockPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd != -1 && ::flock(fd, LOCK_EX | LOCK_NB) == -1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ino_t inodeOf(const QString& path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// A socket file that nobody serves, as a program that bound to the name leaves behind.
bool makeSocketFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (name.size() >= static_cast<int>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd != -1 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd != -1)
        ::close(fd);
    return bound;
}

// For a child process: opening the folder's lock file takes this long, as on a slow file system.
void slowOpenOfLockFile(QProcessEnvironment& environment, const QString& folder, int ms)
{
    preloadShim(environment, QStringLiteral(ASHKARUN_SLOW_OPEN_LIBRARY));
    // Named as the launcher names it, from the folder's canonical path.
    environment.insert(QStringLiteral("ASHKARUN_SLOW_OPEN"), lockFileOf(QDir(folder).canonicalPath()));
    environment.insert(QStringLiteral("ASHKARUN_SLOW_OPEN_MS"), QString::number(ms));
}

} // namespace

Q_DECLARE_METATYPE(SingleInstance::Claim)

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartAsksTheFirst_data();
    void secondStartAsksTheFirst();
    void stoppedLauncherStillBlocks_data();
    void stoppedLauncherStillBlocks();
    void profilesAreSeparate();
    void leftoverLockIsTakenOver_data();
    void leftoverLockIsTakenOver();
    void unusableLockFileIsReplaced_data();
    void unusableLockFileIsReplaced();
    void replacementWaitsForTheFolderLock_data();
    void replacementWaitsForTheFolderLock();
    void readOnlyLockFileStillLocks();
    void lockErrorStillListens_data();
    void lockErrorStillListens();
    void folderLockEndsWithItsLauncher();
    void lockedDataFolderMeansHeld_data();
    void lockedDataFolderMeansHeld();
    void socketIsAskedAgainUnderTheFolderLock();
    void socketClosesBeforeTheLockGoes();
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
    QTest::addColumn<bool>("lockFileDeleted");

    QTest::newRow("listening") << 0 << false;
    // A launcher that has just taken the lock may not listen yet: the start tries again.
    QTest::newRow("listening 700 ms after taking the lock") << 700 << false;
    // Someone tidied the data folder: the socket still finds the launcher, and stays its own.
    QTest::newRow("its lock file deleted") << 0 << true;
}

void TestSingleInstance::secondStartAsksTheFirst()
{
    QFETCH(int, listenLateMs);
    QFETCH(bool, lockFileDeleted);

    QTemporaryDir profile;
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path(), listenLateMs));
    if (lockFileDeleted)
        QVERIFY(QFile::remove(lockFileOf(profile.path())));

    for (const char* start : {"second", "third"}) {
        SingleInstance next(profile.path());
        QCOMPARE(next.claim(), SingleInstance::Held);
        QVERIFY2(next.activateRunning(), start);
        QVERIFY(holder.canReadLine() || holder.waitForReadyRead(5000));
        QCOMPARE(holder.readLine(), QByteArray("activated\n"));
    }
    QCOMPARE(QFileInfo::exists(lockFileOf(profile.path())), !lockFileDeleted);
    stopHolder(holder);
}

void TestSingleInstance::stoppedLauncherStillBlocks_data()
{
    QTest::addColumn<bool>("lockFileDeleted");

    QTest::newRow("holding its lock file") << false;
    // Its socket still takes the connection; it cannot answer, which the player is then told.
    QTest::newRow("its lock file deleted") << true;
}

void TestSingleInstance::stoppedLauncherStillBlocks()
{
    QFETCH(bool, lockFileDeleted);

    QTemporaryDir profile;
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path()));
    if (lockFileDeleted)
        QVERIFY(QFile::remove(lockFileOf(profile.path())));
    const pid_t pid = static_cast<pid_t>(holder.processId());
    ::kill(pid, SIGSTOP);
    SingleInstance next(profile.path());
    const SingleInstance::Claim claim = next.claim();
    QElapsedTimer clock;
    clock.start();
    const bool answered = next.activateRunning();
    const qint64 waitedMs = clock.elapsed();
    ::kill(pid, SIGCONT);
    QCOMPARE(claim, SingleInstance::Held);
    QVERIFY(!answered);
    QVERIFY2(waitedMs < 8000, qPrintable(QString::number(waitedMs)));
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
    QTest::addColumn<bool>("childRunsOn"); // the killed launcher started a program that still runs
    QTest::addColumn<QByteArray>("contents");

    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray host = QHostInfo::localHostName().toUtf8();
    QTest::newRow("a killed launcher's") << true << false << QByteArray();
    // A browser opened from the launcher inherits what the launcher has open, unless told not to.
    QTest::newRow("a killed launcher's, whose browser runs on") << true << true << QByteArray();
    QTest::newRow("empty, after a power cut") << false << false << QByteArray();
    QTest::newRow("garbage") << false << false << QByteArray("\x7f\xff\x01 not a lock\n", 15);
    QTest::newRow("another host's") << false << false << QByteArray("4242\nashkarun\nbackup.example\n");
    // As after a restart in a fresh pid namespace: the pid is alive, and even runs this program.
    QTest::newRow("a live process that does not hold it")
        << false << false << pid + '\n' + QCoreApplication::applicationFilePath().toUtf8() + '\n' + host + '\n';
}

void TestSingleInstance::leftoverLockIsTakenOver()
{
    QFETCH(bool, killedLauncher);
    QFETCH(bool, childRunsOn);
    QFETCH(QByteArray, contents);

    QTemporaryDir profile;
    pid_t child = 0;
    if (killedLauncher) {
        QProcess holder;
        QVERIFY(startHolder(holder, profile.path(), 0, childRunsOn));
        if (childRunsOn) {
            QVERIFY(holder.canReadLine() || holder.waitForReadyRead(5000));
            child = static_cast<pid_t>(holder.readLine().trimmed().toLongLong());
            QVERIFY(child > 0);
        }
        stopHolder(holder);
    } else {
        QFile file(lockFileOf(profile.path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), qint64(contents.size()));
    }
    QVERIFY(QFileInfo::exists(lockFileOf(profile.path())));

    SingleInstance::Claim claim = SingleInstance::Unavailable;
    {
        SingleInstance next(profile.path());
        claim = next.claim();
        if (claim == SingleInstance::Claimed) {
            // A dead launcher's socket gives way to this one's.
            QVERIFY(canConnect(next.serverName()));
            QCOMPARE(SingleInstance(profile.path()).claim(), SingleInstance::Held);
        }
    }
    const bool childRan = child > 0 && ::kill(child, 0) == 0;
    if (child > 0)
        ::kill(child, SIGKILL);
    QVERIFY(child == 0 || childRan);
    QCOMPARE(claim, SingleInstance::Claimed);
    QVERIFY(!QFileInfo::exists(lockFileOf(profile.path())));
}

void TestSingleInstance::unusableLockFileIsReplaced_data()
{
    QTest::addColumn<QString>("kind");

    // Through a link the lock would be another file's, or make one elsewhere: the link is replaced
    // and what it leads to left as it was.
    QTest::newRow("a symbolic link to a file") << QStringLiteral("link");
    QTest::newRow("a symbolic link to nothing") << QStringLiteral("dangling link");
    // Opened for reading, a pipe would wait for a writer.
    QTest::newRow("a pipe") << QStringLiteral("pipe");
    // One that a program bound to the name and left: it cannot be opened at all.
    QTest::newRow("a socket") << QStringLiteral("socket");
}

// Another user's file that the player cannot open is the other such case; it needs an ordinary
// user, which the end-to-end test has.
void TestSingleInstance::unusableLockFileIsReplaced()
{
    QFETCH(QString, kind);

    QTemporaryDir profile;
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("notes.txt"));
    const QByteArray notes("the player's own notes\n");
    QFile::Permissions modeBefore;
    if (kind == QLatin1String("link")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(notes), qint64(notes.size()));
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        modeBefore = QFileInfo(target).permissions();
    }
    if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(lockFileOf(profile.path())).constData(), 0600), 0);
    else if (kind == QLatin1String("socket"))
        QVERIFY(makeSocketFile(lockFileOf(profile.path())));
    else
        QVERIFY(QFile::link(target, lockFileOf(profile.path())));

    // In a child process, which a start that hangs cannot take with it.
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path()));
    const QFileInfo lock(lockFileOf(profile.path()));
    QVERIFY(lock.isFile() && !lock.isSymLink());
    QVERIFY(isLocked(lock.filePath()));
    QCOMPARE(SingleInstance(profile.path()).claim(), SingleInstance::Held);
    if (kind == QLatin1String("link")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), notes);
        QCOMPARE(file.permissions(), modeBefore);
    } else {
        QVERIFY(!QFileInfo::exists(target));
    }
    stopHolder(holder);
}

void TestSingleInstance::replacementWaitsForTheFolderLock_data()
{
    QTest::addColumn<QString>("meanwhile");

    QTest::newRow("the folder's lock let go of") << QStringLiteral("unlock");
    // As a launcher without a lock file holds it: the start gives up after about a second.
    QTest::newRow("the folder's lock held on") << QStringLiteral("hold");
    QTest::newRow("a lock file put in place and locked") << QStringLiteral("lock file");
}

// Another start may be replacing the unusable lock file: under the data folder's lock, which a
// start waits for a little, and once it has it, it looks at the name again.
void TestSingleInstance::replacementWaitsForTheFolderLock()
{
    QFETCH(QString, meanwhile);

    QTemporaryDir profile;
    const QString lockFile = lockFileOf(profile.path());
    QVERIFY(QFile::link(QDir(profile.path()).filePath(QStringLiteral("nowhere")), lockFile));
    int folder = lockPath(profile.path());
    QVERIFY(folder != -1);
    const auto unlockFolder = [&folder] {
        if (folder != -1)
            ::close(folder);
        folder = -1;
    };
    const auto unlockAtEnd = qScopeGuard(unlockFolder);

    ProfileLock lock(lockFile);
    QElapsedTimer clock;
    clock.start();
    std::future<ProfileLock::Result> start = std::async(std::launch::async, [&lock] { return lock.tryLock(); });
    const bool ended = start.wait_for(std::chrono::milliseconds(meanwhile == QLatin1String("hold") ? 1500 : 300))
        == std::future_status::ready;
    const qint64 waitedMs = clock.elapsed();
    const bool linkKept = QFileInfo(lockFile).isSymLink();
    int otherLock = -1;
    if (meanwhile == QLatin1String("lock file")) {
        QVERIFY(QFile::remove(lockFile));
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        otherLock = lockPath(lockFile);
        QVERIFY(otherLock != -1);
    }
    const ino_t otherFile = inodeOf(lockFile);
    unlockFolder();
    const ProfileLock::Result result = start.get();
    if (otherLock != -1)
        ::close(otherLock);

    QVERIFY2(linkKept, "replaced under another's lock on the folder");
    if (meanwhile == QLatin1String("hold")) {
        // Given up before the folder's lock went, after about a second.
        QVERIFY2(ended && waitedMs >= 900, qPrintable(QString::number(waitedMs)));
        QCOMPARE(result, ProfileLock::Failed);
        QVERIFY(QFileInfo(lockFile).isSymLink());
        return;
    }
    QVERIFY(!ended);
    if (meanwhile == QLatin1String("lock file")) {
        QCOMPARE(result, ProfileLock::Held);
        QCOMPARE(inodeOf(lockFile), otherFile);
        return;
    }
    QCOMPARE(result, ProfileLock::Acquired);
    QVERIFY(QFileInfo(lockFile).isFile() && !QFileInfo(lockFile).isSymLink());
    QVERIFY(isLocked(lockFile));
    // The start keeps nothing of the folder once it has its lock file.
    QVERIFY(!isLocked(profile.path()));
}

// The player may only read the lock file (a restored backup, say) and may not change the data
// folder: the lock needs neither. Root opens any file, so the start runs as an ordinary user.
void TestSingleInstance::readOnlyLockFileStillLocks()
{
    const passwd* player = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || !player || setpriv.isEmpty())
        QSKIP("needs root, the user nobody and setpriv, to start as an ordinary user");

    // Where nobody may go but not look: a copy of this program and the player's data folder.
    QTemporaryDir top;
    QVERIFY(QFile::setPermissions(
        top.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    const QString program = QDir(top.path()).filePath(QStringLiteral("tst_singleinstance"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    const QString folder = QDir(top.path()).filePath(QStringLiteral("data"));
    const QString lockFile = lockFileOf(folder);
    QVERIFY(QDir(top.path()).mkdir(QStringLiteral("data")));
    QFile file(lockFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& path : {folder, lockFile})
        QCOMPARE(::chown(QFile::encodeName(path).constData(), player->pw_uid, player->pw_gid), 0);
    QCOMPARE(::chmod(QFile::encodeName(lockFile).constData(), 0400), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    const ino_t before = inodeOf(lockFile);

    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(lockOnceVariable), lockFile);
    start.setProcessEnvironment(environment);
    start.setProcessChannelMode(QProcess::ForwardedChannels);
    start.start(setpriv,
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                 program});
    QVERIFY(start.waitForFinished(30000));
    QCOMPARE(start.exitStatus(), QProcess::NormalExit);
    QCOMPARE(start.exitCode(), static_cast<int>(ProfileLock::Acquired));
    QCOMPARE(inodeOf(lockFile), before);
}

void TestSingleInstance::lockErrorStillListens_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<SingleInstance::Claim>("claim");

    // A folder has the lock file's name and may hold anything: the data folder's lock stands in.
    QTest::newRow("a folder in the lock file's place") << QStringLiteral("folder") << SingleInstance::Claimed;
    // Nor can the data folder itself be had: the socket is all there is.
    QTest::newRow("a data folder that cannot be made") << QStringLiteral("file") << SingleInstance::Unavailable;
}

// The lock file cannot be made: the launcher runs, and a later start finds it through its socket.
void TestSingleInstance::lockErrorStillListens()
{
    QFETCH(QString, obstacle);
    QFETCH(SingleInstance::Claim, claim);

    QTemporaryDir top;
    QString folder = top.path();
    if (obstacle == QLatin1String("folder")) {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("launcher.lock")));
    } else {
        QFile file(QDir(top.path()).filePath(QStringLiteral("data")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        folder = QDir(file.fileName()).filePath(QStringLiteral("ashkarun"));
    }
    {
        SingleInstance instance(folder);
        QCOMPARE(instance.claim(), claim);
        QCOMPARE(isLocked(folder), claim == SingleInstance::Claimed);
        QCOMPARE(SingleInstance(folder).claim(), SingleInstance::Held);
    }
    // The folder in the lock file's place is never removed, and the data folder's lock goes with
    // the launcher.
    QCOMPARE(QFileInfo(lockFileOf(folder)).isDir(), obstacle == QLatin1String("folder"));
    QVERIFY(!isLocked(folder));
}

// However the launcher ends: a browser that it opened and that runs on keeps nothing of it.
void TestSingleInstance::folderLockEndsWithItsLauncher()
{
    QTemporaryDir profile;
    QVERIFY(QDir(profile.path()).mkdir(QStringLiteral("launcher.lock")));
    QProcess holder;
    QVERIFY(startHolder(holder, profile.path(), 0, true));
    QVERIFY(holder.canReadLine() || holder.waitForReadyRead(5000));
    const pid_t child = static_cast<pid_t>(holder.readLine().trimmed().toLongLong());
    QVERIFY(child > 0);
    const auto endChild = qScopeGuard([child] { ::kill(child, SIGKILL); });
    QVERIFY(isLocked(profile.path()));
    stopHolder(holder);

    QCOMPARE(::kill(child, 0), 0);
    SingleInstance next(profile.path());
    QCOMPARE(next.claim(), SingleInstance::Claimed);
    QVERIFY(QFileInfo(lockFileOf(profile.path())).isDir());
}

void TestSingleInstance::lockedDataFolderMeansHeld_data()
{
    QTest::addColumn<QString>("inPlace");

    QTest::newRow("a folder in the lock file's place") << QStringLiteral("folder");
    // The start cannot replace it under the folder's lock, and must not then run as if alone.
    QTest::newRow("a symbolic link in the lock file's place") << QStringLiteral("link");
}

// A launcher without a lock file holds the data folder's lock for its whole life; before it listens
// (or when it cannot), a start finds that lock and leaves the profile to it.
void TestSingleInstance::lockedDataFolderMeansHeld()
{
    QFETCH(QString, inPlace);

    QTemporaryDir profile;
    const QString lockFile = lockFileOf(profile.path());
    if (inPlace == QLatin1String("folder"))
        QVERIFY(QDir(profile.path()).mkdir(QStringLiteral("launcher.lock")));
    else
        QVERIFY(QFile::link(QDir(profile.path()).filePath(QStringLiteral("nowhere")), lockFile));
    const int folder = lockPath(profile.path());
    QVERIFY(folder != -1);
    const auto unlockFolder = qScopeGuard([folder] { ::close(folder); });

    SingleInstance start(profile.path());
    QCOMPARE(start.claim(), SingleInstance::Held);
    QVERIFY(!canConnect(start.serverName()));
    QCOMPARE(QFileInfo(lockFile).isDir(), inPlace == QLatin1String("folder"));
    QCOMPARE(QFileInfo(lockFile).isSymLink(), inPlace == QLatin1String("link"));
}

// A launcher that still has its lock file (its name since taken by a folder) may begin to listen
// between a start's first ask and that start's lock on the folder: asked again under the lock, it is
// found, and its socket is not taken away.
void TestSingleInstance::socketIsAskedAgainUnderTheFolderLock()
{
    QTemporaryDir profile;
    QVERIFY(QDir(profile.path()).mkdir(QStringLiteral("launcher.lock")));
    QTemporaryDir marks;
    const QString opening = QDir(marks.path()).filePath(QStringLiteral("opening"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(holdVariable), profile.path());
    slowOpenOfLockFile(environment, profile.path(), 1500);
    environment.insert(QStringLiteral("ASHKARUN_SLOW_OPEN_MARK"), opening);
    QProcess start;
    start.setProcessEnvironment(environment);
    start.start(QCoreApplication::applicationFilePath(), QStringList());
    // Past its first ask, opening the lock file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(opening), 20000);

    QLocalServer running;
    QVERIFY(running.listen(SingleInstance(profile.path()).serverName()));
    bool activated = false;
    connect(&running, &QLocalServer::newConnection, [&running, &activated] {
        QLocalSocket* socket = running.nextPendingConnection();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, &activated] {
            if (!socket->canReadLine())
                return;
            activated = socket->readLine() == "activate\n";
            socket->write("activated\n");
            socket->disconnectFromServer();
        });
    });
    QTRY_COMPARE_WITH_TIMEOUT(start.state(), QProcess::NotRunning, 20000);
    QCOMPARE(start.exitCode(), 0);
    QVERIFY(activated);
    QVERIFY(canConnect(running.fullServerName()));
}

// A start that gets the lock must never find the old launcher's socket still taking connections,
// nor remove a socket that is still in use.
void TestSingleInstance::socketClosesBeforeTheLockGoes()
{
    QTemporaryDir profile;
    auto* instance = new SingleInstance(profile.path());
    QCOMPARE(instance->claim(), SingleInstance::Claimed);
    auto* server = instance->findChild<QLocalServer*>();
    QVERIFY(server);
    bool lockedAtClose = false;
    bool listeningAtClose = true;
    // Emitted once the server has closed.
    connect(server, &QObject::destroyed, [&] {
        lockedAtClose = isLocked(lockFileOf(profile.path()));
        listeningAtClose = canConnect(instance->serverName());
    });
    delete instance;
    QVERIFY(lockedAtClose);
    QVERIFY(!listeningAtClose);
}

void TestSingleInstance::simultaneousStartsGiveOneLauncher_data()
{
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<int>("slowOpenMs"); // of the lock file

    QTest::newRow("no lock file") << QString() << 0;
    QTest::newRow("a leftover lock file") << QStringLiteral("file") << 0;
    // Each start that finds it replaces it: none may remove the file that another has made since.
    QTest::newRow("a symbolic link in place of the lock file") << QStringLiteral("link") << 0;
    // No lock file can be had, and every start asks the socket before any listens.
    QTest::newRow("a folder in place of the lock file, slow to open") << QStringLiteral("folder") << 1000;
}

void TestSingleInstance::simultaneousStartsGiveOneLauncher()
{
    QFETCH(QString, leftover);
    QFETCH(int, slowOpenMs);

    QTemporaryDir profile;
    if (leftover == QLatin1String("file")) {
        QFile file(lockFileOf(profile.path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (leftover == QLatin1String("link")) {
        QVERIFY(QFile::link(QDir(profile.path()).filePath(QStringLiteral("nowhere")), lockFileOf(profile.path())));
    } else if (leftover == QLatin1String("folder")) {
        QVERIFY(QDir(profile.path()).mkdir(QStringLiteral("launcher.lock")));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(holdVariable), profile.path());
    if (slowOpenMs > 0)
        slowOpenOfLockFile(environment, profile.path(), slowOpenMs);
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 20; ++i) {
        starts.emplace_back(new QProcess);
        starts.back()->setProcessEnvironment(environment);
        starts.back()->start(QCoreApplication::applicationFilePath(), QStringList());
    }
    // One holds the profile and runs on; every other ends, having handed over to it.
    const auto ended = [&starts] {
        int count = 0;
        for (const auto& start : starts)
            count += start->state() == QProcess::NotRunning ? 1 : 0;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(ended(), 19, 20000);
    for (const auto& start : starts) {
        if (start->state() == QProcess::NotRunning) {
            QCOMPARE(start->exitStatus(), QProcess::NormalExit);
            QCOMPARE(start->exitCode(), 0);
        } else {
            QVERIFY(start->canReadLine() || start->waitForReadyRead(5000));
            QCOMPARE(start->readLine(), QByteArray("claimed\n"));
        }
    }
    for (const auto& start : starts)
        stopHolder(*start);
    QCOMPARE(QFileInfo(lockFileOf(profile.path())).isDir(), leftover == QLatin1String("folder"));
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
    // One byte every 700 ms: the answer is late, however soon each byte is.
    QTest::newRow("the agreed line, trickling") << QByteArray("trickle") << false;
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
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(SingleInstance(profile.path()).activateRunning(), running);
    // Only a guard against waiting without end: the answer has 5 s in all.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    stopHolder(server);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray hold = qgetenv(holdVariable);
    if (!hold.isEmpty())
        return holdProfile(QString::fromLocal8Bit(hold), qEnvironmentVariableIntValue(listenLateVariable),
                           qEnvironmentVariableIsSet(startChildVariable));
    const QByteArray answer = qgetenv(answerVariable);
    if (!answer.isEmpty())
        return answerOnSocket(QString::fromLocal8Bit(qgetenv(answerProfileVariable)), answer);
    const QByteArray lockOnce = qgetenv(lockOnceVariable);
    if (!lockOnce.isEmpty())
        return static_cast<int>(ProfileLock(QString::fromLocal8Bit(lockOnce)).tryLock());

    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
