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

// Drops cookies, one at a time the oldest of the site that holds the most (of two that hold as
// many, the one with the older cookie); the spared sites only once no other site holds any. Each
// site lists its cookies from the oldest to the newest.
void dropFromFullestSites(const QHash<QString, QVector<int>>& sites, int excess, const QStringList& spared,
                          QVector<bool>& dropped)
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
    std::vector<Site> sparedSites;
    for (auto it = sites.cbegin(); it != sites.cend(); ++it) {
        const Site site {&it.value(), int(it.value().size())};
        if (site.held == 0)
            continue;
        if (spared.contains(it.key()))
            sparedSites.push_back(site);
        else
            fullest.push(site);
    }
    for (; excess > 0; --excess) {
        if (fullest.empty()) {
            if (sparedSites.empty())
                return;
            for (const Site& site : sparedSites)
                fullest.push(site);
            sparedSites.clear();
        }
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
    dropFromFullestSites(sites, kept - maxCookies, QStringList(), dropped);
    return removeDropped(cookies, dropped);
}

bool CookieLimits::trimArrived(QList<QNetworkCookie>& cookies, const QStringList& arrivingSites)
{
    QVector<bool> dropped(cookies.size(), false);
    int kept = cookies.size();
    for (const QString& site : arrivingSites) {
        int held = 0;
        for (int i = cookies.size() - 1; i >= 0; --i) {
            const QString domain = cookies.at(i).domain();
            if (!dropped.at(i) && mayBelongTo(withoutLeadingDot(domain), site) && siteOf(domain) == site
                && ++held > maxCookiesPerSite) {
                dropped[i] = true;
                --kept;
            }
        }
    }
    if (kept > maxCookies) {
        Sites sites = groupBySite(cookies, dropped);
        dropFromFullestSites(sites, kept - maxCookies, arrivingSites, dropped);
    }
    return removeDropped(cookies, dropped) > 0;
}
