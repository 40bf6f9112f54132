// SPDX-License-Identifier: GPL-3.0-or-later
#include "networkaccessmanager.h"
#include "operatorsite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Upper bound in milliseconds for each wait on a reply, a proxy start and a proxy exit; a wait
// that runs out does not fail by itself, so later checks catch it.
const int timeoutMs = 30000;

// What the store holds after a restart: every value as the text the file keeps.
void writeProxySettings(const QVariantMap& values)
{
    QSettings settings;
    // The whole group is dropped first, so keys from an earlier data row cannot linger when the
    // new map leaves them out; an empty map therefore leaves no "proxy" group at all.
    settings.remove(QStringLiteral("proxy"));
    settings.beginGroup(QStringLiteral("proxy"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    // Writes the values to the settings store now, before the manager under test reads them
    // through its own QSettings.
    settings.sync();
}

// Blocks until the reply has emitted finished or timeoutMs has passed, and returns the same reply
// either way, so callers check error() and, where it matters, isFinished().
QNetworkReply* finished(QNetworkReply* reply)
{
    // The spy is attached before the isFinished check, and a reply that is already done is
    // returned at once without waiting.
    QSignalSpy spy(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        spy.wait(timeoutMs);
    return reply;
}

// Listening on port 0 lets the system choose an unused port; the server closes when it leaves
// scope, so the proxy process can take that port.
quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Returns true once a TCP connection to the port succeeds, and false if the process never starts,
// exits, or timeoutMs passes; each try waits up to one second, then pauses 50 ms while events run.
bool waitUntilListening(quint16 port, QProcess& process)
{
    if (!process.waitForStarted(timeoutMs))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(1000))
            return true;
        QTest::qWait(50);
    }
    return false;
}

QString findProxy(const QString& name)
{
    // Only these two folders are searched, not PATH; an empty result makes the proxy tests skip.
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")});
}

void stop(QProcess& process)
{
    // Asks the process to end, falls back to kill after timeoutMs, then waits again so the process
    // has exited before the QProcess is destroyed.
    process.terminate();
    if (!process.waitForFinished(timeoutMs))
        process.kill();
    process.waitForFinished(timeoutMs);
}
} // namespace

class tst_NetworkAccessManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void proxyFromSettings_data();
    void proxyFromSettings();

    void diskCache();
    void secondLoadComesFromCache();

    void pipeliningOnACopy_data();
    void pipeliningOnACopy();

    void throughHttpProxy();
    void throughSocks5Proxy_data();
    void throughSocks5Proxy();
};

void tst_NetworkAccessManager::initTestCase()
{
    // Lets QSignalSpy record the QNetworkReply* argument of QNetworkAccessManager::finished, as
    // pipeliningOnACopy does.
    qRegisterMetaType<QNetworkReply*>();
}

void tst_NetworkAccessManager::init()
{
    // Runs before every test function and every data row, so each starts with no proxy group in
    // the settings.
    writeProxySettings({});
}

