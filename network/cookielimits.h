// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QStringList>
#include <QVector>

#include <set>

class QUrl;

// How much the cookie jar holds, so that no page can fill the disk, or slow every request and
// start, with cookies. A cookie's name and value take at most 4,096 bytes, its path and its domain
// at most 1,024 each. A site (a registrable domain: the public suffix and one label more) keeps at
// most 180 cookies, the jar 3,000 in all. Beyond that the cookies go one at a time, each the oldest
// of the site least recently used (a cookie of it set or sent) among the sites that hold at least
// their fair share, the 3,000 divided among the sites that hold cookies; while none does, of the
// site least recently used. So a few cookies in use outlive a flood of one-cookie sites, and a few
// not in use a handful of sites at their cap.
//
// It keeps how many cookies each site holds in the jar's list: the jar tells it of every change,
// or hands it the whole list to count again.
class CookieLimits
{
public:
    static bool isSmallEnough(const QNetworkCookie& cookie);
    // For a cookie that the address sets: the path and domain it names, or else the address's.
    static bool isSmallEnough(const QNetworkCookie& cookie, const QUrl& url);

    // The site whose allowance a cookie of this domain uses; a host that is itself a public
    // suffix, and an IP address, count alone.
    QString siteOf(const QString& domain);

    // Brings cookies read from the file within the limits; the list runs from the oldest to the
    // newest. Returns how many were dropped.
    int trimLoaded(QList<QNetworkCookie>& cookies);

    // The jar's list is now this one: counts it again. Sites it held before keep their last use;
    // new ones are used in the order of their newest cookies, after every other.
    void recount(const QList<QNetworkCookie>& cookies);
    // The list changed by this many cookies of this site, and a cookie of it was set or not.
    void countChange(const QString& site, int change, bool set);
    // Cookies were sent to this host.
    void sentTo(const QString& host);

    // Trims the jar's list once cookies of these sites came in. The sites lose cookies to the jar's
    // total only while no other site holds any, so the newest site keeps what it just set.
    // Returns whether any cookie was dropped.
    bool trimArrived(QList<QNetworkCookie>& cookies, const QStringList& arrivingSites);

private:
    struct Site
    {
        int held = 0;
        quint64 used = 0;
    };
    // Sites by their last use, the least recent first.
    struct Rank
    {
        quint64 used;
        QString site;
        bool operator<(const Rank& other) const;
    };

    void recount(const QList<QNetworkCookie>& cookies, const QVector<bool>& dropped);
    void setSite(const QString& site, int held, quint64 used);
    QHash<QString, int> chooseDrops(const QStringList& cappedSites, const QStringList& sparedSites);
    int dropOldest(const QList<QNetworkCookie>& cookies, QHash<QString, int> drops, QVector<bool>& dropped);

    QHash<QString, QString> m_sites; // by domain
    QHash<QString, Site> m_held; // by site, of the sites that hold cookies
    std::set<Rank> m_ranks; // of the same sites
    int m_total = 0;
    // A change came that the counts could not follow: they are counted again before a trim.
    bool m_stale = false;
    quint64 m_clock = 0;
};
