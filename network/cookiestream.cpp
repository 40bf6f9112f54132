// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookiestream.h"

#include <QIODevice>
#include <QtDebug>
#include <QtEndian>

namespace {

thread_local quint32 partialReads = 0;

// Whether a whole entry follows, which the count left out. A stray byte or two is no entry: the
// settings reader leaves the closing parenthesis of its variant text after the stream.
bool entryFollows(const QDataStream& stream)
{
    QIODevice* device = stream.device();
    const QByteArray next = device ? device->peek(sizeof(quint32)) : QByteArray();
    if (next.size() < int(sizeof(quint32)))
        return false;
    const quint32 length = stream.byteOrder() == QDataStream::BigEndian ? qFromBigEndian<quint32>(next.constData())
                                                                        : qFromLittleEndian<quint32>(next.constData());
    // All ones is a null byte array, an entry of no bytes.
    return length == 0xffffffffu || device->bytesAvailable() - qint64(sizeof(quint32)) >= qint64(length);
}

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
        // An entry is the raw form of one cookie, exactly as the writer makes it. An earlier version
        // stored a path taken from the address as it came: a line feed there makes more cookies of
        // whatever the address put after it, a "; domain=" makes one cookie of another site.
        if (parsed.size() == 1 && parsed.first().toRawForm(QNetworkCookie::Full) == value) {
            list += parsed.first();
        } else if (!value.isEmpty()) {
            qWarning() << "CookieJar: Unable to parse saved cookie:" << value;
            whole = false;
        }
        if (stream.atEnd())
            break;
    }
    if (stream.status() != QDataStream::Ok || read < count || entryFollows(stream))
        whole = false;
    if (!whole)
        ++partialReads;
    return stream;
}

quint32 partialCookieListReads()
{
    return partialReads;
}
