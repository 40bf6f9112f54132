// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDataStream>
#include <QList>
#include <QNetworkCookie>

// The cookie list as it is stored in cookies.ini: a version, a count and each cookie's raw form.
constexpr quint32 cookieStreamVersion = 23;

QDataStream& operator<<(QDataStream& stream, const QList<QNetworkCookie>& list);
QDataStream& operator>>(QDataStream& stream, QList<QNetworkCookie>& list);

// How many cookie lists this thread has read only in part: of another version, cut short, with
// more entries than their count, or with an entry that is not exactly the raw form of one cookie.
// The reader is reached through QVariant, which has no way to say so; a caller compares the figure
// before and after a read.
quint32 partialCookieListReads();
