// SPDX-License-Identifier: GPL-3.0-or-later
#include "inifilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The settings writer puts each key on a line of its own, besides the section headers and the
// blank lines between sections, and ends the file with a line feed: a file cut short lacks a key
// line or the end of its last line.
bool holdsAllKeys(const QByteArray& bytes, int keyCount)
{
    if (!bytes.endsWith('\n'))
        return bytes.isEmpty() && keyCount == 0;
    int keyLines = 0;
    for (int start = 0; start < bytes.size();) {
        const int end = bytes.indexOf('\n', start);
        if (end > start && bytes.at(start) != '[')
            ++keyLines;
        start = end + 1;
    }
    return keyLines == keyCount;
}

} // namespace

IniFileWriter::IniFileWriter(const QString& path, Contents contents)
    : m_path(path)
    , m_scratchPath(path + QLatin1String(".new"))
    , m_ready(false)
{
    QByteArray bytes;
    bool readable = true;
    if (contents == KeepOtherKeys && QFileInfo::exists(path)) {
        QFile target(path);
        readable = target.open(QIODevice::ReadOnly);
        bytes = target.readAll();
        readable = readable && target.error() == QFileDevice::NoError;
    }

    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(m_scratchPath);
    QFile scratch(m_scratchPath);
    // Owner-only before anything is in it; the settings writer keeps the mode of the file it replaces.
    m_ready = readable && scratch.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && scratch.setPermissions(ownerOnly) && scratch.write(bytes) == bytes.size();
    scratch.close();
    m_settings = std::make_unique<QSettings>(m_scratchPath, QSettings::IniFormat);
    // The settings cache of this process may still hold an earlier scratch file's keys.
    if (contents == StartEmpty)
        m_settings->clear();
}

IniFileWriter::~IniFileWriter()
{
    m_settings.reset();
    QFile::remove(m_scratchPath);
}

QSettings& IniFileWriter::settings()
{
    return *m_settings;
}

bool IniFileWriter::commit(QFileDevice::Permissions permissions)
{
    m_settings->sync();
    if (!m_ready || m_settings->status() != QSettings::NoError)
        return false;

    QFile scratch(m_scratchPath);
    if (!scratch.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = scratch.readAll();
    if (scratch.error() != QFileDevice::NoError || !holdsAllKeys(bytes, m_settings->allKeys().size()))
        return false;
    return writeFile(m_path, bytes, permissions);
}

bool IniFileWriter::writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    // Unbuffered, so that a write cut short by a full disk shows in its result.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (!file.setPermissions(permissions) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
