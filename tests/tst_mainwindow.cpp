// SPDX-License-Identifier: GPL-3.0-or-later
#include "browserrecorder.h"
#include "gamedialog.h"
#include "mainwindow.h"
#include "operatorsite.h"
#include "warningcollector.h"
#include "webview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QtTest>

#include <memory>

namespace {

// Path of the login page on the configured host; the window loads it at start, and several tests
// wait for the site to see a request for it.
const QString LoginPath = QStringLiteral("/gamelogin_wd_wdlogin_tevqjs.html");

// A page of our own, so that the link buttons' answers are known.
const QString GetUrlPage = QStringLiteral("<html><body><script>"
                                          "function getURL(key) { return 'https://www.ashkarun.test/' + key; }"
                                          "</script></body></html>");

} // namespace

// Counts the showings of the game window and, while it runs, closes it whenever it is up, as a
// player would: so that a game started by mistake cannot block the test in its modal loop.
class GameCloser : public QObject
{
    Q_OBJECT

public:
    // The dialog must not be null. The event filter only counts Show events, while the 20 ms timer
    // does the closing; timers keep firing inside the dialog's modal loop, so a shown game is
    // closed within a tick or two.
    explicit GameCloser(QWidget* dialog)
        : m_dialog(dialog)
    {
        m_dialog->installEventFilter(this);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_dialog->isVisible())
                m_dialog->close();
        });
        m_timer.start(20);
    }

    // Raised once per Show event the dialog receives; routing expects 1 for game rows and 0 for
    // the others.
    int shows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Show)
            ++shows;
        // Returning false lets every event reach the dialog as usual: the filter only watches.
        return false;
    }

private:
    QWidget* m_dialog;
    QTimer m_timer;
};

// One MainWindow, built in initTestCase against the test site, is shared by most tests; loginHost
// and webSettings build their own windows to see what construction reads from the settings store.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void form_data();
    void form();
    void construction();
    void loginHost_data();
    void loginHost();
    void routing_data();
    void routing();
    void gameStartFromPageScript();
    void linkButtons_data();
    void linkButtons();
    void linkButtonsOpenNothing_data();
    void linkButtonsOpenNothing();
    void drag_data();
    void drag();
    void webSettings_data();
    void webSettings();
    void windowButtons();

private:
    WebView* view(MainWindow* window) const;
    GameDialog* gameDialog() const;
    void writeSettings(const QString& group, const QVariantMap& values) const;

    // Created once and serves every test; tests clear its request log before they look at it.
    std::unique_ptr<OperatorSite> m_site;
    // Shared window; init shows it again when an earlier test left it hidden.
    std::unique_ptr<MainWindow> m_window;
    // The scheme list reaches past http and https, yet the routing rows for ftp, file and the
    // custom scheme still expect nothing opened and a warning from openInSystemBrowser.
    BrowserRecorder m_browser {{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                QStringLiteral("file"), QStringLiteral("ashkarun-test")}};
};

WebView* TestMainWindow::view(MainWindow* window) const
{
    // Only direct children are searched, so a WebView nested deeper is not picked up; null when
    // the central widget has none.
    return window->centralWidget()->findChild<WebView*>(QString(), Qt::FindDirectChildrenOnly);
}

GameDialog* TestMainWindow::gameDialog() const
{
    // Returns the first top-level GameDialog, or null when none exists.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<GameDialog*>(widget))
            return dialog;
    }
    return nullptr;
}

void TestMainWindow::writeSettings(const QString& group, const QVariantMap& values) const
{
    QSettings settings;
    // The whole group is removed first, so keys left by an earlier row do not linger; an empty map
    // therefore leaves the group empty.
    settings.remove(group);
    settings.beginGroup(group);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    // Synced so that a MainWindow constructed next reads the values from the store.
    settings.sync();
}

