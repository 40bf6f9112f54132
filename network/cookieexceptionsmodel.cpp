// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookieexceptionsmodel.h"

#include "cookiejar.h"
#include "cookietablelook.h"

CookieExceptionsModel::CookieExceptionsModel(CookieJar* jar, QObject* parent)
    : QAbstractTableModel(parent)
    , m_cookieJar(jar)
{
    // Without a jar the lists stay empty and rowCount gives 0.
    if (!m_cookieJar)
        return;
    // Rows run through these snapshots in order: allowed, then blocked, then session hosts.
    m_allowedCookies = m_cookieJar->allowedCookies();
    m_blockedCookies = m_cookieJar->blockedCookies();
    m_sessionCookies = m_cookieJar->allowForSessionCookies();
    // Emptying the snapshots inside a reset tells attached views that every row is gone with the
    // jar.
    connect(m_cookieJar, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_allowedCookies.clear();
        m_blockedCookies.clear();
        m_sessionCookies.clear();
        endResetModel();
    });
}

QVariant CookieExceptionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The size hint is taken from the header's display text, got by calling this method again.
    if (role == Qt::SizeHintRole)
        return cookieTableHeaderSize(headerData(section, orientation, Qt::DisplayRole).toString());
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0)
            return tr("Website");
        if (section == 1)
            return tr("Status");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant CookieExceptionsModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= rowCount())
        return QVariant();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // Example: with 2 allowed, 3 blocked and 1 session host, row 4 becomes 2 and shows the
        // third blocked host with Block; row 5 becomes 0 in the session list.
        int row = index.row();
        if (row < m_allowedCookies.size()) {
            if (index.column() == 0)
                return m_allowedCookies.at(row);
            if (index.column() == 1)
                return tr("Allow");
            return QVariant();
        }
        row -= m_allowedCookies.size();
        if (row < m_blockedCookies.size()) {
            if (index.column() == 0)
                return m_blockedCookies.at(row);
            if (index.column() == 1)
                return tr("Block");
            return QVariant();
        }
        row -= m_blockedCookies.size();
        if (index.column() == 0)
            return m_sessionCookies.at(row);
        if (index.column() == 1)
            return tr("Allow For Session");
        return QVariant();
    }
    case Qt::FontRole:
        return cookieTableFont();
    default:
        return QVariant();
    }
}

int CookieExceptionsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

int CookieExceptionsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_cookieJar)
        return 0;
    return m_allowedCookies.size() + m_blockedCookies.size() + m_sessionCookies.size();
}

bool CookieExceptionsModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || !m_cookieJar)
        return false;

    // Announce only rows that exist, so that attached views stay in step with the lists.
    const int first = qMax(row, 0);
    // Sums in 64 bits so row + count cannot overflow; with 6 rows, row 4 and count 10 give rows 4
    // to 5, and row -2 with count 3 gives 0 to 0.
    const int last = static_cast<int>(qMin(qint64(row) + count - 1, qint64(rowCount()) - 1));
    if (first > last)
        return false;

    beginRemoveRows(parent, first, last);
    // Take the removed hosts out of the jar's current lists rather than writing our snapshot
    // back, so that exceptions the jar gained since this model was built survive.
    QStringList allowed = m_cookieJar->allowedCookies();
    QStringList blocked = m_cookieJar->blockedCookies();
    QStringList session = m_cookieJar->allowForSessionCookies();
    // Going from the last row down means each takeAt leaves the positions of the rows still to
    // remove unchanged.
    for (int i = last; i >= first; --i) {
        int position = i;
        if (position < m_allowedCookies.size()) {
            // removeOne drops only the first equal host from the jar's list.
            allowed.removeOne(m_allowedCookies.takeAt(position));
            continue;
        }
        position -= m_allowedCookies.size();
        if (position < m_blockedCookies.size()) {
            blocked.removeOne(m_blockedCookies.takeAt(position));
            continue;
        }
        position -= m_blockedCookies.size();
        if (position < m_sessionCookies.size())
            session.removeOne(m_sessionCookies.takeAt(position));
    }
    // Each setter is called even when its list lost nothing, and each one sorts its list and
    // reports a change to the jar's saver.
    m_cookieJar->setAllowedCookies(allowed);
    m_cookieJar->setBlockedCookies(blocked);
    m_cookieJar->setAllowForSessionCookies(session);
    // Views learn of the removal only after the jar holds the new lists.
    endRemoveRows();
    return true;
}