void tst_NetworkAccessManager::proxyFromSettings_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    // Takes values by copy and returns it with every key of more added; a key present in both
    // takes more's value.
    const auto with = [](QVariantMap values, const QVariantMap& more) {
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            values.insert(it.key(), it.value());
        return values;
    };
    // Holds every proxy key except "enabled", so the rows can show that the other keys alone
    // change nothing.
    const QVariantMap everyKey {{"type", "1"},
                                {"hostName", "proxy.ashkarun.test"},
                                {"port", "3128"},
                                {"userName", "player"},
                                {"password", "secret"}};
    const QVariantMap enabled {{"enabled", "true"}};
    // The stored "type" is not QNetworkProxy's own enum: the rows expect "0" to give Socks5Proxy
    // and "1" to give HttpProxy.
    const int socks = QNetworkProxy::Socks5Proxy;
    const int http = QNetworkProxy::HttpProxy;
    const int none = QNetworkProxy::DefaultProxy;

    // With no group the manager keeps Qt's default proxy, which has no host and port 0.
    QTest::newRow("no group") << QVariantMap() << none << "" << 0 << ""
                              << "";
    // "enabled" alone is enough: the rows expect SOCKS5 on port 1080 when type and port are not
    // stored.
    QTest::newRow("enabled alone") << enabled << socks << "" << 1080 << ""
                                   << "";
    // Only "enabled" set to true switches the stored proxy on; false or a missing key leaves the
    // default proxy whatever else is stored.
    QTest::newRow("enabled false, every key set") << with(everyKey, {{"enabled", "false"}}) << none << "" << 0 << ""
                                                  << "";
    QTest::newRow("enabled missing, every key set") << everyKey << none << "" << 0 << ""
                                                    << "";
    QTest::newRow("every key, type 1") << with(everyKey, enabled) << http << "proxy.ashkarun.test" << 3128 << "player"
                                       << "secret";
    QTest::newRow("every key, type 0") << with(with(everyKey, enabled), {{"type", "0"}}) << socks
                                       << "proxy.ashkarun.test" << 3128 << "player"
                                       << "secret";
    // Any number other than 0 gives HTTP, as 3 and -1 show, while text that is not a number gives
    // SOCKS5, as 0 would.
    QTest::newRow("type 3") << with(enabled, {{"type", "3"}}) << http << "" << 1080 << ""
                            << "";
    QTest::newRow("type -1") << with(enabled, {{"type", "-1"}}) << http << "" << 1080 << ""
                             << "";
    QTest::newRow("type not a number") << with(enabled, {{"type", "http"}}) << socks << "" << 1080 << ""
                                       << "";
    // The port is kept in 16 bits: 70000 − 65536 = 4464.
    QTest::newRow("port above 65535") << with(enabled, {{"port", "70000"}}) << socks << "" << 4464 << ""
                                      << "";
    // A port that is not a number becomes 0 rather than the 1080 used when no port is stored.
    QTest::newRow("port not a number") << with(enabled, {{"port", "eighty"}}) << socks << "" << 0 << ""
                                       << "";
    // Spaces at both ends, quotes, commas and semicolons must come back exactly as stored.
    QTest::newRow("password kept as stored")
        << with(enabled, {{"password", " p@ss; w=rd,\"x\" "}}) << socks << "" << 1080 << ""
        << " p@ss; w=rd,\"x\" ";
}

void tst_NetworkAccessManager::proxyFromSettings()
{
    QFETCH(QVariantMap, stored);
    QFETCH(int, type);
    QFETCH(QString, hostName);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    writeProxySettings(stored);

    NetworkAccessManager manager;
    const QNetworkProxy proxy = manager.proxy();
    QCOMPARE(int(proxy.type()), type);
    QCOMPARE(proxy.hostName(), hostName);
    QCOMPARE(int(proxy.port()), port);
    QCOMPARE(proxy.user(), user);
    QCOMPARE(proxy.password(), password);
    // Only ever read.
    QCOMPARE(QSettings().childGroups().contains(QStringLiteral("proxy")), !stored.isEmpty());
}