void TestMainWindow::initTestCase()
{
    m_site = std::make_unique<OperatorSite>();
    QVERIFY(m_site->isRunning());
    // Written before the window is built, because the window reads loginHost while it is being
    // constructed.
    writeSettings(QStringLiteral("launcher"), {{QStringLiteral("loginHost"), m_site->host()}});

    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // Geometry and childAt checks in later tests need the window actually exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMainWindow::init()
{
    // Cleared per test, so each comparison sees only the addresses opened by that test.
    m_browser.opened.clear();
    // Routing and windowButtons can leave the window hidden.
    if (m_window && !m_window->isVisible())
        m_window->showNormal();
}

void TestMainWindow::cleanupTestCase()
{
    // The window goes first, while the site it loaded from still runs; the site goes with the test
    // object.
    m_window.reset();
}

void TestMainWindow::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("styleSheet");

    // %1 is the image prefix and %2 the suffix for the pressed state: sheet("close", "d") uses
    // close_n, close_o and close_d, while the link buttons pass "n" and so look the same pressed
    // as at rest. The comparison is exact, so the newline after the first rule matters.
    const auto sheet = [](const char* image, const char* pressed) {
        return QStringLiteral("QPushButton{border-image: url(:/images/%1_n.png);}\n"
                              "QPushButton:hover{border-image: url(:/images/%1_o.png);}"
                              "QPushButton:pressed{border-image: url(:/images/%1_%2.png);}")
            .arg(QLatin1String(image), QLatin1String(pressed));
    };
    QTest::newRow("close") << "m_btnClose" << QRect(910, 265, 30, 30) << sheet("close", "d");
    QTest::newRow("minimise") << "m_btnMin" << QRect(879, 261, 24, 24) << sheet("zuixiao", "d");
    QTest::newRow("official site") << "m_btnUrl1" << QRect(200, 407, 122, 38) << sheet("guanfang", "n");
    QTest::newRow("forum") << "m_btnUrl2" << QRect(190, 455, 122, 38) << sheet("luntan", "n");
    QTest::newRow("events") << "m_btnUrl3" << QRect(200, 503, 122, 38) << sheet("huodong", "n");
    QTest::newRow("recharge") << "m_btnUrl4" << QRect(190, 551, 122, 38) << sheet("chongzhi", "n");
}

void TestMainWindow::form()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, styleSheet);

    MainWindow* window = m_window.get();
    auto* button = window->findChild<QPushButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->parentWidget(), window->centralWidget());
    QCOMPARE(button->geometry(), geometry);
    QCOMPARE(button->styleSheet(), styleSheet);
    // The buttons are drawn by their images alone.
    QVERIFY(button->text().isEmpty());
    QVERIFY(button->isVisible());
}

void TestMainWindow::construction()
{
    MainWindow* window = m_window.get();
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->size(), QSize(975, 628));
    QCOMPARE(window->windowTitle(), QStringLiteral("Ashkarun"));
    QCOMPARE(window->styleSheet(), QStringLiteral("background-image: url(:/images/bg1.png);"));
    QCOMPARE(window->centralWidget()->objectName(), QStringLiteral("centralwidget"));
    // Frameless: the window has no title bar, so the drag test moves it by its own background.
    QCOMPARE(window->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));

    WebView* webView = view(window);
    QVERIFY(webView);
    QCOMPARE(webView->parentWidget(), window->centralWidget());
    QCOMPARE(webView->geometry(), QRect(330, 280, 601, 315));
    // Lowered: the buttons over the view's corner stay on top and clickable.
    QCOMPARE(window->centralWidget()->children().constFirst(), webView);
    // Each point lies inside its button's rectangle (close covers 910–939 by 265–294), so childAt
    // must return the button itself.
    QCOMPARE(window->centralWidget()->childAt(915, 270), window->findChild<QPushButton*>(QStringLiteral("m_btnClose")));
    QCOMPARE(window->centralWidget()->childAt(885, 270), window->findChild<QPushButton*>(QStringLiteral("m_btnMin")));
    // With every link delegated, a click on the page emits linkClicked instead of navigating;
    // routing relies on this by emitting that signal itself.
    QCOMPARE(webView->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);

    // Waits up to 5 s for the window's first load to reach the site, and only then compares the
    // view's address.
    QTRY_VERIFY_WITH_TIMEOUT(!m_site->requestsTo(LoginPath).isEmpty(), 5000);
    QCOMPARE(webView->url(), m_site->url(LoginPath));
    QVERIFY(!window->windowIcon().availableSizes().isEmpty()); // the .ico needs its image plug-in
}

