// SPDX-License-Identifier: GPL-3.0-or-later
#include "autosaver.h"

#include "support/clockedsaver.h"
#include "support/warningcollector.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QTimerEvent>
#include <QtTest>

namespace {

// Lists the timers that the current thread's dispatcher holds for the object; the tests use it to
// see whether the saver has a countdown running, and to read its id and interval.
QList<QAbstractEventDispatcher::TimerInfo> timersOf(QObject* object)
{
    return QAbstractEventDispatcher::instance()->registeredTimers(object);
}

} // namespace

// Stands in for the saver's parent; like the jar, its "save" is a private slot.
class Owner : public QObject
{
    Q_OBJECT

public:
    // The saver's fake clock reading at each save, or 0 when no saver is set.
    QList<qint64> saves;
    ClockedSaver* saver = nullptr;
    // How many of the coming saves report a fresh change from inside the save, as a change made
    // while saving would.
    int changesDuringSave = 0;
    // How many of the coming saves report failure through saveFailed() before they return.
    int failures = 0;

private slots:
    // The saver reaches this by name on its parent, as the warning tests show, so it may stay
    // private.
    void save()
    {
        saves.append(saver ? saver->now : 0);
        // A failure is reported before any change during the save, so a save can both fail and
        // bring a new change.
        if (failures > 0) {
            --failures;
            saver->saveFailed();
        }
        if (changesDuringSave > 0) {
            --changesDuringSave;
            saver->changeOccurred();
        }
    }
};

namespace {

// Gives the owner a saver whose first save, made at once, fails.
ClockedSaver* failOneSave(Owner& owner)
{
    // Parented to the owner, so the owner deletes it unless the test deletes it first.
    auto* saver = new ClockedSaver(&owner);
    owner.saver = saver;
    owner.failures = 1;
    saver->changeOccurred();
    // With a change pending, saveIfNeeded() saves at once instead of waiting for the countdown.
    saver->saveIfNeeded();
    return saver;
}

} // namespace

class TestAutoSaver : public QObject
{
    Q_OBJECT

private slots:
    void timing_data();
    void timing();
    void savesAfterTheRealCountdown();
    void saveIfNeededWithNothingPending();
    void warnsWhenSaveCannotBeInvoked_data();
    void warnsWhenSaveCannotBeInvoked();
    void warnsWhenDestroyedWithSavePending();
    void retriesAFailedSaveOnce();
    void warnsWhenDestroyedWithAFailedSave();
    void ignoresOtherTimers();
};

void TestAutoSaver::timing_data()
{
    QTest::addColumn<QList<qint64>>("changes");
    QTest::addColumn<int>("changesDuringSave");
    QTest::addColumn<QList<qint64>>("saves");

    // A lone change at 0 is saved when its 3000 ms countdown runs out, at 3000.
    QTest::newRow("one change") << QList<qint64> {0} << 0 << QList<qint64> {3000};
    // The last change at 4000 starts the final countdown, so the save comes at 4000 + 3000 = 7000.
    QTest::newRow("each change restarts the countdown") << QList<qint64> {0, 2000, 4000} << 0 << QList<qint64> {7000};
    // Changes every 2000 ms keep a save pending up to the boundary.
    const auto stream = [](qint64 from, qint64 to) {
        QList<qint64> times;
        for (qint64 t = from; t <= to; t += 2000)
            times.append(t);
        return times;
    };
    // stream(0, 14000) gives 0, 2000, ..., 14000; 15000 lies exactly 15000 ms after the first
    // unsaved change at 0, which still only restarts the countdown, so the save comes at 18000.
    QTest::newRow("15000 ms after the first unsaved change restarts")
        << stream(0, 14000) + QList<qint64> {15000} << 0 << QList<qint64> {18000};
    // 15001 lies past the 15000 ms limit, so that change is saved at once, at 15001.
    QTest::newRow("15001 ms after the first unsaved change saves at once")
        << stream(0, 14000) + QList<qint64> {15001} << 0 << QList<qint64> {15001};
    // 16000 is 16000 ms after 0 and saves at once; 18000 opens the next window, and 34000 is 16000
    // ms after it and saves; 36000 opens a third window and, as the last change, is saved at
    // 39000.
    QTest::newRow("a steady stream saves every 18 s") << stream(0, 36000) << 0 << QList<qint64> {16000, 34000, 39000};
    // After the save at 15001, the change at 17000 opens the window: 32000 is 15000 ms after it
    // and restarts, while 32001 saves at once.
    QTest::newRow("after a save the next change opens a new window")
        << stream(0, 14000) + QList<qint64> {15001} + stream(17000, 31000) + QList<qint64> {32000, 32001} << 0
        << QList<qint64> {15001, 32001};
    // The save at 3000 ends the first window, so 15000 is the first unsaved change of a new one
    // and is saved at 18000.
    QTest::newRow("a quiet gap saves, then a new window begins")
        << QList<qint64> {0, 15000} << 0 << QList<qint64> {3000, 18000};
    // The change made inside the save at 3000 starts a new countdown, which saves at 6000.
    QTest::newRow("a change during the save is saved 3 s later")
        << QList<qint64> {0} << 1 << QList<qint64> {3000, 6000};
}