void tst_NetworkAccessManager::diskCache()
{
    NetworkAccessManager manager;
    // qobject_cast yields null unless the manager's cache is a QNetworkDiskCache.
    auto* cache = qobject_cast<QNetworkDiskCache*>(manager.cache());
    QVERIFY(cache);
    QCOMPARE(cache->parent(), &manager);
    // 52428800 bytes is 50 × 1024 × 1024, that is 50 MiB.
    QCOMPARE(cache->maximumCacheSize(), qint64(52428800));

    const QString cacheLocation = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QVERIFY(!cacheLocation.isEmpty());
    QCOMPARE(QDir(cache->cacheDirectory()).absolutePath(), QDir(cacheLocation).absolutePath());
    // Cache data must not share the folder that holds the program's own data.
    QVERIFY(QDir(cacheLocation) != QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    // run-isolated.sh gives the test a cache folder of its own.
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    // The trailing slash stops a sibling folder whose name merely begins the same way from
    // passing.
    if (!cacheHome.isEmpty())
        QVERIFY2(cache->cacheDirectory().startsWith(QDir(cacheHome).absolutePath() + QLatin1Char('/')),
                 qPrintable(cache->cacheDirectory()));
}

void tst_NetworkAccessManager::secondLoadComesFromCache()
{
    OperatorSite site;
    QVERIFY(site.isRunning());
    NetworkAccessManager manager;
    const QNetworkRequest request(site.url(QStringLiteral("/cacheable.html")));

    // The QScopedPointer owns each reply and deletes it when the test returns.
    QScopedPointer<QNetworkReply> first(finished(manager.get(request)));
    QCOMPARE(first->error(), QNetworkReply::NoError);
    // The first load has nothing to reuse, so it must come from the network.
    QCOMPARE(first->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), false);
    const QByteArray body = first->readAll();
    QVERIFY(body.contains("Cacheable page"));

    QScopedPointer<QNetworkReply> second(finished(manager.get(request)));
    QCOMPARE(second->error(), QNetworkReply::NoError);
    QCOMPARE(second->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), true);
    QCOMPARE(second->readAll(), body);
    // The site recorded one request for the page, so the second reply was served without asking
    // the server again.
    QCOMPARE(site.requestsTo(QStringLiteral("/cacheable.html")).size(), 1);
    QVERIFY(manager.cache()->cacheSize() > 0);
}

void tst_NetworkAccessManager::pipeliningOnACopy_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::newRow("GET") << QByteArray("GET");
    QTest::newRow("HEAD") << QByteArray("HEAD");
    QTest::newRow("POST") << QByteArray("POST");
}

void tst_NetworkAccessManager::pipeliningOnACopy()
{
    QFETCH(QByteArray, verb);
    OperatorSite site;
    QVERIFY(site.isRunning());
    NetworkAccessManager manager;
    QSignalSpy finishedSpy(&manager, &QNetworkAccessManager::finished);

    QNetworkRequest request(site.url(QStringLiteral("/title.html")));
    // The attribute is turned off on the caller's request; the checks below show that the manager
    // turns it on in the request it sends without changing this object.
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, false);
    // A content type is set so the POST row's body has a declared type.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    QNetworkReply* reply = nullptr;
    if (verb == "GET")
        reply = manager.get(request);
    else if (verb == "HEAD")
        reply = manager.head(request);
    else
        reply = manager.post(request, QByteArray("body"));
    QScopedPointer<QNetworkReply> owned(finished(reply));

    QCOMPARE(owned->error(), QNetworkReply::NoError);
    // request() on the reply returns the request as it was sent, which carries true.
    QCOMPARE(owned->request().attribute(QNetworkRequest::HttpPipeliningAllowedAttribute), QVariant(true));
    QCOMPARE(request.attribute(QNetworkRequest::HttpPipeliningAllowedAttribute), QVariant(false));
    // If the site saw nothing, value(0) yields a default Request with an empty method, so the
    // compare fails instead of reading past the list.
    QCOMPARE(site.requestsTo(QStringLiteral("/title.html")).value(0).method, verb);

    // requestFinished ran and left the reply to its owner.
    QTRY_COMPARE(finishedSpy.count(), 1);
    QPointer<QNetworkReply> guard(reply);
    // Runs any pending deleteLater at once; if the manager's handler had scheduled the reply for
    // deletion, guard would now be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard);
    // It leaves no trace of its own: its connection is what shows that it runs for every reply.
    QVERIFY(QObject::disconnect(&manager, SIGNAL(finished(QNetworkReply*)), &manager,
                                SLOT(requestFinished(QNetworkReply*))));
}