void TestMainWindow::loginHost_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expectedHost");
    QTest::addColumn<bool>("warns");

    // Every rejected value falls back to this host, and each row that warns expects a warning
    // ending in this name.
    const QString fallback = QStringLiteral("www.ashkarun.test");
    QTest::newRow("absent") << QVariant() << fallback << false;
    QTest::newRow("name") << QVariant(QStringLiteral("play.ashkarun.test")) << "play.ashkarun.test" << false;
    QTest::newRow("name with hyphens and digits")
        << QVariant(QStringLiteral("play-2.ashkarun.test")) << "play-2.ashkarun.test" << false;
    QTest::newRow("name and port") << QVariant(QStringLiteral("localhost:8081")) << "localhost:8081" << false;
    QTest::newRow("address and port") << QVariant(QStringLiteral("127.0.0.2:80")) << "127.0.0.2:80" << false;
    QTest::newRow("ipv6 and port") << QVariant(QStringLiteral("[::1]:8081")) << "[::1]:8081" << false;
    // Ports 1 to 65535 pass: 65535 is kept, while 0, 65536 and 70000 below fall back.
    QTest::newRow("highest port") << QVariant(QStringLiteral("localhost:65535")) << "localhost:65535" << false;
    QTest::newRow("empty") << QVariant(QString()) << fallback << true;
    QTest::newRow("path") << QVariant(QStringLiteral("evil.test/x")) << fallback << true;
    QTest::newRow("user info") << QVariant(QStringLiteral("user@evil.test")) << fallback << true;
    QTest::newRow("query") << QVariant(QStringLiteral("evil.test?x=1")) << fallback << true;
    QTest::newRow("fragment") << QVariant(QStringLiteral("evil.test#x")) << fallback << true;
    QTest::newRow("space") << QVariant(QStringLiteral("evil .test")) << fallback << true;
    QTest::newRow("scheme") << QVariant(QStringLiteral("https://evil.test")) << fallback << true;
    QTest::newRow("scheme without slashes") << QVariant(QStringLiteral("javascript:alert(1)")) << fallback << true;
    QTest::newRow("port 65536") << QVariant(QStringLiteral("localhost:65536")) << fallback << true;
    QTest::newRow("port above 65535") << QVariant(QStringLiteral("localhost:70000")) << fallback << true;
    QTest::newRow("port 0") << QVariant(QStringLiteral("localhost:0")) << fallback << true;
    // A value that is not a single string is refused too.
    QTest::newRow("list") << QVariant(QStringList {QStringLiteral("a"), QStringLiteral("b")}) << fallback << true;
    // Nothing is trimmed: a trailing newline makes the whole value invalid.
    QTest::newRow("trailing newline") << QVariant(QStringLiteral("play.ashkarun.test\n")) << fallback << true;
    QTest::newRow("trailing newline after the port")
        << QVariant(QStringLiteral("localhost:8081\n")) << fallback << true;
    QTest::newRow("empty label") << QVariant(QStringLiteral("a..b")) << fallback << true;
    QTest::newRow("leading dot") << QVariant(QStringLiteral(".ashkarun.test")) << fallback << true;
    QTest::newRow("brackets without an ipv6 address") << QVariant(QStringLiteral("[:::::]")) << fallback << true;
    QTest::newRow("brackets without an ipv6 address, and port")
        << QVariant(QStringLiteral("[:::::]:8081")) << fallback << true;
    QTest::newRow("ipv6 without brackets") << QVariant(QStringLiteral("::1")) << fallback << true;
}

void TestMainWindow::loginHost()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expectedHost);
    QFETCH(bool, warns);

    writeSettings(QStringLiteral("launcher"),
                  stored.isValid() ? QVariantMap {{QStringLiteral("loginHost"), stored}} : QVariantMap());
    // ignoreMessage has to come before the window is built, since the warning is emitted during
    // construction.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("loginHost.*using www\\.ashkarun\\.test$")));
    MainWindow window;
    // Put back at once, so windows built by later tests load from the test site again.
    writeSettings(QStringLiteral("launcher"), {{QStringLiteral("loginHost"), m_site->host()}});

    // Asked before the load commits, the view names the address it was given.
    QCOMPARE(view(&window)->url(), QUrl(QStringLiteral("http://%1%2").arg(expectedHost, LoginPath)));
}

