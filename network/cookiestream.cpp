// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookiestream.h"

#include <QtDebug>

namespace {
thread_local quint32 partialReads = 0;
} // namespace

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
    if (version != cookieStreamVersion) {
        ++partialReads;
        return stream;
    }

    quint32 count = 0;
    stream >> count;
    bool whole = true;
    quint32 read = 0;
    while (read < count) {
        QByteArray value;
        stream >> value;
        ++read;
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(value);
        if (parsed.isEmpty() && !value.isEmpty()) {
            qWarning() << "CookieJar: Unable to parse saved cookie:" << value;
            whole = false;
        }
        list += parsed;
        if (stream.atEnd())
            break;
    }
    if (stream.status() != QDataStream::Ok || read < count || !stream.atEnd())
        whole = false;
    if (!whole)
        ++partialReads;
    return stream;
}

quint32 partialCookieListReads()
{
    return partialReads;
}
