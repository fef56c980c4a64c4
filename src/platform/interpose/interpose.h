/* Redirection of file paths by symbol interposition. The program exports
 * wrappers of mkdir, open, lstat, chmod, chown, rename, unlink (with their
 * 64-bit twins, the fortified __open_2 and fopen/freopen, which do not go
 * through open) that pass each path through kro_redirect_path and forward to
 * the C library's own function (dlsym RTLD_NEXT). A library loaded with
 * RTLD_DEEPBIND would bypass them. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined by the runtime: writes the path to use into out and answers 1,
 * answers 0 to keep the path as it is, or answers -1, writing nothing, when
 * the path is redirected but its new form does not fit outSize (the call then
 * fails with ENAMETOOLONG). Called on any thread. */
int kro_redirect_path(const char* path, char* out, size_t outSize);

/* 1 when the wrappers are linked into this program. */
int kro_interpose_linked(void);

#ifdef __cplusplus
}
#endif
