// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookielimits.h"

#include <QHostAddress>
#include <QUrl>

#include <libpsl.h>

#include <algorithm>
#include <memory>
#include <queue>
#include <vector>

namespace {

constexpr int maxNameValueBytes = 4096;
constexpr int maxAttributeBytes = 1024;
constexpr int maxCookiesPerSite = 180;
constexpr int maxCookies = 3000;
// Pages can name any number of domains: the cache of their sites starts anew past this.
constexpr int maxCachedSites = 4 * maxCookies;

const psl_ctx_t* publicSuffixList()
{
    // The list that Debian's publicsuffix package keeps current, or the library's own copy from
    // its build when that file is missing.
    static const std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t*)> list(psl_latest(nullptr), psl_free);
    return list.get();
}

bool withinBytes(const QString& text, int bytes)
{
    // UTF-8 takes at least one byte for each UTF-16 unit, and at most three.
    return text.size() * 3 <= bytes || (text.size() <= bytes && text.toUtf8().size() <= bytes);
}

// ".example.com" and "example.com" are one domain.
QStringView withoutLeadingDot(const QString& domain)
{
    return QStringView(domain).mid(domain.startsWith(QLatin1Char('.')) ? 1 : 0);
}

// A quick test before the exact one: only the site itself and the hosts under it can belong to it.
bool mayBelongTo(QStringView host, const QString& site)
{
    if (host.size() == site.size())
        return host.compare(site, Qt::CaseInsensitive) == 0;
    return host.size() > site.size() && host.endsWith(site, Qt::CaseInsensitive)
        && host.at(host.size() - site.size() - 1) == QLatin1Char('.');
}

int removeDropped(QList<QNetworkCookie>& cookies, const QVector<bool>& dropped)
{
    const int count = int(std::count(dropped.cbegin(), dropped.cend(), true));
    if (count == 0)
        return 0;
    QList<QNetworkCookie> kept;
    kept.reserve(cookies.size() - count);
    for (int i = 0; i < cookies.size(); ++i) {
        if (!dropped.at(i))
            kept.append(cookies.at(i));
    }
    cookies.swap(kept);
    return count;
}

// Drops cookies, one at a time the oldest of the site that holds the most (of sites that hold as
// many, the one with the oldest cookie). Each site lists its cookies from the oldest to the newest.
void dropFromFullestSites(const QHash<QString, QVector<int>>& sites, int excess, QVector<bool>& dropped)
{
    struct Site
    {
        const QVector<int>* cookies;
        int held;
        int oldest() const
        {
            return cookies->at(cookies->size() - held);
        }
    };
    const auto holdsFewer = [](const Site& a, const Site& b) {
        return a.held < b.held || (a.held == b.held && a.oldest() > b.oldest());
    };
    std::priority_queue<Site, std::vector<Site>, decltype(holdsFewer)> fullest(holdsFewer);
    for (const QVector<int>& site : sites) {
        if (!site.isEmpty())
            fullest.push(Site {&site, int(site.size())});
    }
    for (; excess > 0 && !fullest.empty(); --excess) {
        Site site = fullest.top();
        fullest.pop();
        dropped[site.oldest()] = true;
        if (--site.held > 0)
            fullest.push(site);
    }
}

} // namespace

bool CookieLimits::isSmallEnough(const QNetworkCookie& cookie)
{
    return cookie.name().size() + cookie.value().size() <= maxNameValueBytes
        && withinBytes(cookie.path(), maxAttributeBytes) && withinBytes(cookie.domain(), maxAttributeBytes);
}

bool CookieLimits::isSmallEnough(const QNetworkCookie& cookie, const QUrl& url)
{
    if (!cookie.path().isEmpty() && !cookie.domain().isEmpty())
        return isSmallEnough(cookie);
    QNetworkCookie normalized = cookie;
    normalized.normalize(url);
    QNetworkCookie stored = cookie;
    if (cookie.path().isEmpty())
        stored.setPath(normalized.path());
    if (cookie.domain().isEmpty())
        stored.setDomain(normalized.domain());
    return isSmallEnough(stored);
}

QString CookieLimits::siteOf(const QString& domain)
{
    const auto cached = m_sites.constFind(domain);
    if (cached != m_sites.constEnd())
        return cached.value();

    QString site = withoutLeadingDot(domain).toString().toLower();
    if (QHostAddress(site).isNull()) {
        const QByteArray host = site.toUtf8();
        // None for a public suffix itself, which then counts alone.
        if (const char* registrable = psl_registrable_domain(publicSuffixList(), host.constData()))
            site = QString::fromUtf8(registrable);
    }
    if (m_sites.size() >= maxCachedSites)
        m_sites.clear();
    m_sites.insert(domain, site);
    return site;
}

CookieLimits::Sites CookieLimits::groupBySite(const QList<QNetworkCookie>& cookies, const QVector<bool>& dropped)
{
    Sites sites;
    for (int i = 0; i < cookies.size(); ++i) {
        if (!dropped.at(i))
            sites[siteOf(cookies.at(i).domain())].append(i);
    }
    return sites;
}

