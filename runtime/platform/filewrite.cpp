/*
 * Writes, cuts and creates files through POSIX calls on the descriptor beneath a stdio stream,
 * reporting failure as 0 or null with the reason in errno.
 */
#include "platform/filewrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" int kvnWriteFileAt(FILE* file, long long offset, const void* data, size_t bytes) {
    if (!file || offset < 0) {
        errno = EINVAL;
        return 0;
    }
    int fd = fileno(file);
    const char* next = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t written = pwrite(fd, next, bytes, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        // A full disk or a file-size limit cuts a write short and fails the next try; a
        // write that makes no progress at all is a failure too, never a loop.
        if (written == 0) {
            errno = ENOSPC;
            return 0;
        }
        // With 100 bytes for offset 40, a write of 60 leaves 40 bytes for offset 100.
        next += written;
        offset += written;
        bytes -= static_cast<size_t>(written);
    }
    return 1;
}

extern "C" int kvnTruncateFile(FILE* file, long long length) {
    if (!file || length < 0) {
        errno = EINVAL;
        return 0;
    }
    return ftruncate(fileno(file), static_cast<off_t>(length)) == 0 ? 1 : 0;
}

extern "C" FILE* kvnCreateFreshFile(const char* path, const char* mode) {
    struct stat standing {};
    // lstat judges a symbolic link itself, so a link to a folder is unlinked and its target stays.
    if (lstat(path, &standing) == 0) {
        if (S_ISDIR(standing.st_mode)) {
            errno = EISDIR;
            return nullptr;
        }
        if (unlink(path) != 0) return nullptr;
    } else if (errno != ENOENT) {
        return nullptr;
    }
    // fdopen needs a descriptor whose access suits the mode: "w+b" gives O_RDWR, "w" gives
    // O_WRONLY.
    const int access = std::strchr(mode, '+') ? O_RDWR : O_WRONLY;
    // O_EXCL makes this fail with EEXIST when something took the path after the unlink.
    int fd = open(path, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, mode);
    if (!file) {
        // close may change errno, and the caller needs the one from fdopen.
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}
