// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QSize>

class QString;

// What the two cookie tables share: cells in a 10-point font, headers measured in it.
QFont cookieTableFont();
QSize cookieTableHeaderSize(const QString& text);