void tst_NetworkAccessManager::throughHttpProxy()
{
    const QString tinyproxy = findProxy(QStringLiteral("tinyproxy"));
    if (tinyproxy.isEmpty())
        QSKIP("tinyproxy is not installed");
    OperatorSite site;
    QVERIFY(site.isRunning());

    // The proxy's outgoing connections come from 127.0.0.2: only it can make the site see that address.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The port on which tinyproxy will listen.
    const quint16 port = freePort();
    const QString config = dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nBind 127.0.0.2\nTimeout 60\nMaxClients 20\n"
                              "Allow 127.0.0.1\nLogLevel Info\nLogFile \"%2\"\n")
                   .arg(port)
                   .arg(dir.filePath(QStringLiteral("tinyproxy.log")))
                   .toUtf8());
    file.close();
    QProcess proxy;
    // Proxy errors appear in the test's own output, while its standard output is discarded.
    proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proxy.setStandardOutputFile(QProcess::nullDevice());
    // -d keeps tinyproxy in the foreground, so QProcess tracks the real process and stop can end
    // it; -c names the config written above.
    proxy.start(tinyproxy, {QStringLiteral("-d"), QStringLiteral("-c"), config});
    QVERIFY(waitUntilListening(port, proxy));

    // Type "1" selects an HTTP proxy, as proxyFromSettings expects.
    writeProxySettings(
        {{"enabled", "true"}, {"type", "1"}, {"hostName", "127.0.0.1"}, {"port", QString::number(port)}});
    NetworkAccessManager manager;
    QScopedPointer<QNetworkReply> reply(
        finished(manager.get(QNetworkRequest(site.url(QStringLiteral("/title.html?via=http"))))));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(reply->readAll().contains("Ashkarun known title"));

    const QList<OperatorSite::Request> seen = site.requestsTo(QStringLiteral("/title.html"));
    QCOMPARE(seen.size(), 1);
    // The site sees the proxy's bound address, which proves the request went through the proxy
    // rather than straight to the site.
    QCOMPARE(seen.first().peer, QStringLiteral("127.0.0.2"));
    stop(proxy);
}

void tst_NetworkAccessManager::throughSocks5Proxy_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("passes");
    // Only this row matches the credentials that microsocks is started with below.
    QTest::newRow("right password") << "player"
                                    << "s3cret word" << true;
    QTest::newRow("wrong password") << "player"
                                    << "guess" << false;
    QTest::newRow("no credentials") << ""
                                    << "" << false;
}

void tst_NetworkAccessManager::throughSocks5Proxy()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(bool, passes);
    const QString microsocks = findProxy(QStringLiteral("microsocks"));
    if (microsocks.isEmpty())
        QSKIP("microsocks is not installed");
    OperatorSite site;
    QVERIFY(site.isRunning());

    const quint16 port = freePort();
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proxy.setStandardOutputFile(QProcess::nullDevice());
    proxy.start(microsocks,
                {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                 QStringLiteral("-u"), QStringLiteral("player"), QStringLiteral("-P"), QStringLiteral("s3cret word"),
                 QStringLiteral("-b"), QStringLiteral("127.0.0.3")});
    QVERIFY(waitUntilListening(port, proxy));

    // "type" 0 is SOCKS5.
    writeProxySettings({{"enabled", "true"},
                        {"type", "0"},
                        {"hostName", "127.0.0.1"},
                        {"port", QString::number(port)},
                        {"userName", userName},
                        {"password", password}});
    NetworkAccessManager manager;
    QScopedPointer<QNetworkReply> reply(
        finished(manager.get(QNetworkRequest(site.url(QStringLiteral("/title.html?via=socks5"))))));
    // A reply still running after timeoutMs fails here, instead of being read as a refused login.
    QVERIFY(reply->isFinished());

    const QList<OperatorSite::Request> seen = site.requestsTo(QStringLiteral("/title.html"));
    if (passes) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(reply->readAll().contains("Ashkarun known title"));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().peer, QStringLiteral("127.0.0.3"));
    } else {
        // Both the wrong password and empty credentials must end with this error, not a plain
        // connection failure.
        QCOMPARE(reply->error(), QNetworkReply::ProxyAuthenticationRequiredError);
        // A refused request must never reach the site.
        QVERIFY(seen.isEmpty());
    }
    stop(proxy);
}

QTEST_GUILESS_MAIN(tst_NetworkAccessManager)
#include "tst_networkaccessmanager.moc"
