// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class CookieJar;

// Every cookie of a jar as a table; removing rows removes cookies. Once the jar is gone the
// table is empty.
class CookieModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CookieModel(CookieJar* jar, QObject* parent = nullptr);

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private slots:
    void cookiesChanged();

private:
    QPointer<CookieJar> m_cookieJar;
};
