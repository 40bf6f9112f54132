// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#ifndef Q_OS_UNIX
#include <QLockFile>
#endif

// The lock that a running launcher holds on its profile's lock file for the whole run. On Unix it
// is the kernel's lock on the open file (flock), which ends with the process however it ends: a
// file that nobody holds a lock on was left behind, whatever it holds, and is simply taken; one that
// cannot be locked at all (another user's, a symbolic link) is replaced by a new one. A launcher
// that cannot have the lock file holds the same kind of lock on the data folder instead.
class ProfileLock
{
public:
    enum Result { Acquired, Held, Failed };

    explicit ProfileLock(const QString& fileName);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    // Held: a running process holds the lock. Failed: no lock can be had (a folder in the lock
    // file's place, a data folder that cannot be written).
    Result tryLock();
    // The data folder's lock, for when the lock file cannot be had; kept until unlock(). Held:
    // another launcher without a lock file holds it, or a start that is about to run one. Without
    // waiting, as that launcher holds it for good.
    Result tryLockFolder();
    // Removes the lock file and lets go of the locks.
    void unlock();

private:
#ifdef Q_OS_UNIX
    QString m_fileName;
    int m_fd;
    int m_folderFd;
#else
    QLockFile m_file;
#endif
};
