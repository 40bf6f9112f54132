// SPDX-License-Identifier: GPL-3.0-or-later
#include "profilelock.h"

#ifdef Q_OS_UNIX

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isFileAt(int fd, const QByteArray& path)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

} // namespace

ProfileLock::ProfileLock(const QString& fileName)
    : m_fileName(fileName)
    , m_fd(-1)
{
}

ProfileLock::~ProfileLock()
{
    unlock();
}

ProfileLock::Result ProfileLock::tryLock()
{
    if (m_fd != -1)
        return Acquired;
    const QByteArray path = QFile::encodeName(m_fileName);
    for (;;) {
        // Not through a symbolic link: the file is opened for writing, and may be one that the
        // program did not make.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd == -1)
            return Failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) == -1) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Held : Failed;
        }
        // A holder removes the file before it lets go (unlock()): if the name now leads elsewhere,
        // this lock is on a file already given up, and the name's new file decides.
        if (isFileAt(fd, path)) {
            m_fd = fd;
            return Acquired;
        }
        ::close(fd);
    }
}

void ProfileLock::unlock()
{
    if (m_fd == -1)
        return;
    const QByteArray path = QFile::encodeName(m_fileName);
    // Only while the lock is still held, and only the file it is on: another launcher's file may
    // have the name by now if someone deleted this one.
    if (isFileAt(m_fd, path))
        ::unlink(path.constData());
    ::close(m_fd);
    m_fd = -1;
}

#else

// Elsewhere Qt's lock file, which only a dead owner's pid makes stale.
ProfileLock::ProfileLock(const QString& fileName)
    : m_file(fileName)
{
    m_file.setStaleLockTime(0);
}

ProfileLock::~ProfileLock() = default;

ProfileLock::Result ProfileLock::tryLock()
{
    if (m_file.isLocked() || m_file.tryLock(0))
        return Acquired;
    return m_file.error() == QLockFile::LockFailedError ? Held : Failed;
}

void ProfileLock::unlock()
{
    m_file.unlock();
}

#endif
