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

    // The same once cookies of these sites came in. They lose cookies to the jar's total only
    // while no other site holds any, so the newest site keeps what it just set.
    bool trimArrived(QList<QNetworkCookie>& cookies, const QStringList& arrivingSites);

private:
    using Sites = QHash<QString, QVector<int>>;

    Sites groupBySite(const QList<QNetworkCookie>& cookies, const QVector<bool>& dropped);

    QHash<QString, QString> m_sites; // by domain
};
