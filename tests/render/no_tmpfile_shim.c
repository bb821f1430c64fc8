/* Preloaded into the renderer to make its file system one without unnamed files: every open with O_TMPFILE
   fails as such a file system fails it, so the hidden-file path and its signal handlers are what run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

typedef int (*OpenAt)(int, const char*, int, ...);

/* O_TMPFILE includes the O_DIRECTORY bit on Linux, so a plain nonzero test would also refuse
   ordinary directory opens. The request counts as one for an unnamed file only when the whole
   pattern is set. */
static int refused(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

/* Finds the definition that follows this library in the loader's search order. Calling openat by
   its name here would come straight back to the shim. Without such a symbol the caller sees -1 and
   ENOSYS. */
static int forward(const char* name, int folder, const char* path, int flags, mode_t mode) {
    OpenAt next = (OpenAt)dlsym(RTLD_NEXT, name);
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(folder, path, flags, mode);
}

/* The argument becomes both the exported symbol and, as a string, the name looked up. The mode is
   0 unless the flags lead to reading the variadic argument. */
#define SHIM_OPENAT(name)                                    \
    int name(int folder, const char* path, int flags, ...) { \
        mode_t mode = 0;                                     \
        if (flags & (O_CREAT | O_TMPFILE)) {                 \
            va_list args;                                    \
            va_start(args, flags);                           \
            mode = va_arg(args, mode_t);                     \
            va_end(args);                                    \
        }                                                    \
        if (refused(flags)) {                                \
            errno = EOPNOTSUPP;                              \
            return -1;                                       \
        }                                                    \
        return forward(#name, folder, path, flags, mode);    \
    }

/* Programs built with large-file support call the 64-suffixed names, so both spellings are
   wrapped. */
SHIM_OPENAT(openat)
SHIM_OPENAT(openat64)

typedef int (*Open)(const char*, int, ...);

/* These functions take no folder, so their type differs from OpenAt and the lookup is done in
   place instead of through forward. */
#define SHIM_OPEN(name)                            \
    int name(const char* path, int flags, ...) {   \
        mode_t mode = 0;                           \
        if (flags & (O_CREAT | O_TMPFILE)) {       \
            va_list args;                          \
            va_start(args, flags);                 \
            mode = va_arg(args, mode_t);           \
            va_end(args);                          \
        }                                          \
        if (refused(flags)) {                      \
            errno = EOPNOTSUPP;                    \
            return -1;                             \
        }                                          \
        Open next = (Open)dlsym(RTLD_NEXT, #name); \
        if (!next) {                               \
            errno = ENOSYS;                        \
            return -1;                             \
        }                                          \
        return next(path, flags, mode);            \
    }

SHIM_OPEN(open)
SHIM_OPEN(open64)