// Plays the changes on the fake clock. A countdown that the saver has just (re)started is swapped
// for a marked timer under the same id, so a 3000 ms timer at a later step shows that the saver
// started its countdown again then; each countdown expires 3000 ms after its start.
void TestAutoSaver::timing()
{
    QFETCH(QList<qint64>, changes);
    QFETCH(int, changesDuringSave);
    QFETCH(QList<qint64>, saves);

    Owner owner;
    auto* saver = new ClockedSaver(&owner);
    owner.saver = saver;
    owner.changesDuringSave = changesDuringSave;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // An hour, never the saver's own 3000 ms, so a timer with this interval is one the loop has
    // already seen, and the real event loop will not fire it during the test.
    const int markedInterval = 3600 * 1000;

    // -1 means that no countdown is running.
    qint64 deadline = -1;
    int next = 0;
    for (;;) {
        const bool changeLeft = next < changes.size();
        // An expiry due at or before the next change is played first, so a tie saves before that
        // change is made.
        if (deadline >= 0 && (!changeLeft || deadline <= changes.at(next))) {
            // The clock is set to the deadline, so that the save records the time at which the
            // countdown ran out.
            saver->now = deadline;
            const auto timers = timersOf(saver);
            QCOMPARE(timers.size(), 1);
            // The expiry is delivered by hand under the saver's own timer id, without waiting on a
            // real clock.
            QTimerEvent expiry(timers.first().timerId);
            QCoreApplication::sendEvent(saver, &expiry);
        } else if (changeLeft) {
            saver->now = changes.at(next++);
            saver->changeOccurred();
        } else {
            break;
        }
        const auto timers = timersOf(saver);
        QVERIFY(timers.size() <= 1);
        if (timers.isEmpty()) {
            deadline = -1;
        } else if (timers.first().interval != markedInterval) {
            QCOMPARE(timers.first().interval, 3000);
            deadline = saver->now + 3000;
            // Re-registered under the same id, so the saver still recognises its timer event, but
            // with the marked interval, so a later step can tell whether the saver started again.
            QVERIFY(dispatcher->unregisterTimer(timers.first().timerId));
            dispatcher->registerTimer(timers.first().timerId, markedInterval, timers.first().timerType, saver);
        }
    }
    QCOMPARE(owner.saves, saves);
}

void TestAutoSaver::savesAfterTheRealCountdown()
{
    Owner owner;
    auto* saver = new AutoSaver(&owner);
    QElapsedTimer clock;
    clock.start();
    saver->changeOccurred();
    QVERIFY(owner.saves.isEmpty());
    // This runs on the real AutoSaver and its real timer, so the test waits for the save in the
    // event loop, for up to 15 s.
    QTRY_COMPARE_WITH_TIMEOUT(owner.saves.size(), 1, 15000);
    // A coarse timer, as QBasicTimer's is, may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 2850, qPrintable(QString::number(clock.elapsed())));
}

