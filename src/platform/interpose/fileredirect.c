/* The wrappers must see the plain and the 64-bit functions as distinct
 * symbols, so large-file renaming is off in this file. */
#undef _FILE_OFFSET_BITS
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#define _LARGEFILE64_SOURCE 1

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "interpose.h"

/* Weak: a program without the runtime's rule keeps every path. */
extern int kro_redirect_path(const char* path, char* out, size_t outSize) __attribute__((weak));

int kro_interpose_linked(void) { return 1; }

#define KRO_PATH_BUF 4096
_Static_assert(KRO_PATH_BUF >= PATH_MAX, "a buffer full of path is one the kernel refuses");

/* Sets *to to the path to use. Answers 0, with errno ENAMETOOLONG, when the
 * redirected path would not fit buf: the original must not be used then, it
 * names the very folder the rule keeps the caller out of. */
static int Redirect(const char* path, char* buf, const char** to)
{
    *to = path;
    if (!path || !kro_redirect_path)
        return 1;
    const int redirected = kro_redirect_path(path, buf, KRO_PATH_BUF);
    if (redirected < 0)
    {
        errno = ENAMETOOLONG;
        return 0;
    }
    if (redirected)
        *to = buf;
    return 1;
}

/* freopen closes the stream even when the new file cannot be opened. When the
 * redirected path does not fit, the C library gets a path that the kernel
 * refuses with ENAMETOOLONG before it looks at any file, so that the stream
 * ends as after any failed reopen. buf holds KRO_PATH_BUF + 1 bytes. */
static const char* ReopenPath(const char* path, char* buf)
{
    const char* to;
    if (Redirect(path, buf, &to))
        return to;
    memset(buf, '/', KRO_PATH_BUF);
    buf[KRO_PATH_BUF] = '\0';
    return buf;
}

static void* Next(void** slot, const char* name)
{
    void* fn = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!fn)
    {
        fn = dlsym(RTLD_NEXT, name);
        __atomic_store_n(slot, fn, __ATOMIC_RELEASE);
    }
    return fn;
}

/* The C library's own function, looked up once. */
#define NEXT(ret, name, params)                                                                    \
    static void* slot_##name;                                                                      \
    ret(*next_##name) params = (ret(*) params)Next(&slot_##name, #name);                           \
    if (!next_##name)                                                                              \
        errno = ENOSYS

/* open's mode argument exists only when the flags create a file. */
static mode_t ModeArg(int flags, va_list ap)
{
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        return (mode_t)va_arg(ap, int);
    return 0;
}

int mkdir(const char* path, mode_t mode)
{
    char buf[KRO_PATH_BUF];
    NEXT(int, mkdir, (const char*, mode_t));
    const char* to;
    if (!next_mkdir || !Redirect(path, buf, &to))
        return -1;
    return next_mkdir(to, mode);
}

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    char buf[KRO_PATH_BUF];
    NEXT(int, open, (const char*, int, ...));
    const char* to;
    if (!next_open || !Redirect(path, buf, &to))
        return -1;
    return next_open(to, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    char buf[KRO_PATH_BUF];
    NEXT(int, open64, (const char*, int, ...));
    const char* to;
    if (!next_open64 || !Redirect(path, buf, &to))
        return -1;
    return next_open64(to, flags, mode);
}

int __open_2(const char* path, int flags)
{
    char buf[KRO_PATH_BUF];
    NEXT(int, __open_2, (const char*, int));
    const char* to;
    if (!next___open_2 || !Redirect(path, buf, &to))
        return -1;
    return next___open_2(to, flags);
}

int __open64_2(const char* path, int flags)
{
    char buf[KRO_PATH_BUF];
    NEXT(int, __open64_2, (const char*, int));
    const char* to;
    if (!next___open64_2 || !Redirect(path, buf, &to))
        return -1;
    return next___open64_2(to, flags);
}

int lstat(const char* path, struct stat* st)
{
    char buf[KRO_PATH_BUF];
    NEXT(int, lstat, (const char*, struct stat*));
    const char* to;
    if (!next_lstat || !Redirect(path, buf, &to))
        return -1;
    return next_lstat(to, st);
}

int lstat64(const char* path, struct stat64* st)
{
    char buf[KRO_PATH_BUF];
    NEXT(int, lstat64, (const char*, struct stat64*));
    const char* to;
    if (!next_lstat64 || !Redirect(path, buf, &to))
        return -1;
    return next_lstat64(to, st);
}

int chmod(const char* path, mode_t mode)
{
    char buf[KRO_PATH_BUF];
    NEXT(int, chmod, (const char*, mode_t));
    const char* to;
    if (!next_chmod || !Redirect(path, buf, &to))
        return -1;
    return next_chmod(to, mode);
}

int chown(const char* path, uid_t owner, gid_t group)
{
    char buf[KRO_PATH_BUF];
    NEXT(int, chown, (const char*, uid_t, gid_t));
    const char* to;
    if (!next_chown || !Redirect(path, buf, &to))
        return -1;
    return next_chown(to, owner, group);
}

int rename(const char* from, const char* to)
{
    char buf1[KRO_PATH_BUF], buf2[KRO_PATH_BUF];
    NEXT(int, rename, (const char*, const char*));
    const char *from2, *to2;
    if (!next_rename || !Redirect(from, buf1, &from2) || !Redirect(to, buf2, &to2))
        return -1;
    return next_rename(from2, to2);
}

int unlink(const char* path)
{
    char buf[KRO_PATH_BUF];
    NEXT(int, unlink, (const char*));
    const char* to;
    if (!next_unlink || !Redirect(path, buf, &to))
        return -1;
    return next_unlink(to);
}

FILE* fopen(const char* path, const char* mode)
{
    char buf[KRO_PATH_BUF];
    NEXT(FILE*, fopen, (const char*, const char*));
    const char* to;
    if (!next_fopen || !Redirect(path, buf, &to))
        return NULL;
    return next_fopen(to, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    char buf[KRO_PATH_BUF];
    NEXT(FILE*, fopen64, (const char*, const char*));
    const char* to;
    if (!next_fopen64 || !Redirect(path, buf, &to))
        return NULL;
    return next_fopen64(to, mode);
}

FILE* freopen(const char* path, const char* mode, FILE* stream)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(FILE*, freopen, (const char*, const char*, FILE*));
    return next_freopen ? next_freopen(ReopenPath(path, buf), mode, stream) : NULL;
}

FILE* freopen64(const char* path, const char* mode, FILE* stream)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(FILE*, freopen64, (const char*, const char*, FILE*));
    return next_freopen64 ? next_freopen64(ReopenPath(path, buf), mode, stream) : NULL;
}
