// SPDX-License-Identifier: GPL-3.0-or-later
// Timing program for the cookie jar: the cost of taking cookies in with long host lists, and
// loading and saving a cookie file of 5,000 cookies. Prints medians; run by tools/benchmark.
#include "cookiejar.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkCookie>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

class FilledJar : public CookieJar
{
public:
    using CookieJar::CookieJar;
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

// Median wall time of one run, in microseconds; prepare runs untimed before each run.
double medianMicros(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QStringList hosts(int count)
{
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("host%1.example.net").arg(i));
    return list;
}

double setCookieMicros(int hostsPerList)
{
    const QUrl url(QStringLiteral("http://www.example.com/"));
    QNetworkCookie cookie("sessionid", "0123456789abcdef0123456789abcdef");
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    const QList<QNetworkCookie> cookies {cookie};

    CookieJar jar;
    jar.setBlockedCookies(hosts(hostsPerList));
    jar.setAllowedCookies(hosts(hostsPerList));
    jar.setAllowForSessionCookies(hosts(hostsPerList));
    constexpr int calls = 2000;
    const double micros = medianMicros(21, nullptr, [&] {
        for (int i = 0; i < calls; ++i)
            jar.setCookiesFromUrl(cookies, url);
    });
    return micros / calls;
}

QList<QByteArray> rawForms(int count)
{
    QList<QByteArray> forms;
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(60);
    for (int i = 0; i < count; ++i) {
        QNetworkCookie cookie(QByteArray("sessionid") + QByteArray::number(i),
                              QByteArray::number(qint64(i) * 7919, 16).rightJustified(40, 'a'));
        cookie.setDomain(QStringLiteral(".site%1.example.com").arg(i % 50));
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(expiry);
        cookie.setHttpOnly(i % 2);
        forms.append(cookie.toRawForm(QNetworkCookie::Full));
    }
    return forms;
}

void setDataHome(const QString& path)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(path));
}

QString cookieFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/cookies.ini");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir workDir;
    if (!workDir.isValid())
        return 1;

    std::printf("Cookie jar benchmark (medians)\n");
    setDataHome(workDir.filePath(QStringLiteral("hosts")));
    const double fewHosts = setCookieMicros(10);
    const double manyHosts = setCookieMicros(100000);
    std::printf("setCookiesFromUrl, 10 hosts in each exception list:      %8.2f us per call\n", fewHosts);
    std::printf("setCookiesFromUrl, 100,000 hosts in each exception list: %8.2f us per call (%.2fx, goal <= 2x)\n",
                manyHosts, manyHosts / fewHosts);

    constexpr int cookieCount = 5000;
    const QList<QByteArray> forms = rawForms(cookieCount);
    qint64 rawBytes = 0;
    for (const QByteArray& form : forms)
        rawBytes += form.size();
    const double parseMicros = medianMicros(21, nullptr, [&] {
        int parsed = 0;
        for (const QByteArray& form : forms)
            parsed += QNetworkCookie::parseCookies(form).size();
        if (parsed != cookieCount)
            std::abort();
    });

    QList<QNetworkCookie> cookies;
    for (const QByteArray& form : forms)
        cookies += QNetworkCookie::parseCookies(form);
    setDataHome(workDir.filePath(QStringLiteral("source")));
    double saveMicros = 0;
    {
        FilledJar jar;
        jar.acceptPolicy();
        jar.setAllCookies(cookies);
        saveMicros = medianMicros(11, nullptr, [&] { QMetaObject::invokeMethod(&jar, "save", Qt::DirectConnection); });
    }
    const QString source = cookieFile();

    // Each load reads a copy on a new path, which the settings cache of this process has never seen.
    int copies = 0;
    std::unique_ptr<FilledJar> jar;
    const double loadMicros = medianMicros(
        11,
        [&] {
            jar.reset();
            setDataHome(workDir.filePath(QStringLiteral("copy%1").arg(++copies)));
            QDir().mkpath(QFileInfo(cookieFile()).path());
            QFile::copy(source, cookieFile());
            jar = std::make_unique<FilledJar>();
        },
        [&] { jar->acceptPolicy(); });
    if (jar->allCookies().size() != cookieCount) {
        std::fprintf(stderr, "The load gave %d cookies instead of %d\n", jar->allCookies().size(), cookieCount);
        return 1;
    }
    jar.reset();

    std::printf("parseCookies alone on %d raw forms (%lld bytes):      %8.2f ms\n", cookieCount, rawBytes,
                parseMicros / 1000);
    std::printf("load of cookies.ini with %d cookies (%lld bytes):  %8.2f ms (%.2fx the parse, goal <= 3x)\n",
                cookieCount, QFileInfo(source).size(), loadMicros / 1000, loadMicros / parseMicros);
    std::printf("save of cookies.ini with %d cookies:                  %8.2f ms\n", cookieCount, saveMicros / 1000);
    return 0;
}