void TestMainWindow::routing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("url"); // empty: the site's own address with this path
    // launcher: loaded in the view; game: the game window is shown; browser: handed to the system
    // browser; nowhere: refused.
    QTest::addColumn<QString>("goesTo"); // "launcher", "game", "browser" or "nowhere"
    QTest::addColumn<QString>("warning"); // the start of the one warning expected

    // Two refusal messages: the window's own for addresses it would have loaded, and
    // openInSystemBrowser's for addresses it would have handed on.
    const QString notLoading = QStringLiteral("MainWindow: not loading an address with the scheme ");
    const QString notOpening = QStringLiteral("openInSystemBrowser: not opening an address with the scheme ");

    // "loginGame" anywhere in the address, in path, query or fragment, starts the game;
    // "/loginGame.html" also contains "login" yet goes to the game, so the game check wins.
    QTest::newRow("game link") << "/game.html?loginGame=1" << QString() << "game" << QString();
    QTest::newRow("loginGame in the path") << "/loginGame.html" << QString() << "game" << QString();
    QTest::newRow("loginGame in the fragment") << "/game.html#loginGame" << QString() << "game" << QString();
    QTest::newRow("login page itself") << LoginPath << QString() << "launcher" << QString();
    QTest::newRow("login link") << "/login_done.html" << QString() << "launcher" << QString();
    QTest::newRow("logout link") << "/logout.html" << QString() << "launcher" << QString();
    QTest::newRow("login in the query") << "/title.html?from=login" << QString() << "launcher" << QString();
    // Matching is case-sensitive: "Logout" and "LoginGame" match neither rule and leave for the
    // browser.
    QTest::newRow("Logout capitalised") << "/Logout.html" << QString() << "browser" << QString();
    QTest::newRow("LoginGame capitalised") << "/LoginGame.html" << QString() << "browser" << QString();
    QTest::newRow("outside page") << QString() << "http://www.ashkarun.test/news"
                                  << "browser" << QString();
    QTest::newRow("outside https page") << QString() << "https://www.ashkarun.test/news"
                                        << "browser" << QString();
    QTest::newRow("ftp") << QString() << "ftp://ftp.ashkarun.test/client.zip"
                         << "nowhere" << notOpening + "\"ftp\"";
    QTest::newRow("custom scheme") << QString() << "ashkarun-test:open"
                                   << "nowhere" << notOpening + "\"ashkarun-test\"";
    QTest::newRow("file") << QString() << "file:///etc/hostname"
                          << "nowhere" << notOpening + "\"file\"";
    // A login word does not make a non-http address loadable: such rows are refused by the window
    // with the scheme named.
    QTest::newRow("data link with login") << QString() << "data:text/html,<script>document.title='login'</script>"
                                          << "nowhere" << notLoading + "\"data\"";
    QTest::newRow("ftp link with logout") << QString() << "ftp://ftp.ashkarun.test/logout"
                                          << "nowhere" << notLoading + "\"ftp\"";
    // An http address with no host is refused even though its path names login.
    QTest::newRow("login link without a host") << QString() << "http:/login_done.html"
                                               << "nowhere"
                                               << "MainWindow: not loading an address without a host";
    QTest::newRow("custom scheme with loginGame") << QString() << "ashkarun-test:loginGame"
                                                  << "nowhere" << notLoading + "\"ashkarun-test\"";
    QTest::newRow("data link with loginGame") << QString() << "data:text/html,loginGame"
                                              << "nowhere" << notLoading + "\"data\"";
}

void TestMainWindow::routing()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    QFETCH(QString, goesTo);
    QFETCH(QString, warning);

    const QUrl target = url.isEmpty() ? m_site->url(path) : QUrl(url);
    MainWindow* window = m_window.get();
    WebView* webView = view(window);
    // A page without an address of its own: the view then names the one it was last given with
    // loadUrl, the login page, until a new load commits.
    webView->setHtml(QStringLiteral("<p>start</p>"));
    // Cleared so that requestsTo below sees only what this link caused.
    m_site->clearRequests();
    // Only launcher rows may start a load in the view.
    QSignalSpy loadStarted(webView, &QWebView::loadStarted);
    // Closes the game window whenever it is shown, so a game row returns from the modal loop.
    GameCloser closer(gameDialog());

    QStringList warnings;
    {
        WarningCollector collector;
        // Emitted directly, as the page would with all links delegated.
        emit webView->linkClicked(target);
        // The links stay plain loads: the view's initial address is still the login page.
        QCOMPARE(webView->url(), m_site->url(LoginPath));
        // Gives the window time to route the link before warnings and opened addresses are read.
        QTest::qWait(100);
        // Only the window's and openInSystemBrowser's messages count; other warnings are ignored.
        for (const QString& message : collector.warnings()) {
            if (message.startsWith(QLatin1String("MainWindow:"))
                || message.startsWith(QLatin1String("openInSystemBrowser:")))
                warnings.append(message);
        }
    }

    QCOMPARE(m_browser.opened, goesTo == QLatin1String("browser") ? QList<QUrl> {target} : QList<QUrl>());
    QCOMPARE(closer.shows, goesTo == QLatin1String("game") ? 1 : 0);
    if (warning.isEmpty()) {
        QCOMPARE(warnings, QStringList());
    } else {
        // Exactly one, compared by prefix only, because the message goes on past the part the row
        // gives.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.constFirst().startsWith(warning), qPrintable(warnings.constFirst()));
    }
    if (goesTo == QLatin1String("launcher")) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_site->requestsTo(target.path()).isEmpty(), 5000);
        // The site logs the path with its query and fragment, so "/title.html?from=login" must
        // arrive in full.
        QCOMPARE(m_site->requestsTo(target.path()).constFirst().path,
                 target.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    } else {
        QCOMPARE(loadStarted.count(), 0);
    }
    if (goesTo == QLatin1String("game")) {
        // The game page reached the site, and the game window is closed again by the closer.
        QTRY_VERIFY_WITH_TIMEOUT(!m_site->requestsTo(target.path()).isEmpty(), 5000);
        QVERIFY(!gameDialog()->isVisible());
    }
    // The launcher is hidden while a game runs and must come back after it.
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 5000);
}

