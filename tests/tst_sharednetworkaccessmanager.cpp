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
#include <QNetworkCookie>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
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
    WebView view;
    QObject::connect(&view, &QWebView::loadFinished, qApp,
                     [](bool ok) { QTimer::singleShot(0, qApp, [ok] { QCoreApplication::exit(ok ? 0 : 3); }); });
    QTimer::singleShot(timeoutMs, qApp, [] { QCoreApplication::exit(2); });
    view.loadUrl(url);
    return QApplication::exec();
}

bool loadAndWait(WebView& view, const QUrl& url)
{
    QSignalSpy finished(&view, SIGNAL(loadFinished(bool)));
    view.loadUrl(url);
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

private:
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
    NetworkAccessManager* manager = sharedNetworkAccessManager();
    QVERIFY(manager);
    QCOMPARE(first.networkAccessManager(), manager);
    QCOMPARE(second.networkAccessManager(), manager);
    QCOMPARE(sharedNetworkAccessManager(), manager);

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
    QVERIFY(loadAndWait(launcher, m_site.url(QStringLiteral("/setcookies.html"))));
    QVERIFY(loadAndWait(game, m_site.url(QStringLiteral("/showcookies.html"))));

    const QList<OperatorSite::Request> shown = m_site.requestsTo(QStringLiteral("/showcookies.html"));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().cookie.contains("site_persistent=kept"), shown.first().cookie.constData());
    QVERIFY2(shown.first().cookie.contains("site_session=fleeting"), shown.first().cookie.constData());
    const QString pageText = game.page()->mainFrame()->findFirstElement(QStringLiteral("#cookies")).toPlainText();
    QVERIFY2(pageText.contains(QLatin1String("site_persistent=kept")), qPrintable(pageText));
}

void TestSharedNetworkAccessManager::cookiesSavedAtQuit_data()
{
    QTest::addColumn<QString>("keepPolicy");
    QTest::addColumn<QStringList>("expected");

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
    for (const char* folder : {"home", "config", "data", "cache", "runtime"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString application = QCoreApplication::applicationName();
    {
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
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QLatin1String(quitAfterLoadVariable), m_site.url(QStringLiteral("/setcookies.html")).toString());

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(2 * timeoutMs));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    const QString file = root.filePath(QStringLiteral("data/") + application + QStringLiteral("/cookies.ini"));
    QVERIFY2(QFile::exists(file), qPrintable(file));
    qRegisterMetaTypeStreamOperators<QList<QNetworkCookie>>("QList<QNetworkCookie>");
    QSettings cookieFile(file, QSettings::IniFormat);
    const QVariant stored = cookieFile.value(QStringLiteral("cookies"));
    QVERIFY(stored.canConvert<QList<QNetworkCookie>>());
    QStringList saved;
    for (const QNetworkCookie& cookie : stored.value<QList<QNetworkCookie>>())
        saved.append(QString::fromLatin1(cookie.name() + '=' + cookie.value()));
    QCOMPARE(saved, expected);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray quitAfter = qgetenv(quitAfterLoadVariable);
    if (!quitAfter.isEmpty())
        return quitAfterLoad(QUrl(QString::fromUtf8(quitAfter)));

    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSharedNetworkAccessManager test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharednetworkaccessmanager.moc"
