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
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "interpose.h"

/* Weak: a program without the runtime's rule keeps every path. */
extern int kro_redirect_path(const char* path, char* out, size_t outSize) __attribute__((weak));

int kro_interpose_linked(void) { return 1; }

#define KRO_PATH_BUF 4096
_Static_assert(KRO_PATH_BUF >= PATH_MAX, "a buffer full of path is one the kernel refuses");

/* The path to use; buf holds KRO_PATH_BUF + 1 bytes. When the redirected path
 * would not fit, the original must not be used (it names the very folder the
 * rule keeps the caller out of): the call gets a path that the kernel refuses
 * with ENAMETOOLONG before it looks at any file, so that every call fails as
 * it would for any such path (freopen still closes its stream). */
static const char* Redirect(const char* path, char* buf)
{
    if (!path || !kro_redirect_path)
        return path;
    const int redirected = kro_redirect_path(path, buf, KRO_PATH_BUF);
    if (redirected > 0)
        return buf;
    if (redirected == 0)
        return path;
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

/* Set once the program's own constructors run. Before that a sanitizer's
 * runtime may still be starting (it makes the folder of its report path
 * with mkdir): no lookup, no allocation and no rule then, only the kernel.
 * No rule is hooked that early anyway. */
static int g_started;
__attribute__((constructor(101))) static void Started(void) { __atomic_store_n(&g_started, 1, __ATOMIC_RELEASE); }

int mkdir(const char* path, mode_t mode)
{
    if (!__atomic_load_n(&g_started, __ATOMIC_ACQUIRE))
        return (int)syscall(SYS_mkdirat, AT_FDCWD, path, mode);
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, mkdir, (const char*, mode_t));
    return next_mkdir ? next_mkdir(Redirect(path, buf), mode) : -1;
}

int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, open, (const char*, int, ...));
    return next_open ? next_open(Redirect(path, buf), flags, mode) : -1;
}

int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, open64, (const char*, int, ...));
    return next_open64 ? next_open64(Redirect(path, buf), flags, mode) : -1;
}

int __open_2(const char* path, int flags)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, __open_2, (const char*, int));
    return next___open_2 ? next___open_2(Redirect(path, buf), flags) : -1;
}

int __open64_2(const char* path, int flags)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, __open64_2, (const char*, int));
    return next___open64_2 ? next___open64_2(Redirect(path, buf), flags) : -1;
}

int lstat(const char* path, struct stat* st)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, lstat, (const char*, struct stat*));
    return next_lstat ? next_lstat(Redirect(path, buf), st) : -1;
}

int lstat64(const char* path, struct stat64* st)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, lstat64, (const char*, struct stat64*));
    return next_lstat64 ? next_lstat64(Redirect(path, buf), st) : -1;
}

int chmod(const char* path, mode_t mode)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, chmod, (const char*, mode_t));
    return next_chmod ? next_chmod(Redirect(path, buf), mode) : -1;
}

int chown(const char* path, uid_t owner, gid_t group)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, chown, (const char*, uid_t, gid_t));
    return next_chown ? next_chown(Redirect(path, buf), owner, group) : -1;
}

int rename(const char* from, const char* to)
{
    char buf1[KRO_PATH_BUF + 1], buf2[KRO_PATH_BUF + 1];
    NEXT(int, rename, (const char*, const char*));
    return next_rename ? next_rename(Redirect(from, buf1), Redirect(to, buf2)) : -1;
}

int unlink(const char* path)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(int, unlink, (const char*));
    return next_unlink ? next_unlink(Redirect(path, buf)) : -1;
}

FILE* fopen(const char* path, const char* mode)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(FILE*, fopen, (const char*, const char*));
    return next_fopen ? next_fopen(Redirect(path, buf), mode) : NULL;
}

FILE* fopen64(const char* path, const char* mode)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(FILE*, fopen64, (const char*, const char*));
    return next_fopen64 ? next_fopen64(Redirect(path, buf), mode) : NULL;
}

FILE* freopen(const char* path, const char* mode, FILE* stream)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(FILE*, freopen, (const char*, const char*, FILE*));
    return next_freopen ? next_freopen(Redirect(path, buf), mode, stream) : NULL;
}

FILE* freopen64(const char* path, const char* mode, FILE* stream)
{
    char buf[KRO_PATH_BUF + 1];
    NEXT(FILE*, freopen64, (const char*, const char*, FILE*));
    return next_freopen64 ? next_freopen64(Redirect(path, buf), mode, stream) : NULL;
}
