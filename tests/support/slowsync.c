/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Preloaded into a program, makes fsync() and fdatasync() of the files in one folder slow, as on a
 * network home folder or a busy disk. ASHKARUN_SLOW_SYNC_DIR names the folder; a file is known by
 * the folder that /proc/self/fd shows it in, since Qt's save file syncs an unnamed temporary file
 * there ("<folder>/#<inode> (deleted)"). ASHKARUN_SLOW_SYNC_MS is how long each sync takes (default
 * 3000); ASHKARUN_SLOW_SYNC_WHILE, when set, names a file without which syncs are quick again;
 * ASHKARUN_SLOW_SYNC_LOG, when set, names a file that gets a line "syncing <path>" as each slow
 * sync begins and "synced <path>" as it ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char folder[4096];
static long delayMs = 3000;

__attribute__((constructor)) static void arm(void)
{
    const char* path = getenv("ASHKARUN_SLOW_SYNC_DIR");
    const char* ms = getenv("ASHKARUN_SLOW_SYNC_MS");
    /* The folder need not exist yet: the program may make it. */
    if (path && strlen(path) < sizeof folder)
        strcpy(folder, path);
    if (ms)
        delayMs = strtol(ms, NULL, 10);
}

static void logLine(const char* what, const char* path)
{
    const char* log = getenv("ASHKARUN_SLOW_SYNC_LOG");
    char line[4200];
    int length;
    int fd;
    if (!log)
        return;
    length = snprintf(line, sizeof line, "%s %s\n", what, path);
    if (length < 0 || (size_t)length >= sizeof line)
        return;
    fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, line, (size_t)length) < 0) { }
    close(fd);
}

/* Sleeps the whole delay: a signal handler that interrupts the sleep does not shorten the sync. */
static void slowDown(int fd)
{
    char link[64];
    char path[4096];
    const char* watch = getenv("ASHKARUN_SLOW_SYNC_WHILE");
    ssize_t length;
    size_t folderLength = strlen(folder);
    struct timespec left;
    if (folderLength == 0 || (watch && access(watch, F_OK) != 0))
        return;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return;
    path[length] = '\0';
    /* Directly in the folder: no further slash after it. */
    if (strncmp(path, folder, folderLength) != 0 || path[folderLength] != '/'
        || strchr(path + folderLength + 1, '/'))
        return;
    logLine("syncing", path);
    left.tv_sec = delayMs / 1000;
    left.tv_nsec = (delayMs % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
    logLine("synced", path);
}

int fsync(int fd)
{
    static int (*next)(int);
    const int savedErrno = errno;
    if (!next)
        next = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    slowDown(fd);
    errno = savedErrno;
    return next(fd);
}

int fdatasync(int fd)
{
    static int (*next)(int);
    const int savedErrno = errno;
    if (!next)
        next = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    slowDown(fd);
    errno = savedErrno;
    return next(fd);
}
