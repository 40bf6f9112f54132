// SPDX-License-Identifier: GPL-3.0-or-later
// Timing program for the cookie jar: the cost of taking cookies in with long host lists, of
// giving out and taking in cookies with the jar at its limits, and of loading and saving a cookie
// file at its limits. Prints medians; run by tools/benchmark.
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
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

class FilledJar : public CookieJar
{
public:
    using CookieJar::CookieJar;
    using CookieJar::setAllCookies;
    using QNetworkCookieJar::allCookies;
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

// The same for two kinds of run taken in turn, so that a change in the machine's load between them
// does not show as a difference between them.
std::pair<double, double> medianMicrosInTurn(int runs, const std::function<void()>& prepareFirst,
                                             const std::function<void()>& first,
                                             const std::function<void()>& prepareSecond,
                                             const std::function<void()>& second)
{
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
    for (int i = 0; i < runs; ++i) {
        firstTimes.push_back(medianMicros(1, prepareFirst, first));
        secondTimes.push_back(medianMicros(1, prepareSecond, second));
    }
    std::sort(firstTimes.begin(), firstTimes.end());
    std::sort(secondTimes.begin(), secondTimes.end());
    return {firstTimes[firstTimes.size() / 2], secondTimes[secondTimes.size() / 2]};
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

// As many cookies as the jar holds at most, each with a name and value of about the given size.
constexpr int maxCookies = 3000;

QList<QByteArray> rawForms(int count, int nameValueBytes)
{
    QList<QByteArray> forms;
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(60);
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QByteArray("sessionid") + QByteArray::number(i);
        QNetworkCookie cookie(
            name, QByteArray::number(qint64(i) * 7919, 16).rightJustified(nameValueBytes - name.size(), 'a'));
        cookie.setDomain(QStringLiteral(".site%1.net").arg(i % 50));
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

// A jar at its limits: 3,000 cookies, 180 of them for the login host's site, the others for 16 other
// sites, some 176 each.
void limitFigures()
{
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(60);
    QList<QNetworkCookie> cookies;
    for (int i = 0; i < maxCookies; ++i) {
        QNetworkCookie cookie(QByteArray("c") + QByteArray::number(i), QByteArray(40, 'v'));
        cookie.setDomain(i < 180 ? QStringLiteral(".example.com") : QStringLiteral(".site%1.net").arg(i % 16));
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(expiry);
        cookies.append(cookie);
    }
    const QUrl url(QStringLiteral("http://www.example.com/login"));
    constexpr int calls = 200;

    const auto forUrlMicros = [&](const QList<QNetworkCookie>& held) {
        FilledJar jar;
        jar.acceptPolicy();
        jar.setAllCookies(held);
        return medianMicros(11, nullptr,
                            [&] {
                                for (int i = 0; i < calls; ++i) {
                                    if (jar.cookiesForUrl(url).size() != 180)
                                        std::abort();
                                }
                            })
            / calls;
    };
    const double loginHostOnly = forUrlMicros(cookies.mid(0, 180));
    const double atLimits = forUrlMicros(cookies);

    // Each call sets one cookie from the address that the function gives for the call's number.
    const auto setMicros = [&](const std::function<QUrl(int)>& urlOf) {
        FilledJar jar;
        jar.acceptPolicy();
        jar.setAllCookies(cookies);
        int next = 0;
        const double micros =
            medianMicros(11, nullptr,
                         [&] {
                             for (int i = 0; i < calls; ++i) {
                                 ++next;
                                 QNetworkCookie cookie(QByteArray("n") + QByteArray::number(next), "1");
                                 cookie.setExpirationDate(expiry);
                                 jar.setCookiesFromUrl({cookie}, urlOf(next));
                             }
                         })
            / calls;
        if (jar.allCookies().size() != maxCookies)
            std::abort();
        return micros;
    };
    // The site's own oldest cookie goes.
    const double sameHost = setMicros([&](int) { return url; });
    // Likewise, and each host name is one the jar has not seen.
    const double newHosts = setMicros([](int n) { return QUrl(QStringLiteral("http://h%1.example.com/").arg(n)); });
    // The oldest cookie of the least recently used site at its share goes.
    const double newSites = setMicros([](int n) { return QUrl(QStringLiteral("http://www.new%1.net/").arg(n)); });

    std::printf("cookiesForUrl, 180 cookies held, all for the host:       %8.2f us per call\n", loginHostOnly);
    std::printf("cookiesForUrl, 3,000 cookies held, 180 for the host:     %8.2f us per call (%.2fx)\n", atLimits,
                atLimits / loginHostOnly);
    std::printf("setCookiesFromUrl, 3,000 cookies held, 180 for the site:\n");
    std::printf("  one more from the host:                                %8.2f us per call\n", sameHost);
    std::printf("  one more from a new host of the site:                  %8.2f us per call\n", newHosts);
    std::printf("  one from a new site:                                   %8.2f us per call\n", newSites);
}

// A plain jar of the toolkit's own, without limits, for comparison.
class PlainJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::setAllCookies;
};

QNetworkCookie siteCookie(const QByteArray& name, const QString& domain, const QDateTime& expiry)
{
    QNetworkCookie cookie(name, QByteArray(40, 'v'));
    cookie.setDomain(domain);
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(expiry);
    return cookie;
}

// Cookies of many sites: in one answer against one answer each, and one new site on a jar full
// of sites of one cookie each against the toolkit's own jar.
void manySitesFigures()
{
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(60);
    QList<QNetworkCookie> full;
    for (int i = 0; i < maxCookies; ++i)
        full.append(siteCookie(QByteArray("c") + QByteArray::number(i),
                               i < 180 ? QStringLiteral(".example.com") : QStringLiteral(".site%1.net").arg(i % 16),
                               expiry));
    // Under AcceptAlways one answer can set cookies for any site.
    constexpr int arriving = 1000;
    QList<QNetworkCookie> manySites;
    for (int i = 0; i < arriving; ++i)
        manySites.append(
            siteCookie(QByteArray("m") + QByteArray::number(i), QStringLiteral(".many%1.org").arg(i), expiry));
    const QUrl url(QStringLiteral("http://www.example.com/"));

    std::unique_ptr<FilledJar> jar;
    const auto fullJar = [&] {
        jar = std::make_unique<FilledJar>();
        jar->setAcceptPolicy(CookieJar::AcceptAlways);
        jar->setAllCookies(full);
    };
    const auto checkFull = [&] {
        if (jar->allCookies().size() != maxCookies)
            std::abort();
    };
    const std::pair<double, double> manySitesMicros = medianMicrosInTurn(
        5, fullJar,
        [&] {
            jar->setCookiesFromUrl(manySites, url);
            checkFull();
        },
        fullJar,
        [&] {
            for (const QNetworkCookie& cookie : manySites)
                jar->setCookiesFromUrl({cookie}, url);
            checkFull();
        });
    const double oneCall = manySitesMicros.first;
    const double callEach = manySitesMicros.second;
    jar->setAcceptPolicy(CookieJar::AcceptOnlyFromSitesNavigatedTo);
    jar.reset();

    QList<QNetworkCookie> oneEach;
    for (int i = 0; i < maxCookies; ++i)
        oneEach.append(siteCookie("id", QStringLiteral(".one%1.net").arg(i), expiry));
    constexpr int calls = 200;
    int next = 0;
    const auto newSites = [&](QNetworkCookieJar& target) {
        for (int i = 0; i < calls; ++i) {
            ++next;
            QNetworkCookie cookie("id", "1");
            cookie.setExpirationDate(expiry);
            target.setCookiesFromUrl({cookie}, QUrl(QStringLiteral("http://www.new%1.net/").arg(next)));
        }
    };
    PlainJar plain;
    const std::pair<double, double> newSiteMicros = medianMicrosInTurn(
        21,
        [&] {
            jar = std::make_unique<FilledJar>();
            jar->acceptPolicy();
            jar->setAllCookies(oneEach);
        },
        [&] { newSites(*jar); }, [&] { plain.setAllCookies(oneEach); }, [&] { newSites(plain); });
    checkFull();
    jar.reset();
    const double limited = newSiteMicros.first / calls;
    const double plainMicros = newSiteMicros.second / calls;

    // Many sites of one cookie, older than 12 sites of 170 that keep setting cookies: each of those
    // cookies passes over the small sites to find the site that gives.
    QList<QNetworkCookie> mixed;
    for (int i = 0; i < maxCookies - 12 * 170; ++i)
        mixed.append(siteCookie("id", QStringLiteral(".small%1.net").arg(i), expiry));
    for (int i = 0; i < 12 * 170; ++i)
        mixed.append(
            siteCookie(QByteArray("c") + QByteArray::number(i), QStringLiteral(".big%1.net").arg(i % 12), expiry));
    const double passOver =
        medianMicros(
            11,
            [&] {
                jar = std::make_unique<FilledJar>();
                jar->acceptPolicy();
                jar->setAllCookies(mixed);
            },
            [&] {
                for (int i = 0; i < calls; ++i) {
                    ++next;
                    QNetworkCookie cookie(QByteArray("n") + QByteArray::number(next), "1");
                    cookie.setExpirationDate(expiry);
                    jar->setCookiesFromUrl({cookie}, QUrl(QStringLiteral("http://www.big%1.net/").arg(i % 12)));
                }
            })
        / calls;
    checkFull();
    jar.reset();

    std::printf("setCookiesFromUrl, 1,000 cookies of as many sites, full jar:\n");
    std::printf("  in one call:                                           %8.2f ms\n", oneCall / 1000);
    std::printf("  in a call each:                                        %8.2f ms (one call %.2fx, goal <= 2x)\n",
                callEach / 1000, oneCall / callEach);
    std::printf("setCookiesFromUrl, one from a new site, 3,000 sites of one cookie held:\n");
    std::printf("  this jar:                                              %8.2f us per call\n", limited);
    std::printf("  the toolkit's own jar:                                 %8.2f us per call (this %.2fx, goal <= 3x)\n",
                plainMicros, limited / plainMicros);
    std::printf("setCookiesFromUrl, one from a site of 12 that hold 170, 960 older sites of one cookie held:\n");
    std::printf("  this jar:                                              %8.2f us per call\n", passOver);
}

// Parsing, saving and loading a cookie file of 3,000 cookies. The goal for the load holds for
// cookies of a common size; the largest ones cost the settings reader's text handling more.
void fileFigures(const QString& folder, int nameValueBytes, bool withGoal)
{
    const QList<QByteArray> forms = rawForms(maxCookies, nameValueBytes);
    qint64 rawBytes = 0;
    for (const QByteArray& form : forms)
        rawBytes += form.size();
    const double parseMicros = medianMicros(11, nullptr, [&] {
        int parsed = 0;
        for (const QByteArray& form : forms)
            parsed += QNetworkCookie::parseCookies(form).size();
        if (parsed != maxCookies)
            std::abort();
    });

    QList<QNetworkCookie> cookies;
    for (const QByteArray& form : forms)
        cookies += QNetworkCookie::parseCookies(form);
    setDataHome(folder + QStringLiteral("/source"));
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
            setDataHome(folder + QStringLiteral("/copy%1").arg(++copies));
            QDir().mkpath(QFileInfo(cookieFile()).path());
            QFile::copy(source, cookieFile());
            jar = std::make_unique<FilledJar>();
        },
        [&] { jar->acceptPolicy(); });
    if (jar->allCookies().size() != maxCookies) {
        std::fprintf(stderr, "The load gave %d cookies instead of %d\n", jar->allCookies().size(), maxCookies);
        std::exit(1);
    }
    jar.reset();

    std::printf("%d cookies of %d bytes of name and value:\n", maxCookies, nameValueBytes);
    // The byte counts vary in width: the labels are padded as a whole to keep the figures in line.
    const QByteArray parseLabel =
        QStringLiteral("  parseCookies alone on the raw forms (%1 bytes):").arg(rawBytes).toUtf8();
    const QByteArray loadLabel =
        QStringLiteral("  load of cookies.ini (%1 bytes):").arg(QFileInfo(source).size()).toUtf8();
    std::printf("%-58s%8.2f ms\n", parseLabel.constData(), parseMicros / 1000);
    std::printf("%-58s%8.2f ms (%.2fx the parse%s)\n", loadLabel.constData(), loadMicros / 1000,
                loadMicros / parseMicros, withGoal ? ", goal <= 3x" : "");
    std::printf("%-58s%8.2f ms\n", "  save of cookies.ini:", saveMicros / 1000);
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

    limitFigures();
    manySitesFigures();
    fileFigures(workDir.filePath(QStringLiteral("typical")), 50, true);
    fileFigures(workDir.filePath(QStringLiteral("largest")), 4096, false);
    return 0;
}