int CookieLimits::trimLoaded(QList<QNetworkCookie>& cookies)
{
    QVector<bool> dropped(cookies.size(), false);
    for (int i = 0; i < cookies.size(); ++i)
        dropped[i] = !isSmallEnough(cookies.at(i));

    Sites sites = groupBySite(cookies, dropped);
    int kept = 0;
    for (QVector<int>& site : sites) {
        const int over = site.size() - maxCookiesPerSite;
        if (over > 0) {
            for (int i = 0; i < over; ++i)
                dropped[site.at(i)] = true;
            site.remove(0, over);
        }
        kept += site.size();
    }
    dropFromFullestSites(sites, kept - maxCookies, dropped);
    return removeDropped(cookies, dropped);
}

void CookieLimits::startArrival(const QList<QNetworkCookie>& cookies)
{
    // Empty lists share one another's data whatever they were.
    m_countsHold = !m_counted.isEmpty() && m_counted.isSharedWith(cookies);
    m_countBefore = cookies.size();
    m_counted.clear();
}

void CookieLimits::forgetCounts()
{
    m_countsHold = false;
}

bool CookieLimits::trimArrived(QList<QNetworkCookie>& cookies, const QStringList& arrivingSites)
{
    if (!m_countsHold)
        m_counts.clear();
    QVector<bool> dropped(cookies.size(), false);
    int kept = cookies.size();
    if (m_countsHold && arrivingSites.size() == 1) {
        // Only this site's cookies came and went.
        const QString& site = arrivingSites.constFirst();
        const int held = m_counts.value(site) + cookies.size() - m_countBefore;
        kept -= dropOldest(cookies, site, held - maxCookiesPerSite, dropped);
        m_counts.insert(site, qMin(held, maxCookiesPerSite));
    } else {
        for (const QString& site : arrivingSites) {
            int held = 0;
            for (int i = cookies.size() - 1; i >= 0; --i) {
                const QString domain = cookies.at(i).domain();
                if (mayBelongTo(withoutLeadingDot(domain), site) && siteOf(domain) == site
                    && ++held > maxCookiesPerSite) {
                    dropped[i] = true;
                    --kept;
                }
            }
            m_counts.insert(site, qMin(held, maxCookiesPerSite));
        }
    }

    if (kept > maxCookies && !m_countsHold) {
        m_counts.clear();
        for (int i = 0; i < cookies.size(); ++i) {
            if (!dropped.at(i))
                ++m_counts[siteOf(cookies.at(i).domain())];
        }
        m_countsHold = true;
    }
    for (; kept > maxCookies; --kept)
        dropOldestOfFullestSite(cookies, arrivingSites, dropped);

    const bool anyDropped = removeDropped(cookies, dropped) > 0;
    if (m_countsHold)
        m_counted = cookies;
    else
        m_counts.clear();
    return anyDropped;
}

// Drops the given number of the site's oldest cookies; returns how many it dropped.
int CookieLimits::dropOldest(const QList<QNetworkCookie>& cookies, const QString& site, int count,
                             QVector<bool>& dropped)
{
    int done = 0;
    for (int i = 0; i < cookies.size() && done < count; ++i) {
        const QString domain = cookies.at(i).domain();
        if (!dropped.at(i) && mayBelongTo(withoutLeadingDot(domain), site) && siteOf(domain) == site) {
            dropped[i] = true;
            ++done;
        }
    }
    return done;
}

// One at a time, so that sites that hold as many lose their oldest cookies in turn.
void CookieLimits::dropOldestOfFullestSite(const QList<QNetworkCookie>& cookies, const QStringList& spared,
                                           QVector<bool>& dropped)
{
    QStringList fullest;
    int most = 0;
    for (const bool sparing : {true, false}) {
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
            if (sparing && spared.contains(it.key()))
                continue;
            if (it.value() > most)
                fullest = QStringList {it.key()};
            else if (it.value() == most)
                fullest.append(it.key());
            most = qMax(most, it.value());
        }
        if (most > 0)
            break;
    }
    int oldest = -1;
    for (int i = 0; i < cookies.size() && oldest < 0; ++i) {
        if (dropped.at(i))
            continue;
        const QString domain = cookies.at(i).domain();
        const QStringView host = withoutLeadingDot(domain);
        for (const QString& site : qAsConst(fullest)) {
            if (mayBelongTo(host, site) && siteOf(domain) == site) {
                oldest = i;
                if (--m_counts[site] == 0)
                    m_counts.remove(site);
                break;
            }
        }
    }
    // Counts that fail to match the list must not let it grow past the limit.
    if (oldest < 0)
        oldest = int(std::find(dropped.cbegin(), dropped.cend(), false) - dropped.cbegin());
    if (oldest < dropped.size())
        dropped[oldest] = true;
}
