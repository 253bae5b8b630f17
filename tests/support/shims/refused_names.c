// A file system that refuses some names, as a FUSE FAT mount under Pictures did: preloaded into
// the real executable by tests (LD_PRELOAD), it makes every call that would create or give a name
// holding an em or en dash under $VELRA_REFUSED_NAMES_UNDER fail with EPERM, and (with
// VELRA_REFUSED_FCHMOD set) every fchmod of a file there fail with ENOSYS. Everything else passes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Nonzero when the path starts with the folder from the environment and its last component holds
// one of the two dashes. With the variable unset or empty nothing is refused.
static int refusedName(int dirfd, const char* path) {
    const char* under = getenv("VELRA_REFUSED_NAMES_UNDER");
    if (!under || !*under || !path) return 0;
    char full[8192];
    // The comparison below is textual, so a path relative to the current directory is made
    // absolute first: "a.png" in /tmp/p becomes "/tmp/p/a.png".
    if (path[0] != '/' && dirfd == AT_FDCWD) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return 0;
        snprintf(full, sizeof full, "%s/%s", cwd, path);
        path = full;
    }
    if (strncmp(path, under, strlen(under)) != 0) return 0;
    // A plain file name inside a folder whose own name has a dash is let through.
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    return strstr(name, "\xe2\x80\x94") || strstr(name, "\xe2\x80\x93");
}

// RTLD_NEXT finds the definition after this library's, normally libc's; calling the plain name
// would recurse into the wrapper. The pointer is looked up on first use and kept per function.
#define REAL(name)                    \
    static __typeof__(&name) real_##name; \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)
// Returns from the enclosing wrapper, before the real call, so a refused name leaves the disk
// untouched.
#define REFUSE(dirfd, path)          \
    if (refusedName(dirfd, path)) {  \
        errno = EPERM;               \
        return -1;                   \
    }

int mkdir(const char* path, mode_t mode) {
    REAL(mkdir);
    REFUSE(AT_FDCWD, path);
    return real_mkdir(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    REAL(mkdirat);
    REFUSE(dirfd, path);
    return real_mkdirat(dirfd, path, mode);
}

// O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; otherwise a plain
// directory open would count as creating and a mode be read that the caller never passed.
static int creates(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

int open(const char* path, int flags, ...) {
    REAL(open);
    va_list args;
    va_start(args, flags);
    mode_t mode = creates(flags) ? va_arg(args, mode_t) : 0;
    va_end(args);
    // O_TMPFILE is not checked here since its file has no name yet; linkat checks the one it gets
    // later. Opening an existing file without O_CREAT passes.
    if (flags & O_CREAT) REFUSE(AT_FDCWD, path);
    return real_open(path, flags, mode);
}

// A symbol separate from open, which programs built for large files may call instead.
int open64(const char* path, int flags, ...) {
    REAL(open64);
    va_list args;
    va_start(args, flags);
    mode_t mode = creates(flags) ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (flags & O_CREAT) REFUSE(AT_FDCWD, path);
    return real_open64(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    REAL(openat);
    va_list args;
    va_start(args, flags);
    mode_t mode = creates(flags) ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (flags & O_CREAT) REFUSE(dirfd, path);
    return real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    REAL(openat64);
    va_list args;
    va_start(args, flags);
    mode_t mode = creates(flags) ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (flags & O_CREAT) REFUSE(dirfd, path);
    return real_openat64(dirfd, path, flags, mode);
}

// The new name alone is checked; the source may hold a dash.
int link(const char* from, const char* to) {
    REAL(link);
    REFUSE(AT_FDCWD, to);
    return real_link(from, to);
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
    REAL(linkat);
    REFUSE(tofd, to);
    return real_linkat(fromfd, from, tofd, to, flags);
}

// Renaming from a dashed name to a plain one therefore still works.
int rename(const char* from, const char* to) {
    REAL(rename);
    REFUSE(AT_FDCWD, to);
    return real_rename(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    REAL(renameat);
    REFUSE(tofd, to);
    return real_renameat(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    REAL(renameat2);
    REFUSE(tofd, to);
    return real_renameat2(fromfd, from, tofd, to, flags);
}

// Only files under the folder: other programs (the web sandbox) inherit the preload.
static int underRefusingFolder(int fd) {
    const char* under = getenv("VELRA_REFUSED_NAMES_UNDER");
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // An open descriptor has no name at hand, so its /proc link supplies the path. readlink adds
    // no terminator; the byte held back leaves room for it.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (!under || !*under || n <= 0) return 0;
    path[n] = '\0';
    return strncmp(path, under, strlen(under)) == 0;
}

int fchmod(int fd, mode_t mode) {
    REAL(fchmod);
    // The variable's presence is enough, whatever its value. Here the folder decides and the
    // file's name plays no part.
    if (getenv("VELRA_REFUSED_FCHMOD") && underRefusingFolder(fd)) {
        errno = ENOSYS;
        return -1;
    }
    return real_fchmod(fd, mode);
}
