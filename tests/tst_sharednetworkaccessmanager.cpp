// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharednetworkaccessmanager.h"

#include "cookiejar.h"
#include "cookiestream.h"
#include "networkaccessmanager.h"
#include "operatorsite.h"
#include "webpage.h"
#include "webview.h"

#include <QApplication>
#include <QDir>
#include <QMetaMethod>
#include <QNetworkCookie>
#include <QProcess>
#include <QSessionManager>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>

namespace {
// Generous: CI machines can be slow and busy.
const int timeoutMs = 30000;

// Set in the child process of the exit test: the page to load before quitting at once.
const char quitAfterLoadVariable[] = "ASHKARUN_QUIT_AFTER_LOAD";

// The child of the exit test: load a page that sets cookies, then quit as soon as it has loaded,
// long before the jar's deferred save would have run.
int quitAfterLoad(const QUrl& url)
{
    // The exit code tells the parent test what happened: 0 after a load that succeeded, 3 after
    // one that failed, and 2 when no load finished within timeoutMs.
    WebView view;
    // The exit goes through a zero-delay timer instead of being called in the handler, so the
    // loadFinished emission returns first and the loop ends on its next pass.
    QObject::connect(&view, &QWebView::loadFinished, qApp,
                     [](bool ok) { QTimer::singleShot(0, qApp, [ok] { QCoreApplication::exit(ok ? 0 : 3); }); });
    QTimer::singleShot(timeoutMs, qApp, [] { QCoreApplication::exit(2); });
    view.loadUrl(url);
    return QApplication::exec();
}

// No session manager runs here: deliver its request as the platform would. The launcher does not
// look at the manager, so a stand-in for it is enough.
bool requestCommitData()
{
    alignas(QSessionManager) unsigned char standIn[sizeof(QSessionManager)] = {};
    // A direct invocation runs every connected slot inside invoke(), so any save made in answer to
    // the request has finished when this returns; false means only that the invocation itself
    // failed.
    const QMetaMethod request = QMetaMethod::fromSignal(&QGuiApplication::commitDataRequest);
    return request.invoke(qApp, Qt::DirectConnection, QGenericArgument("QSessionManager&", standIn));
}

bool loadAndWait(WebView& view, const QUrl& url)
{
    // The spy exists before loadUrl(), so a loadFinished emitted during the call is still counted,
    // and the count check then skips the wait.
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));
    view.loadUrl(url);
    // The bool that loadFinished carries is not checked, so a failed load still counts as
    // finished; false means no signal came within timeoutMs.
    return finished.count() > 0 || finished.wait(timeoutMs);
}
} // namespace

class TestSharedNetworkAccessManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneManagerAndJar();
    void cookiesTravelBetweenViews();
    void cookiesSavedAtQuit_data();
    void cookiesSavedAtQuit();
    void cookiesSavedWhenTheSessionEnds_data();
    void cookiesSavedWhenTheSessionEnds();

private:
    // Every load in these tests targets this server's URLs, so initTestCase stops the run when it
    // is not running.
    OperatorSite m_site;
};

void TestSharedNetworkAccessManager::initTestCase()
{
    QVERIFY(m_site.isRunning());
}

void TestSharedNetworkAccessManager::oneManagerAndJar()
{
    WebPage first;
    WebPage second;
    // It is called more than once, and the pointer is the same each time, so the pages share one
    // manager rather than each getting their own.
    NetworkAccessManager* manager = sharedNetworkAccessManager();
    QVERIFY(manager);
    QCOMPARE(first.networkAccessManager(), manager);
    QCOMPARE(second.networkAccessManager(), manager);
    QCOMPARE(sharedNetworkAccessManager(), manager);

    // The manager has no parent, and it owns the one jar; a second CookieJar child would mean a
    // jar was made again.
    QCOMPARE(manager->parent(), nullptr);
    auto* jar = qobject_cast<CookieJar*>(manager->cookieJar());
    QVERIFY(jar);
    QCOMPARE(jar->parent(), manager);
    QCOMPARE(manager->findChildren<CookieJar*>().size(), 1);
}

// What the launcher's page sets, the game's page sends.
void TestSharedNetworkAccessManager::cookiesTravelBetweenViews()
{
    WebView launcher;
    WebView game;
    // The game view starts loading only after the launcher page has finished, so the cookies that
    // page set are already in the shared jar.
    QVERIFY(loadAndWait(launcher, m_site.url(QStringLiteral("/setcookies.html"))));
    QVERIFY(loadAndWait(game, m_site.url(QStringLiteral("/showcookies.html"))));

    // Exactly one request, so the header checks below can only be about this single fetch.
    const QList<OperatorSite::Request> shown = m_site.requestsTo(QStringLiteral("/showcookies.html"));
    QCOMPARE(shown.size(), 1);
    // The session cookie must be sent as well, since the jar is shared in memory and nothing has
    // ended the session.
    QVERIFY2(shown.first().cookie.contains("site_persistent=kept"), shown.first().cookie.constData());
    QVERIFY2(shown.first().cookie.contains("site_session=fleeting"), shown.first().cookie.constData());
    // A second check, made on the document that the game view rendered rather than on the header
    // the server logged.
    const QString pageText = game.page()->mainFrame()->findFirstElement(QStringLiteral("#cookies")).toPlainText();
    QVERIFY2(pageText.contains(QLatin1String("site_persistent=kept")), qPrintable(pageText));
}