void TestMainWindow::gameStartFromPageScript()
{
    MainWindow* window = m_window.get();
    WebView* webView = view(window);
    GameDialog* dialog = gameDialog();
    QVERIFY(dialog);
    m_site->clearRequests();

    // The login page counts with a timer and clicks the game link from its script twice: once
    // to start the game, and once more while the game is open.
    webView->setHtml(QStringLiteral("<html><body><a id='game' href='/game.html?loginGame=1'>Play</a><script>"
                                    "var ticks = 0, clicks = 0;"
                                    "setInterval(function() { ++ticks; }, 10);"
                                    "function play() { ++clicks; document.getElementById('game').click(); }"
                                    "setTimeout(play, 0);"
                                    "setTimeout(play, 300);"
                                    "</script></body></html>"),
                     m_site->url(QStringLiteral("/")));
    // Reads a global of the page script; toInt gives 0 for a variable that is not there.
    const auto pageNumber = [webView](const char* name) {
        return webView->page()->mainFrame()->evaluateJavaScript(QLatin1String(name)).toInt();
    };

    int shows = 0;
    bool launcherHiddenDuringGame = false;
    bool pageTimersRan = false;
    Qt::WindowStates stateAtStart;
    Qt::WindowStates stateAtEnd;
    // Starts at -1, so a run in which the player never closes the game fails the comparison.
    int lastWindowClosedByGame = -1;
    bool launcherShownAfterGame = false;
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    QElapsedTimer inGame;
    int ticksAtStart = 0;
    // Context of the timer connections: destroyed at the end of the test, it cuts them off before
    // the captured locals go.
    QObject guard;

    // Plays the player: watches the game while it runs, then closes it. Closing comes in any
    // case after a few seconds, so that a game whose page timers stand still ends too.
    QTimer player;
    player.setInterval(20);
    connect(&player, &QTimer::timeout, &guard, [&] {
        if (!dialog->isVisible())
            return;
        // First tick with the game visible: record the start and the launcher's visibility, then
        // wait.
        if (!inGame.isValid()) {
            ++shows;
            inGame.start();
            launcherHiddenDuringGame = !window->isVisible();
            ticksAtStart = pageNumber("ticks");
            stateAtStart = dialog->windowState();
            return;
        }
        // Both clicks done (the second at 300 ms) and at least ten 10 ms ticks since the start:
        // the page's timers went on running while the game window was up.
        pageTimersRan = pageNumber("clicks") == 2 && pageNumber("ticks") >= ticksAtStart + 10;
        if (!pageTimersRan && inGame.elapsed() < 3000)
            return;
        stateAtEnd = dialog->windowState();
        lastWindowClosed.clear();
        dialog->close();
        // Read right after close, so only a signal emitted by the game window's closing is
        // counted.
        lastWindowClosedByGame = lastWindowClosed.count();
        inGame.invalidate();
        // Long enough for a click that was held up during the game to come through.
        QTimer::singleShot(500, &guard, [&] {
            launcherShownAfterGame = window->isVisible();
            // 42 marks an exit by the player, told apart from a quit (0) and the watchdog (99).
            QCoreApplication::exit(42);
        });
    });
    player.start();

    // The application's own loop runs the game, where a quit request would end it.
    WarningCollector warnings;
    // Watchdog: ends the loop with 99 if the game never starts or never closes.
    QTimer::singleShot(15000, &guard, [] { QCoreApplication::exit(99); });
    const int result = QApplication::exec();
    player.stop();
    // Closes the game window in case the loop ended some other way.
    dialog->close();

    QCOMPARE(result, 42); // neither a quit (0) nor stuck (99)
    QVERIFY2(pageTimersRan, "the page's timers stood still while the game ran");
    QCOMPARE(shows, 1);
    QVERIFY(launcherHiddenDuringGame);
    QCOMPARE(stateAtEnd, stateAtStart); // the second click did not toggle the game window
    QCOMPARE(lastWindowClosedByGame, 0); // the game window's closing does not count as the last window's
    QVERIFY(launcherShownAfterGame);
    QVERIFY(window->isVisible());
    // Qt warns naming QDialog::exec when exec is run again on a dialog already in it; the second
    // click must not do that.
    QCOMPARE(warnings.warnings().filter(QStringLiteral("QDialog::exec")), QStringList());
    // The second click did not load the game page again.
    QCOMPARE(m_site->requestsTo(QStringLiteral("/game.html")).size(), 1);
    QVERIFY(m_browser.opened.isEmpty());
}

