// SPDX-License-Identifier: GPL-3.0-or-later
#include "profilelock.h"

#ifdef Q_OS_UNIX

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// For reading only: flock needs no more, so a file that the player may only read still locks. Not
// through a symbolic link, which may lead to a file that the program did not make; not waiting for
// a writer if a pipe has the name.
int openLockFile(const QByteArray& path)
{
    return ::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
}

bool isRegularFile(int fd)
{
    struct stat opened = {};
    return ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
}

// Whether the lock file is one that cannot be locked and may be replaced: another user's that the
// player may not open (left by a launcher once started with sudo), a symbolic link, a pipe or a
// socket. Closes fd. A folder in its place is never removed: it may hold anything.
bool isUnusable(int fd, int error)
{
    if (fd == -1)
        return error == EACCES || error == EPERM || error == ELOOP || error == ENXIO;
    const bool unusable = !isRegularFile(fd);
    if (unusable)
        ::close(fd);
    return unusable;
}

bool isFileAt(int fd, const QByteArray& path)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

int openFolder(const QByteArray& folder)
{
    return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Held for the moment of a replacement: a start waits for it a little, never for good (the holder
// may have been stopped just then, or be a launcher without a lock file, which holds it for good).
// By the clock, so that a busy machine does not stretch the wait.
bool lockFolder(int folderFd)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (::flock(folderFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK || clock.elapsed() >= 1000)
            return false;
        ::usleep(10000);
    }
}

// Puts a new lock file in the place of an unusable one and opens it; -1 when that cannot be done.
// The data folder is the player's, so the old file can be removed even when it cannot be opened.
// Under a lock on the folder, so that of two starts that found the old file neither removes the
// new one that the other has made and may already hold.
int replaceUnusable(const QByteArray& path, const QByteArray& folder)
{
    const int folderFd = openFolder(folder);
    if (folderFd == -1)
        return -1;
    int fd = -1;
    if (lockFolder(folderFd)) {
        // Another start may have replaced it already.
        fd = openLockFile(path);
        if (isUnusable(fd, errno)) {
            fd = -1;
            if (::unlink(path.constData()) == 0 || errno == ENOENT) {
                fd = openLockFile(path);
                if (fd != -1 && !isRegularFile(fd)) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
    }
    ::close(folderFd);
    return fd;
}

// Locks the open file or folder at once, or closes it: Held when another process holds the lock.
ProfileLock::Result lockOrClose(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return ProfileLock::Acquired;
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? ProfileLock::Held : ProfileLock::Failed;
}

} // namespace

ProfileLock::ProfileLock(const QString& fileName)
    : m_fileName(fileName)
    , m_fd(-1)
    , m_folderFd(-1)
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
        int fd = openLockFile(path);
        if (isUnusable(fd, errno))
            fd = replaceUnusable(path, QFile::encodeName(QFileInfo(m_fileName).absolutePath()));
        if (fd == -1)
            return Failed;
        if (const Result locked = lockOrClose(fd); locked != Acquired)
            return locked;
        // A holder removes the file before it lets go (unlock()): if the name now leads elsewhere,
        // this lock is on a file already given up, and the name's new file decides.
        if (isFileAt(fd, path)) {
            m_fd = fd;
            return Acquired;
        }
        ::close(fd);
    }
}

ProfileLock::Result ProfileLock::tryLockFolder()
{
    if (m_folderFd != -1)
        return Acquired;
    const int fd = openFolder(QFile::encodeName(QFileInfo(m_fileName).absolutePath()));
    if (fd == -1)
        return Failed;
    const Result locked = lockOrClose(fd);
    if (locked == Acquired)
        m_folderFd = fd;
    return locked;
}

void ProfileLock::unlock()
{
    // Whatever has the lock file's name in this case stays: a folder there may hold anything.
    if (m_folderFd != -1) {
        ::close(m_folderFd);
        m_folderFd = -1;
    }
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

// Qt's lock file has no counterpart for a folder: the socket alone keeps a second launcher out.
ProfileLock::Result ProfileLock::tryLockFolder()
{
    return Failed;
}

void ProfileLock::unlock()
{
    m_file.unlock();
}

#endif
