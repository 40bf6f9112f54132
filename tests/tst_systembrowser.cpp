// SPDX-License-Identifier: GPL-3.0-or-later
#include "systembrowser.h"

#include "browserrecorder.h"
#include "warningcollector.h"

#include <QUrl>
#include <QtTest>

// Feeds each table address to ::openInSystemBrowser and checks three things: the returned flag,
// the URLs that reached m_browser, and the warnings raised during the call.
class TestSystemBrowser : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void openInSystemBrowser_data();
    void openInSystemBrowser();

private:
    // Every scheme that the table uses.
    BrowserRecorder m_browser {{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("https-evil"),
                                QStringLiteral("httpx"), QStringLiteral("file"), QStringLiteral("javascript"),
                                QStringLiteral("data")}};
};

void TestSystemBrowser::init()
{
    // init runs before every row, so clearing the recorded URLs keeps one row's opened address
    // from counting in the next row's comparison.
    m_browser.opened.clear();
}

void TestSystemBrowser::openInSystemBrowser_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: nothing reaches the browser
    QTest::addColumn<QString>("warning"); // a fragment of the one warning; empty: no warning

    QTest::newRow("http") << "http://www.ashkarun.test/news"
                          << "http://www.ashkarun.test/news" << QString();
    QTest::newRow("https with port, user and query")
        << "https://player@pay.ashkarun.test:8443/recharge?k=1#top"
        << "https://player@pay.ashkarun.test:8443/recharge?k=1#top" << QString();
    QTest::newRow("upper-case scheme") << "HTTPS://www.ashkarun.test/"
                                       << "https://www.ashkarun.test/" << QString();
    QTest::newRow("empty address") << QString() << QString() << QString();
    // Schemes that only start with http or https must still be refused, with the warning naming
    // the whole scheme.
    QTest::newRow("scheme that begins with https")
        << "https-evil://www.ashkarun.test/" << QString() << "scheme \"https-evil\"";
    QTest::newRow("scheme that begins with http") << "httpx://www.ashkarun.test/" << QString() << "scheme \"httpx\"";
    // These three rows have an allowed scheme but an empty host, and each must be refused.
    QTest::newRow("no host, three slashes") << "http:///etc/passwd" << QString() << "without a host";
    QTest::newRow("no host, one slash") << "http:/etc/passwd" << QString() << "without a host";
    QTest::newRow("no host, no slash") << "https:etc/passwd" << QString() << "without a host";
    QTest::newRow("no scheme") << "www.ashkarun.test" << QString() << "scheme \"\"";
    QTest::newRow("file") << "file:///etc/passwd" << QString() << "scheme \"file\"";
    QTest::newRow("javascript") << "javascript:alert(1)" << QString() << "scheme \"javascript\"";
    QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << QString() << "scheme \"data\"";
    // The unclosed bracket makes the address invalid even in tolerant mode.
    QTest::newRow("invalid http address") << "http://[pay" << QString() << "invalid address";
}

void TestSystemBrowser::openInSystemBrowser()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    QFETCH(QString, warning);

    bool handedOn = false;
    QStringList warnings;
    {
        WarningCollector collector;
        // The warnings are copied out inside the block, while the collector still exists.
        handedOn = ::openInSystemBrowser(QUrl(address, QUrl::TolerantMode));
        warnings = collector.warnings();
    }

    // The call must return true exactly when the row expects a URL to open.
    QCOMPARE(handedOn, !opened.isEmpty());
    // A row expects at most one opened URL, so the list is either empty or holds that single URL.
    QCOMPARE(m_browser.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl> {QUrl(opened)});
    if (warning.isEmpty()) {
        QCOMPARE(warnings, QStringList());
    } else {
        // A refusal gives exactly one warning, with the fixed prefix and the row's fragment, such
        // as scheme "file". On failure, the warning text is printed.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.constFirst().startsWith(QLatin1String("openInSystemBrowser: not opening")),
                 qPrintable(warnings.constFirst()));
        QVERIFY2(warnings.constFirst().contains(warning), qPrintable(warnings.constFirst()));
    }
}

QTEST_MAIN(TestSystemBrowser)
#include "tst_systembrowser.moc"