void TestMainWindow::linkButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");

    QTest::newRow("official site") << "m_btnUrl1"
                                   << "tevqurl";
    QTest::newRow("forum") << "m_btnUrl2"
                           << "bbsurl";
    QTest::newRow("events") << "m_btnUrl3"
                            << "acturl";
    QTest::newRow("recharge") << "m_btnUrl4"
                              << "payurl";
}

void TestMainWindow::linkButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, key);

    // The site's address as base gives the page an http origin, so its script runs like the real
    // login page's.
    view(m_window.get())->setHtml(GetUrlPage, m_site->url(QStringLiteral("/")));
    QTest::mouseClick(m_window->findChild<QPushButton*>(button), Qt::LeftButton);

    QCOMPARE(m_browser.opened, QList<QUrl> {QUrl(QStringLiteral("https://www.ashkarun.test/") + key)});
}

void TestMainWindow::linkButtonsOpenNothing_data()
{
    QTest::addColumn<QString>("script");

    // With no script getURL does not exist at all.
    QTest::newRow("no getURL") << QString();
    QTest::newRow("getURL throws") << "function getURL(key) { throw new Error(key); }";
    QTest::newRow("getURL returns nothing") << "function getURL(key) { }";
    QTest::newRow("ftp answer") << "function getURL(key) { return 'ftp://ftp.ashkarun.test/' + key; }";
    QTest::newRow("file answer") << "function getURL(key) { return 'file:///etc/hostname'; }";
    QTest::newRow("custom scheme answer") << "function getURL(key) { return 'ashkarun-test:' + key; }";
    QTest::newRow("javascript answer") << "function getURL(key) { return 'javascript:alert(1)'; }";
    // Only absolute http or https answers are opened; a relative path, another scheme, an
    // exception or no answer opens nothing.
    QTest::newRow("relative answer") << "function getURL(key) { return '/recharge'; }";
}

void TestMainWindow::linkButtonsOpenNothing()
{
    QFETCH(QString, script);

    view(m_window.get())
        ->setHtml(QStringLiteral("<html><body><script>%1</script></body></html>").arg(script),
                  m_site->url(QStringLiteral("/")));
    // All four buttons are clicked in one row, so none of them may open anything.
    for (const char* name : {"m_btnUrl1", "m_btnUrl2", "m_btnUrl3", "m_btnUrl4"})
        QTest::mouseClick(m_window->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);

    QCOMPARE(m_browser.opened, QList<QUrl>());
}

void TestMainWindow::drag_data()
{
    // Steps: "L+"/"L-" and "R+"/"R-" press and release a button, "dx,dy" moves the cursor.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QPoint>("moved");

    // Moves add up while the left button is held: 30,20 then 10,5 gives 40,25.
    QTest::newRow("left drag") << "centralwidget" << QStringList {"L+", "30,20", "10,5", "L-"} << QPoint(40, 25);
    QTest::newRow("moves after release do nothing")
        << "centralwidget" << QStringList {"L+", "30,20", "L-", "10,5"} << QPoint(30, 20);
    QTest::newRow("right drag") << "centralwidget" << QStringList {"R+", "30,20", "R-"} << QPoint(0, 0);
    // A right press during a left drag ends the drag, so the move after it is dropped and the
    // window stays at 30,20.
    QTest::newRow("right click ends a left drag")
        << "centralwidget" << QStringList {"L+", "30,20", "R+", "R-", "10,5", "L-"} << QPoint(30, 20);
    // Presses on a button or on the page are theirs, not the window's: nothing moves.
    QTest::newRow("drag on a button") << "m_btnUrl1" << QStringList {"L+", "30,20", "L-"} << QPoint(0, 0);
    QTest::newRow("drag on the login page") << "view" << QStringList {"L+", "30,20", "L-"} << QPoint(0, 0);
}

