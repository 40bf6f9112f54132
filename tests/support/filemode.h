// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The owner's and the others' bits of a file's mode; Qt adds the user's bits on top of the owner's.
inline QFileDevice::Permissions modeOf(const QString& path)
{
    return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}
