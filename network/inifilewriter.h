// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDevice>
#include <QString>

#include <memory>

class QSettings;

// Writes an INI file through QSettings, whole or not at all. When the disk fills up in the middle
// of a write, Qt's settings writer has been seen to put the cut-off file in place of the old one
// and to report no error. Here it writes a scratch file next to the target instead; only once that
// file is found whole on disk do its bytes replace the target, through QSaveFile.
class IniFileWriter
{
public:
    enum Contents { StartEmpty, KeepOtherKeys };

    IniFileWriter(const QString& path, Contents contents);
    ~IniFileWriter();
    IniFileWriter(const IniFileWriter&) = delete;
    IniFileWriter& operator=(const IniFileWriter&) = delete;

    // The store to fill: empty, or holding the keys of the target as it is.
    QSettings& settings();

    // Replaces the target, with these permissions, by what the store holds; returns false and
    // leaves the target as it was when that cannot be done whole.
    bool commit(QFileDevice::Permissions permissions);

    // Replaces a file with exactly these bytes, or leaves it as it was.
    static bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions);

private:
    QString m_path;
    QString m_scratchPath;
    bool m_ready;
    std::unique_ptr<QSettings> m_settings;
};
