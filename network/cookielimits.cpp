// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookielimits.h"

#include <QHostAddress>
#include <QUrl>

#include <libpsl.h>

#include <algorithm>
#include <memory>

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

// In place: a list that shares its data with no other is not copied.
int removeDropped(QList<QNetworkCookie>& cookies, const QVector<bool>& dropped)
{
    int kept = 0;
    for (int i = 0; i < cookies.size(); ++i) {
        if (dropped.at(i))
            continue;
        if (kept != i)
            cookies[kept] = std::move(cookies[i]);
        ++kept;
    }
    const int count = int(cookies.size()) - kept;
    cookies.erase(cookies.begin() + kept, cookies.end());
    return count;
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

bool CookieLimits::Rank::operator<(const Rank& other) const
{
    if (used != other.used)
        return used < other.used;
    return site < other.site;
}

void CookieLimits::setSite(const QString& site, int held, quint64 used)
{
    const auto it = m_held.find(site);
    if (it != m_held.end()) {
        if (held > 0 && used == it->used) {
            it->held = held;
            return;
        }
        m_ranks.erase(Rank {it->used, site});
        if (held <= 0) {
            m_held.erase(it);
            return;
        }
        *it = Site {held, used};
    } else {
        if (held <= 0)
            return;
        m_held.insert(site, Site {held, used});
    }
    m_ranks.insert(Rank {used, site});
}

void CookieLimits::recount(const QList<QNetworkCookie>& cookies)
{
    recount(cookies, QVector<bool>(cookies.size(), false));
}

void CookieLimits::recount(const QList<QNetworkCookie>& cookies, const QVector<bool>& dropped)
{
    QHash<QString, Site> before;
    before.swap(m_held);
    m_ranks.clear();
    m_total = 0;
    for (int i = 0; i < cookies.size(); ++i) {
        if (dropped.at(i))
            continue;
        Site& site = m_held[siteOf(cookies.at(i).domain())];
        ++site.held;
        site.used = quint64(i); // for now, where its newest cookie stands
        ++m_total;
    }
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        const auto known = before.constFind(it.key());
        it->used = known != before.constEnd() ? known->used : m_clock + it->used + 1;
        m_ranks.insert(Rank {it->used, it.key()});
    }
    m_clock += quint64(cookies.size()) + 1;
    m_stale = false;
}

void CookieLimits::countChange(const QString& site, int change, bool set)
{
    if (change == 0 && !set)
        return;
    const Site known = m_held.value(site);
    int held = known.held + change;
    if (held < 0) {
        // A change that the counts did not see: they hold no longer.
        m_stale = true;
        held = 0;
    }
    m_total += change;
    setSite(site, held, set ? ++m_clock : known.used);
}

void CookieLimits::sentTo(const QString& host)
{
    const QString site = siteOf(host);
    const auto it = m_held.constFind(site);
    if (it != m_held.constEnd())
        setSite(site, it->held, ++m_clock);
}

// Takes the cookies that go from the counts: past their allowance the capped sites' own, then
// past the jar's total one at a time, by fair share, then last use. Returns how many go by site.
QHash<QString, int> CookieLimits::chooseDrops(const QStringList& cappedSites, const QStringList& sparedSites)
{
    QHash<QString, int> drops;
    for (const QString& site : cappedSites) {
        const Site known = m_held.value(site);
        if (known.held > maxCookiesPerSite) {
            drops[site] += known.held - maxCookiesPerSite;
            m_total -= known.held - maxCookiesPerSite;
            setSite(site, maxCookiesPerSite, known.used);
        }
    }
    if (m_total <= maxCookies)
        return drops;

    // The spared sites step aside while another site holds cookies.
    QVector<Rank> aside;
    for (const QString& site : sparedSites) {
        const auto it = m_held.constFind(site);
        if (it != m_held.constEnd() && m_ranks.erase(Rank {it->used, site}) > 0)
            aside.append(Rank {it->used, site});
    }
    // Of the others, the least recently used that holds at least its fair share gives; while none
    // does, the least recently used. The share only grows as sites give up their last cookie, so a
    // site passed over stays below it for the rest of the trim.
    bool noneAtShare = false;
    auto next = m_ranks.begin();
    while (m_total > maxCookies && !m_held.isEmpty()) {
        const int fairShare = noneAtShare ? 0 : maxCookies / int(m_held.size());
        while (next != m_ranks.end() && m_held.value(next->site).held < fairShare)
            ++next;
        if (next == m_ranks.end()) {
            if (!noneAtShare && !m_ranks.empty()) {
                noneAtShare = true;
            } else if (!aside.isEmpty()) {
                noneAtShare = false;
                m_ranks.insert(aside.cbegin(), aside.cend());
                aside.clear();
            } else {
                break;
            }
            next = m_ranks.begin();
            continue;
        }
        const auto site = m_held.find(next->site);
        ++drops[site.key()];
        --m_total;
        if (--site->held == 0) {
            m_held.erase(site);
            next = m_ranks.erase(next);
        }
    }
    m_ranks.insert(aside.cbegin(), aside.cend());
    return drops;
}

// Marks the oldest cookies of each site, as many as given; returns how many it could not find.
int CookieLimits::dropOldest(const QList<QNetworkCookie>& cookies, QHash<QString, int> drops, QVector<bool>& dropped)
{
    int remaining = 0;
    for (const int count : qAsConst(drops))
        remaining += count;
    // Mostly one site gives up a cookie: a look at the name spares most lookups of the site.
    const QString only = drops.size() == 1 ? drops.cbegin().key() : QString();
    for (int i = 0; i < cookies.size() && remaining > 0; ++i) {
        if (dropped.at(i))
            continue;
        const QString domain = cookies.at(i).domain();
        if (!only.isNull() && !mayBelongTo(withoutLeadingDot(domain), only))
            continue;
        const auto it = drops.find(siteOf(domain));
        if (it != drops.end() && *it > 0) {
            dropped[i] = true;
            --*it;
            --remaining;
        }
    }
    return remaining;
}

int CookieLimits::trimLoaded(QList<QNetworkCookie>& cookies)
{
    QVector<bool> dropped(cookies.size(), false);
    for (int i = 0; i < cookies.size(); ++i)
        dropped[i] = !isSmallEnough(cookies.at(i));
    recount(cookies, dropped);
    dropOldest(cookies, chooseDrops(m_held.keys(), QStringList()), dropped);
    return removeDropped(cookies, dropped);
}

bool CookieLimits::trimArrived(QList<QNetworkCookie>& cookies, const QStringList& arrivingSites)
{
    if (m_stale || m_total != cookies.size())
        recount(cookies);
    bool over = m_total > maxCookies;
    for (const QString& site : arrivingSites)
        over = over || m_held.value(site).held > maxCookiesPerSite;
    if (!over)
        return false;

    QVector<bool> dropped(cookies.size(), false);
    if (dropOldest(cookies, chooseDrops(arrivingSites, arrivingSites), dropped) > 0) {
        // Counts that fail to match the list must not choose which cookies go: count what is left
        // and choose again.
        recount(cookies, dropped);
        dropOldest(cookies, chooseDrops(arrivingSites, arrivingSites), dropped);
    }
    return removeDropped(cookies, dropped) > 0;
}
