// SPDX-License-Identifier: GPL-3.0-or-later
#include "bringtofront.h"
#include "gamedialog.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

class TestBringToFront : public QObject
{
    Q_OBJECT

private slots:
    void restoresTheWindowThePlayerIsAfter_data();
    void restoresTheWindowThePlayerIsAfter();
};

// The rows cover the launcher alone and the game window shown while the launcher is hidden, each
// minimised, and once also maximised under the minimised flag.
void TestBringToFront::restoresTheWindowThePlayerIsAfter_data()
{
    QTest::addColumn<bool>("gameRuns");
    QTest::addColumn<Qt::WindowStates>("state");

    QTest::newRow("minimised launcher") << false << Qt::WindowStates(Qt::WindowMinimized);
    QTest::newRow("launcher") << false << Qt::WindowStates();
    QTest::newRow("minimised game window") << true << Qt::WindowStates(Qt::WindowMinimized);
    QTest::newRow("minimised maximised game window") << true << (Qt::WindowMinimized | Qt::WindowMaximized);
}

// While the game runs the launcher is hidden, and the game window is the one to bring forward.
void TestBringToFront::restoresTheWindowThePlayerIsAfter()
{
    QFETCH(bool, gameRuns);
    QFETCH(Qt::WindowStates, state);

    QWidget launcher;
    GameDialog game;
    launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&launcher));
    QWidget* expected = &launcher;
    if (gameRuns) {
        launcher.hide();
        game.show();
        expected = &game;
    }
    expected->setWindowState(state);
    QCOMPARE(expected->windowState(), state);

    // The platform plugin the test runs under reports raise() as unsupported; ignoreMessage() also
    // fails the test if that warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
    // bringToFront() is always handed the launcher, even when the game window is the one expected
    // to come forward.
    bringToFront(&launcher);
    // Only the minimised flag is cleared: a maximised game window stays maximised.
    QCOMPARE(expected->windowState(), state & ~Qt::WindowMinimized);
    QVERIFY(expected->isVisible());
    // While the game runs, the launcher stays hidden.
    QCOMPARE(launcher.isVisible(), !gameRuns);
}

QTEST_MAIN(TestBringToFront)
#include "tst_bringtofront.moc"
