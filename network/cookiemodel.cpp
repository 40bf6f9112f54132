// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookiemodel.h"

#include "autosaver.h"
#include "cookiejar.h"
#include "cookietablelook.h"

#include <QDateTime>
#include <QNetworkCookie>

CookieModel::CookieModel(CookieJar* jar, QObject* parent)
    : QAbstractTableModel(parent)
    , m_cookieJar(jar)
{
    if (!m_cookieJar)
        return;
    // Connected before loading, so that a first load resets the model.
    connect(m_cookieJar, SIGNAL(cookiesChanged()), this, SLOT(cookiesChanged()));
    // The pointer is already null when the jar announces its end, so the reset empties the table.
    connect(m_cookieJar, &QObject::destroyed, this, &CookieModel::cookiesChanged);
    m_cookieJar->load();
}

QVariant CookieModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::SizeHintRole)
        return cookieTableHeaderSize(headerData(section, orientation, Qt::DisplayRole).toString());
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Website");
    case 1:
        return tr("Name");
    case 2:
        return tr("Path");
    case 3:
        return tr("Secure");
    case 4:
        return tr("Expires");
    case 5:
        return tr("Contents");
    default:
        return QVariant();
    }
}

QVariant CookieModel::data(const QModelIndex& index, int role) const
{
    const QList<QNetworkCookie> cookies = m_cookieJar ? m_cookieJar->allCookies() : QList<QNetworkCookie>();
    if (index.row() < 0 || index.row() >= cookies.size())
        return QVariant();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const QNetworkCookie& cookie = cookies.at(index.row());
        switch (index.column()) {
        case 0:
            return cookie.domain();
        case 1:
            return cookie.name();
        case 2:
            return cookie.path();
        case 3:
            return cookie.isSecure();
        case 4:
            return cookie.expirationDate();
        case 5:
            return cookie.value();
        default:
            return QVariant();
        }
    }
    case Qt::FontRole:
        return cookieTableFont();
    default:
        return QVariant();
    }
}

int CookieModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

int CookieModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_cookieJar)
        return 0;
    return m_cookieJar->allCookies().size();
}

bool CookieModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || !m_cookieJar)
        return false;

    QList<QNetworkCookie> cookies = m_cookieJar->allCookies();
    // Announce only rows that exist, so that attached views stay in step with the jar.
    const int first = qMax(row, 0);
    const int last = static_cast<int>(qMin(qint64(row) + count - 1, qint64(cookies.size()) - 1));
    if (first > last)
        return false;

    beginRemoveRows(parent, first, last);
    for (int i = last; i >= first; --i)
        cookies.removeAt(i);
    m_cookieJar->setAllCookies(cookies);
    endRemoveRows();
    // Without this the removed cookies would come back at the next start. Told only now: a save
    // that is due runs at once, and its purge of expired cookies resets this model.
    if (m_cookieJar)
        m_cookieJar->m_saver->changeOccurred();
    return true;
}

void CookieModel::cookiesChanged()
{
    beginResetModel();
    endResetModel();
}