void TestMainWindow::drag()
{
    QFETCH(QString, target);
    QFETCH(QStringList, steps);
    QFETCH(QPoint, moved);

    MainWindow* window = m_window.get();
    QWidget* widget = target == QLatin1String("view") ? view(window) : window->findChild<QWidget*>(target);
    QVERIFY(widget);
    // The events go to the window, and Qt hands each to the widget under the cursor as it does
    // with the window system's: the background between the link buttons and the view, the middle
    // of the button, or the login page.
    QWindow* handle = window->windowHandle();
    QVERIFY(handle);
    // Moves are measured from where the window stands before the first step.
    const QPoint start = window->pos();
    QPoint local = widget == window->centralWidget() ? QPoint(40, 40) : widget->rect().center();
    if (widget == view(window)) {
        // The login page, on its background below the links: a press on a link would click it.
        QSignalSpy finished(widget, SIGNAL(loadFinished(bool)));
        view(window)->load(m_site->url(LoginPath));
        // Waits up to 5 s for the login page to load before a point on it is chosen.
        QVERIFY(finished.wait(5000));
        local = QPoint(450, 270);
        QVERIFY(view(window)->page()->mainFrame()->hitTestContent(local).linkUrl().isEmpty());
    }
    QPoint cursor = widget->mapToGlobal(local);
    QCOMPARE(window->childAt(window->mapFromGlobal(cursor)), widget);

    for (const QString& step : steps) {
        // Two-letter steps press or release a button; anything else is a "dx,dy" move.
        if (step.size() == 2) {
            const Qt::MouseButton button = step.at(0) == QLatin1Char('L') ? Qt::LeftButton : Qt::RightButton;
            if (step.at(1) == QLatin1Char('+'))
                QTest::mousePress(handle, button, Qt::NoModifier, handle->mapFromGlobal(cursor));
            else
                QTest::mouseRelease(handle, button, Qt::NoModifier, handle->mapFromGlobal(cursor));
        } else {
            const QStringList delta = step.split(QLatin1Char(','));
            // The cursor stays in screen coordinates and accumulates the moves, as a real mouse
            // would.
            cursor += QPoint(delta.at(0).toInt(), delta.at(1).toInt());
            QTest::mouseMove(handle, handle->mapFromGlobal(cursor));
        }
    }
    // For example the left drag expects the window 40,25 from its start.
    QCOMPARE(window->pos() - start, moved);
}

void TestMainWindow::webSettings_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("javascript");
    QTest::addColumn<bool>("plugins");
    QTest::addColumn<QUrl>("userStyleSheet");
    // Empty family, or zero size, means the value set before the window was built must stay:
    // Before Serif at 15, Before Mono at 12.
    QTest::addColumn<QString>("standardFamily"); // empty: as it was before
    QTest::addColumn<int>("standardSize");
    QTest::addColumn<QString>("fixedFamily");
    QTest::addColumn<int>("fixedSize");

    const QString keep;
    QTest::newRow("empty store") << QVariantMap() << true << true << QUrl() << keep << 0 << keep << 0;
    QTest::newRow("javascript off") << QVariantMap {{"enableJavascript", false}} << false << true << QUrl() << keep << 0
                                    << keep << 0;
    // The text "false" turns JavaScript off just as the boolean does.
    QTest::newRow("javascript off as text")
        << QVariantMap {{"enableJavascript", "false"}} << false << true << QUrl() << keep << 0 << keep << 0;
    QTest::newRow("plugins off") << QVariantMap {{"enablePlugins", false}} << true << false << QUrl() << keep << 0
                                 << keep << 0;
    QTest::newRow("fonts") << QVariantMap {{"standardFont", QFont(QStringLiteral("DejaVu Serif"), 20)},
                                           {"fixedFont", QFont(QStringLiteral("DejaVu Sans Mono"), 11)}}
                           << true << true << QUrl() << "DejaVu Serif" << 20 << "DejaVu Sans Mono" << 11;
    // A font stored in QFont's text form is parsed: family DejaVu Sans, size 18.
    QTest::newRow("font as text") << QVariantMap {{"standardFont", "DejaVu Sans,18,-1,5,50,0,0,0,0,0"}} << true << true
                                  << QUrl() << "DejaVu Sans" << 18 << keep << 0;
    // Sized in pixels a font has no point size; the engine's sizes are pixels, so they take it.
    QFont pixelFont(QStringLiteral("DejaVu Sans"));
    pixelFont.setPixelSize(20);
    QFont pixelFixedFont(QStringLiteral("DejaVu Sans Mono"));
    pixelFixedFont.setPixelSize(13);
    QTest::newRow("pixel-size fonts") << QVariantMap {{"standardFont", pixelFont}, {"fixedFont", pixelFixedFont}}
                                      << true << true << QUrl() << "DejaVu Sans" << 20 << "DejaVu Sans Mono" << 13;
    // A value that is no font still changes the fixed font: family and size become those of a
    // default QFont, not the earlier ones.
    QTest::newRow("font that does not convert")
        << QVariantMap {{"fixedFont", QVariant::fromValue(QPoint(1, 2))}} << true << true << QUrl() << keep << 0
        << QFont().family() << QFont().pointSize();
    const QUrl sheet(QStringLiteral("data:text/css;charset=utf-8;base64,Ym9keSB7IGNvbG9yOiByZWQ7IH0="));
    QTest::newRow("user style sheet") << QVariantMap {{"userStyleSheet", sheet}} << true << true << sheet << keep << 0
                                      << keep << 0;
    // A value that is no URL clears the user style sheet instead of keeping the earlier one.
    QTest::newRow("user style sheet that is no URL")
        << QVariantMap {{"userStyleSheet", QVariant::fromValue(QPoint(1, 2))}} << true << true << QUrl() << keep << 0
        << keep << 0;
}

