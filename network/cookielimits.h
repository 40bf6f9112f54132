// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QStringList>
#include <QVector>

class QUrl;

// How much the cookie jar holds, so that no page can fill the disk, or slow every request and
// start, with cookies. A cookie's name and value take at most 4,096 bytes, its path and its domain
// at most 1,024 each. A site (a registrable domain: the public suffix and one label more) keeps at
// most 180 cookies, the jar 3,000 in all. Beyond that the cookies go from the site that holds the
// most, oldest first, so that a flood from many sites costs no other site its few cookies.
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

    // Before cookies come in: notes the jar's list, to know at the trim whether the sites' counts
    // still hold for it. Keeps no copy of it, so that adding to the list copies nothing.
    void startArrival(const QList<QNetworkCookie>& cookies);
    // A cookie other than the arriving ones went, so the counts no longer hold.
    void forgetCounts();

    // Trims the list once cookies of these sites came in. The sites lose cookies to the jar's
    // total only while no other site holds any, so the newest site keeps what it just set.
    // Returns whether any cookie was dropped.
    bool trimArrived(QList<QNetworkCookie>& cookies, const QStringList& arrivingSites);

private:
    using Sites = QHash<QString, QVector<int>>;

    Sites groupBySite(const QList<QNetworkCookie>& cookies, const QVector<bool>& dropped);
    int dropOldest(const QList<QNetworkCookie>& cookies, const QString& site, int count, QVector<bool>& dropped);
    void dropOldestOfFullestSite(const QList<QNetworkCookie>& cookies, const QStringList& spared,
                                 QVector<bool>& dropped);

    QHash<QString, QString> m_sites; // by domain
    // How many cookies each site holds, so that a full jar is trimmed without a look at every
    // cookie's site. They hold while the jar's list is the one trimmed last, which is kept between
    // arrivals to tell.
    QHash<QString, int> m_counts;
    QList<QNetworkCookie> m_counted;
    bool m_countsHold = false;
    int m_countBefore = 0;
};
