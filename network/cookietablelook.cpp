// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookietablelook.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>

QFont cookieTableFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSize(10);
    return font;
}

QSize cookieTableHeaderSize(const QString& text)
{
    // A third more than the font's height leaves room around the text.
    const QFontMetrics metrics(cookieTableFont());
    return QSize(metrics.horizontalAdvance(text), metrics.height() + metrics.height() / 3);
}