void TestSharedNetworkAccessManager::cookiesSavedAtQuit_data()
{
    QTest::addColumn<QString>("keepPolicy");
    QTest::addColumn<QStringList>("expected");

    // Only the persistent cookie is expected on disk; under KeepUntilExit the file must still
    // exist but hold an empty list.
    QTest::newRow("KeepUntilExpire") << "KeepUntilExpire" << QStringList {QStringLiteral("site_persistent=kept")};
    QTest::newRow("KeepUntilExit") << "KeepUntilExit" << QStringList();
}

// A page sets its cookies and the program quits a moment later: the file holds them all the same.
void TestSharedNetworkAccessManager::cookiesSavedAtQuit()
{
    QFETCH(QString, keepPolicy);
    QFETCH(QStringList, expected);

    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    const QDir root(profile.path());
    // Each XDG folder is kept inside the temporary directory, so the child's settings and cookie
    // file never touch the real profile.
    for (const char* folder : {"home", "config", "data", "cache", "runtime"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    // Qt expects XDG_RUNTIME_DIR to be owner-only and warns when it is not.
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString application = QCoreApplication::applicationName();
    {
        // "Unknown Organization" is the folder QSettings uses when no organization name is set;
        // the closing brace writes the file before the child starts.
        QSettings settings(
            root.filePath(QStringLiteral("config/Unknown Organization/") + application + QStringLiteral(".conf")),
            QSettings::IniFormat);
        settings.setValue(QStringLiteral("cookies/keepCookiesUntil"), keepPolicy);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    // Lets the child create its WebView without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // With this set, the child's main() runs quitAfterLoad() instead of the tests.
    environment.insert(QLatin1String(quitAfterLoadVariable), m_site.url(QStringLiteral("/setcookies.html")).toString());

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // The wait is twice the child's own timeout, so the child's exit code 2 arrives before this
    // wait gives up.
    QVERIFY(child.waitForFinished(2 * timeoutMs));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const QString file = root.filePath(QStringLiteral("data/") + application + QStringLiteral("/cookies.ini"));
    QVERIFY2(QFile::exists(file), qPrintable(file));
    // Without this registration the value QSettings reads back cannot be converted to a cookie
    // list, and the check below fails.
    qRegisterMetaTypeStreamOperators<QList<QNetworkCookie>>("QList<QNetworkCookie>");
    QSettings cookieFile(file, QSettings::IniFormat);
    const QVariant stored = cookieFile.value(QStringLiteral("cookies"));
    QVERIFY(stored.canConvert<QList<QNetworkCookie>>());
    QStringList saved;
    for (const QNetworkCookie& cookie : stored.value<QList<QNetworkCookie>>())
        saved.append(QString::fromLatin1(cookie.name() + '=' + cookie.value()));
    QCOMPARE(saved, expected);
}

void TestSharedNetworkAccessManager::cookiesSavedWhenTheSessionEnds_data()
{
    QTest::addColumn<CookieJar::KeepPolicy>("keepPolicy");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("KeepUntilExpire") << CookieJar::KeepUntilExpire << QByteArray("committed_expire");
    QTest::newRow("KeepUntilExit") << CookieJar::KeepUntilExit << QByteArray("committed_exit");
}

// The desktop session is about to end: the pending save is written at once, long before the
// saver would have, and the cookies stay in use, as the logout may yet be cancelled.
void TestSharedNetworkAccessManager::cookiesSavedWhenTheSessionEnds()
{
    QFETCH(CookieJar::KeepPolicy, keepPolicy);
    QFETCH(QByteArray, name);

    auto* jar = qobject_cast<CookieJar*>(sharedNetworkAccessManager()->cookieJar());
    QVERIFY(jar);
    // The policy is set and earlier changes are flushed first, so the only unsaved change is the
    // cookie set below.
    jar->setKeepPolicy(keepPolicy);
    jar->savePendingChanges();

    WebView view;
    // Max-Age makes it persistent; it is percent-encoded into the query of setcookie.html.
    const QByteArray cookie = name + "=yes; Max-Age=3600; Path=/";
    QVERIFY(loadAndWait(
        view, m_site.url(QStringLiteral("/setcookie.html?c=") + QString::fromLatin1(cookie.toPercentEncoding()))));
    QVERIFY(requestCommitData());

    QFile file(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/cookies.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A plain byte search of the file for the cookie's name and value.
    QVERIFY(file.readAll().contains(name + "=yes"));
    bool kept = false;
    // The cookie must still be in the jar after the request, since the logout may yet be
    // cancelled.
    for (const QNetworkCookie& held : jar->cookiesForUrl(m_site.url(QStringLiteral("/"))))
        kept = kept || held.name() == name;
    QVERIFY(kept);

    // Leaves the shared jar with KeepUntilExpire and nothing pending for the next row.
    jar->setKeepPolicy(CookieJar::KeepUntilExpire);
    jar->savePendingChanges();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray quitAfter = qgetenv(quitAfterLoadVariable);
    // Checked before any test setup, so a child started by cookiesSavedAtQuit runs only
    // quitAfterLoad().
    if (!quitAfter.isEmpty())
        return quitAfterLoad(QUrl(QString::fromUtf8(quitAfter)));

    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSharedNetworkAccessManager test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharednetworkaccessmanager.moc"
