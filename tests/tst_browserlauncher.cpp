// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserlauncher.h"

#include "signalquitter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// What the stand-in xdg-open wrote of itself: its argument, then its /proc status and session.
struct Record
{
    QByteArray argument;
    quint64 ignored = 0;
    quint64 blocked = 0;
    qint64 parent = 0;
    qint64 session = 0;
};

Record readRecord(const QString& path)
{
    QFile file(path);
    Record record;
    if (!file.open(QIODevice::ReadOnly))
        return record;
    record.argument = file.readLine().trimmed();
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() != 2)
            continue;
        if (fields[0] == "SigIgn:")
            record.ignored = fields[1].toULongLong(nullptr, 16);
        else if (fields[0] == "SigBlk:")
            record.blocked = fields[1].toULongLong(nullptr, 16);
        else if (fields[0] == "PPid:")
            record.parent = fields[1].toLongLong();
        else if (fields[0] == "Session:")
            record.session = fields[1].toLongLong();
    }
    return record;
}

quint64 bit(int signalNumber)
{
    return quint64(1) << (signalNumber - 1);
}

// This process's children, exited ones not yet waited for included, from /proc.
QList<qint64> childrenOfThisProcess()
{
    QList<qint64> children;
    const QByteArray self = QByteArray::number(qint64(getpid()));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            children << entry.toLongLong();
    }
    return children;
}

} // namespace

class TestBrowserLauncher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void startsTheBrowserAsTheDesktopWould_data();
    void startsTheBrowserAsTheDesktopWould();
    void leavesQtsHandOverWithoutXdgOpen();

private:
    QTemporaryDir m_bin;
    QString m_record;
};

void TestBrowserLauncher::initTestCase()
{
    QVERIFY(m_bin.isValid());
    m_record = m_bin.filePath(QStringLiteral("record"));
    QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Builtins only until the record is written: the shell blocks every signal around a fork, and
    // a child reading its status then would see them blocked.
    const QByteArray record = QFile::encodeName(m_record);
    script.write("#!/bin/sh\n"
                 "{\n"
                 "    printf '%s\\n' \"$1\"\n"
                 "    while IFS= read -r line; do printf '%s\\n' \"$line\"; done < /proc/$$/status\n"
                 "    read -r stat < /proc/$$/stat; set -- $stat; printf 'Session: %s\\n' \"$6\"\n"
                 "} > '"
                 + record + ".part'\nmv '" + record + ".part' '" + record + "'\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));
}

void TestBrowserLauncher::startsTheBrowserAsTheDesktopWould_data()
{
    QTest::addColumn<bool>("ignoredLater");
    // As the launcher sets them up at start: caught, not ignored.
    QTest::newRow("caught") << false;
    // As Qt's sockets leave SIGPIPE at their first write.
    QTest::newRow("ignored since") << true;
}

// Qt's own hand-over gives the browser SIGPIPE ignored; this one leaves it nothing of the launcher's.
void TestBrowserLauncher::startsTheBrowserAsTheDesktopWould()
{
    QFETCH(bool, ignoredLater);
    catchWriteSignals();
    if (ignoredLater) {
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
    }
    QFile::remove(m_record);
    std::unique_ptr<BrowserLauncher> launcher(BrowserLauncher::install(nullptr));
    QVERIFY(launcher);
    // A signal blocked in the launcher's thread is not the browser's business either.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    QCOMPARE(pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);

    const QUrl url(QStringLiteral("https://www.ashkarun.test/pay?a=1&b=%22two words%22#top"));
    QVERIFY(QDesktopServices::openUrl(url));
    // The launcher waits for the one child it makes: a link opened leaves no zombie behind.
    QCOMPARE(childrenOfThisProcess(), QList<qint64>());
    QTRY_VERIFY(QFile::exists(m_record));
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);

    const Record record = readRecord(m_record);
    QCOMPARE(record.argument, url.toEncoded());
    QCOMPARE(record.ignored & (bit(SIGPIPE) | bit(SIGXFSZ)), quint64(0));
    QCOMPARE(record.blocked, quint64(0));
    // Detached: neither this process's child nor in its session.
    QVERIFY(record.parent != 0 && record.parent != getpid());
    QVERIFY(record.session != 0 && record.session != getsid(0));
}

void TestBrowserLauncher::leavesQtsHandOverWithoutXdgOpen()
{
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    const std::unique_ptr<BrowserLauncher> launcher(BrowserLauncher::install(nullptr));
    qputenv("PATH", path);
    QVERIFY(!launcher);
}

QTEST_MAIN(TestBrowserLauncher)
#include "tst_browserlauncher.moc"