void TestMainWindow::webSettings()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, javascript);
    QFETCH(bool, plugins);
    QFETCH(QUrl, userStyleSheet);
    QFETCH(QString, standardFamily);
    QFETCH(int, standardSize);
    QFETCH(QString, fixedFamily);
    QFETCH(int, fixedSize);

    // The window applies the stored values to the global web settings, which outlive the window
    // built below.
    QWebSettings* global = QWebSettings::globalSettings();
    // Start from the opposite state, so that every value is seen to be set.
    global->setAttribute(QWebSettings::JavascriptEnabled, !javascript);
    global->setAttribute(QWebSettings::PluginsEnabled, !plugins);
    // Off beforehand, so that true afterwards shows the window turns DNS prefetch on whatever is
    // stored.
    global->setAttribute(QWebSettings::DnsPrefetchEnabled, false);
    global->setUserStyleSheetUrl(QUrl(QStringLiteral("data:text/css,p{}")));
    global->setFontFamily(QWebSettings::StandardFont, QStringLiteral("Before Serif"));
    global->setFontSize(QWebSettings::DefaultFontSize, 15);
    global->setFontFamily(QWebSettings::FixedFont, QStringLiteral("Before Mono"));
    global->setFontSize(QWebSettings::DefaultFixedFontSize, 12);

    writeSettings(QStringLiteral("websettings"), stored);
    {
        // Built only for what its constructor applies; destroyed at once.
        MainWindow window;
    }
    // Emptied again, so later windows find no stored web settings.
    writeSettings(QStringLiteral("websettings"), {});

    QCOMPARE(global->testAttribute(QWebSettings::JavascriptEnabled), javascript);
    QCOMPARE(global->testAttribute(QWebSettings::PluginsEnabled), plugins);
    QCOMPARE(global->testAttribute(QWebSettings::DnsPrefetchEnabled), true);
    QCOMPARE(global->testAttribute(QWebSettings::PrivateBrowsingEnabled), false);
    QCOMPARE(global->userStyleSheetUrl(), userStyleSheet);
    QCOMPARE(global->fontFamily(QWebSettings::StandardFont),
             standardFamily.isEmpty() ? QStringLiteral("Before Serif") : standardFamily);
    QCOMPARE(global->fontSize(QWebSettings::DefaultFontSize), standardSize ? standardSize : 15);
    QCOMPARE(global->fontFamily(QWebSettings::FixedFont),
             fixedFamily.isEmpty() ? QStringLiteral("Before Mono") : fixedFamily);
    QCOMPARE(global->fontSize(QWebSettings::DefaultFixedFontSize), fixedSize ? fixedSize : 12);
}

// Runs the application's loop with the shared window as the only one visible; closing it quits
// that loop with 0, and the 60 s timer ends it with 99 if it does not.
void TestMainWindow::windowButtons()
{
    MainWindow* window = m_window.get();
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("m_btnMin")), Qt::LeftButton);
    QVERIFY(window->isMinimized());
    // Shown again before the close, since a minimised window still counts as open.
    window->showNormal();

    // With no other window visible, the close button ends the application's loop normally.
    QObject guard;
    // Clicked from inside the loop started below, so the quit it causes ends that loop.
    QTimer::singleShot(0, &guard, [window] {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("m_btnClose")), Qt::LeftButton);
    });
    QTimer::singleShot(60000, &guard, [] { QCoreApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window->isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
