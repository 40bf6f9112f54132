// SPDX-License-Identifier: GPL-3.0-or-later
#include "inifilewriter.h"

#include "support/filemode.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestIniFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void scratchFileIsOwnerOnly_data();
    void scratchFileIsOwnerOnly();
};

// Two rows: the writer either starts an empty scratch file or carries over the target's existing
// keys, which here include a password in a file made readable by group and others.
void TestIniFileWriter::scratchFileIsOwnerOnly_data()
{
    QTest::addColumn<bool>("keepOtherKeys");
    QTest::newRow("start empty") << false;
    QTest::newRow("keep the keys of a file everyone reads") << true;
}

// The scratch file holds the secrets before the target does: whatever the umask and the target's
// mode, no one else may read it, not even for the moment before the target is replaced.
void TestIniFileWriter::scratchFileIsOwnerOnly()
{
    // When true, the old proxy password must survive into the written file; when false it must be
    // gone.
    QFETCH(bool, keepOtherKeys);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath("settings.ini");
    const QString scratch = target + ".new";
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    QVERIFY(existing.write("[proxy]\npassword=secret\n") > 0);
    existing.close();
    // The target is readable by group and others, so a writer that copied the target's mode onto
    // the scratch file would fail the checks below.
    QVERIFY(QFile::setPermissions(target, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    // With a zero mask nothing narrows the mode a file is created with, so the scratch file's mode
    // is the one the writer itself sets; umask returns the previous mask, restored after the
    // block.
    const mode_t oldMask = umask(0);
    {
        IniFileWriter writer(target, keepOtherKeys ? IniFileWriter::KeepOtherKeys : IniFileWriter::StartEmpty);
        // The scratch file must already exist, owner-only, as soon as the writer is built, before
        // any value is written.
        QCOMPARE(modeOf(scratch), ownerOnly);
        writer.settings().setValue("cookies/acceptCookies", "AcceptNever");
        writer.settings().sync();
        // Sync rewrites the scratch file with the new value; its mode must still be owner-only
        // afterwards.
        QCOMPARE(modeOf(scratch), ownerOnly);
        // Commit takes the mode the target should end with; it returns false when it fails.
        QVERIFY(writer.commit(ownerOnly));
        QCOMPARE(modeOf(target), ownerOnly);
    }
    umask(oldMask);
    // Once the writer is committed and gone, no scratch file is left beside the target.
    QVERIFY(!QFile::exists(scratch));
    QSettings written(target, QSettings::IniFormat);
    QCOMPARE(written.value("proxy/password").isValid(), keepOtherKeys);
    QCOMPARE(written.value("cookies/acceptCookies").toString(), QStringLiteral("AcceptNever"));
}

QTEST_GUILESS_MAIN(TestIniFileWriter)
#include "tst_inifilewriter.moc"
