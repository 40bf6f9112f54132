/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Preloaded into a process, makes opening one path slow, as a slow or busy file system does, so
 * that two processes started in the same instant both reach that open before either goes on.
 * ASHKARUN_SLOW_OPEN names the path, exactly as the program opens it; ASHKARUN_SLOW_OPEN_MS is how
 * long each open of it takes at least (1000 when unset). ASHKARUN_SLOW_OPEN_MARK, when set, names a
 * folder that is made as such an open begins, so that a test knows how far the process is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

static void slowDown(const char* path)
{
    const char* slow = getenv("ASHKARUN_SLOW_OPEN");
    if (!slow || !path || strcmp(slow, path) != 0)
        return;
    const char* mark = getenv("ASHKARUN_SLOW_OPEN_MARK");
    if (mark)
        mkdir(mark, 0700);
    const char* ms = getenv("ASHKARUN_SLOW_OPEN_MS");
    const long delay = ms ? strtol(ms, NULL, 10) : 1000;
    struct timespec left = {delay / 1000, (delay % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0) { }
}

/* The mode is there only when the file may be made. */
static mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

#define SLOW_OPEN(name)                                                                                                \
    int name(const char* path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static int (*next)(const char*, int, ...);                                                                     \
        if (!next)                                                                                                     \
            next = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name);                                            \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        const mode_t mode = modeOf(flags, arguments);                                                                  \
        va_end(arguments);                                                                                             \
        slowDown(path);                                                                                                \
        return next(path, flags, mode);                                                                                \
    }

#define SLOW_OPENAT(name)                                                                                              \
    int name(int folder, const char* path, int flags, ...)                                                             \
    {                                                                                                                  \
        static int (*next)(int, const char*, int, ...);                                                                \
        if (!next)                                                                                                     \
            next = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #name);                                       \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        const mode_t mode = modeOf(flags, arguments);                                                                  \
        va_end(arguments);                                                                                             \
        slowDown(path);                                                                                                \
        return next(folder, path, flags, mode);                                                                        \
    }

SLOW_OPEN(open)
SLOW_OPEN(open64)
SLOW_OPENAT(openat)
SLOW_OPENAT(openat64)
