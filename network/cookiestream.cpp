// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookiestream.h"

#include <QtDebug>

QDataStream& operator<<(QDataStream& stream, const QList<QNetworkCookie>& list)
{
    stream << cookieStreamVersion;
    stream << quint32(list.size());
    for (const QNetworkCookie& cookie : list)
        stream << cookie.toRawForm(QNetworkCookie::Full);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QList<QNetworkCookie>& list)
{
    list.clear();

    quint32 version = 0;
    stream >> version;
    if (version != cookieStreamVersion)
        return stream;

    quint32 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray value;
        stream >> value;
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(value);
        if (parsed.isEmpty() && !value.isEmpty())
            qWarning() << "CookieJar: Unable to parse saved cookie:" << value;
        list += parsed;
        if (stream.atEnd())
            break;
    }
    return stream;
}