void TestAutoSaver::saveIfNeededWithNothingPending()
{
    Owner owner;
    auto* saver = new ClockedSaver(&owner);
    // From here on any warning is collected; none may come from calling saveIfNeeded() with
    // nothing pending.
    WarningCollector collector;
    saver->saveIfNeeded();
    QVERIFY(owner.saves.isEmpty());

    // A save that already ran leaves nothing pending either.
    saver->changeOccurred();
    saver->saveIfNeeded();
    // The first call saves the pending change; the second finds nothing pending and neither saves
    // nor warns.
    saver->saveIfNeeded();
    QCOMPARE(owner.saves.size(), 1);
    QCOMPARE(collector.warnings(), QStringList());
}

void TestAutoSaver::warnsWhenSaveCannotBeInvoked_data()
{
    QTest::addColumn<bool>("withParent");
    QTest::newRow("parent without save") << true;
    QTest::newRow("no parent") << false;
}

void TestAutoSaver::warnsWhenSaveCannotBeInvoked()
{
    QFETCH(bool, withParent);
    QObject plain;
    // A plain QObject has no save() slot, and with no parent there is nothing to invoke at all.
    ClockedSaver saver(withParent ? &plain : nullptr);

    // Two rounds show that a failed invocation leaves no countdown behind, and that the next
    // change warns again.
    for (int round = 0; round < 2; ++round) {
        saver.changeOccurred();
        if (withParent)
            QTest::ignoreMessage(QtWarningMsg, "QMetaObject::invokeMethod: No such method QObject::save()");
        QTest::ignoreMessage(QtWarningMsg, "AutoSaver: error invoking slot save() on parent");
        saver.saveIfNeeded();
        QVERIFY(timersOf(&saver).isEmpty());
    }
}

void TestAutoSaver::warnsWhenDestroyedWithSavePending()
{
    Owner owner;
    auto* saver = new ClockedSaver(&owner);
    saver->changeOccurred();
    // A change still pending at deletion is reported, not saved.
    QTest::ignoreMessage(QtWarningMsg, "AutoSaver: still active when destroyed, changes not saved.");
    delete saver;
    QVERIFY(owner.saves.isEmpty());
}

// A failed save waits for the next save, without a countdown of its own that would retry in a loop,
// and is made once then.
void TestAutoSaver::retriesAFailedSaveOnce()
{
    Owner owner;
    ClockedSaver* saver = failOneSave(owner);
    QCOMPARE(owner.saves.size(), 1);
    // A failed save starts no countdown of its own; it waits for the next saveIfNeeded().
    QVERIFY(timersOf(saver).isEmpty());

    WarningCollector collector;
    // The retry saves once; the second call finds nothing pending, and deleting the saver then
    // gives no warning.
    saver->saveIfNeeded();
    QCOMPARE(owner.saves.size(), 2);
    saver->saveIfNeeded();
    QCOMPARE(owner.saves.size(), 2);
    delete saver;
    QCOMPARE(collector.warnings(), QStringList());
}

void TestAutoSaver::warnsWhenDestroyedWithAFailedSave()
{
    Owner owner;
    ClockedSaver* saver = failOneSave(owner);
    // A failed save that was never retried counts as still pending when the saver is deleted.
    QTest::ignoreMessage(QtWarningMsg, "AutoSaver: still active when destroyed, changes not saved.");
    delete saver;
    QCOMPARE(owner.saves.size(), 1);
}

void TestAutoSaver::ignoresOtherTimers()
{
    Owner owner;
    auto* saver = new ClockedSaver(&owner);
    owner.saver = saver;
    // A timer of the saver's that is not its countdown; its events must not lead to a save.
    const int otherTimer = saver->startTimer(3600 * 1000);

    QTimerEvent idleEvent(otherTimer);
    // With nothing pending, the foreign timer's event does nothing.
    QCoreApplication::sendEvent(saver, &idleEvent);
    QVERIFY(owner.saves.isEmpty());

    saver->changeOccurred();
    QTimerEvent pendingEvent(otherTimer);
    // Even with a change pending, only the countdown's own id leads to a save.
    QCoreApplication::sendEvent(saver, &pendingEvent);
    QVERIFY(owner.saves.isEmpty());
    saver->killTimer(otherTimer);
    // With the foreign timer gone, only the saver's countdown remains.
    QCOMPARE(timersOf(saver).size(), 1);
    saver->saveIfNeeded();
    QCOMPARE(owner.saves.size(), 1);
}

QTEST_GUILESS_MAIN(TestAutoSaver)
#include "tst_autosaver.moc"
