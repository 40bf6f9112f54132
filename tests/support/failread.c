/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Preloaded into a child process, makes read() of one file fail with EIO, as a bad sector does;
 * root reads any file whatever its mode, so this is how a test gets an unreadable file.
 * ASHKARUN_FAIL_READ names the file. It is known by its inode, taken when the process starts, so
 * the fault moves with the file when it is renamed. ASHKARUN_FAIL_READ_AFTER, when set, lets that
 * many reads of it pass first; ASHKARUN_FAIL_READ_TIMES, when set, fails only that many reads of it
 * from there on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static int armed;
static dev_t failingDevice;
static ino_t failingInode;
static long passesLeft = 0;
static long failuresLeft = -1; /* -1: every read fails */

__attribute__((constructor)) static void arm(void)
{
    const char* path = getenv("ASHKARUN_FAIL_READ");
    const char* after = getenv("ASHKARUN_FAIL_READ_AFTER");
    const char* times = getenv("ASHKARUN_FAIL_READ_TIMES");
    struct stat status;
    if (!path || stat(path, &status) != 0)
        return;
    failingDevice = status.st_dev;
    failingInode = status.st_ino;
    if (after)
        passesLeft = strtol(after, NULL, 10);
    if (times)
        failuresLeft = strtol(times, NULL, 10);
    armed = 1;
}

static int fails(int fd)
{
    struct stat status;
    if (!armed || failuresLeft == 0 || fstat(fd, &status) != 0 || status.st_dev != failingDevice
        || status.st_ino != failingInode)
        return 0;
    if (passesLeft > 0) {
        --passesLeft;
        return 0;
    }
    if (failuresLeft > 0)
        --failuresLeft;
    return 1;
}

ssize_t read(int fd, void* buffer, size_t count)
{
    static ssize_t (*next)(int, void*, size_t);
    if (!next)
        next = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd, buffer, count);
}
