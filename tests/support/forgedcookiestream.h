// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QList>

// A cookie list stream put together by hand, so that it can lie about its version and count.
inline QByteArray forgeCookieStream(quint32 version, quint32 count, const QList<QByteArray>& entries)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << version << count;
    for (const QByteArray& entry : entries)
        stream << entry;
    return bytes;
}
