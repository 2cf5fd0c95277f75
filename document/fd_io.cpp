// Whole reads and writes on file descriptors.
#include "document/fd_io.h"

#include <cerrno>

#include <unistd.h>

size_t fd_read_fully(int fd, void *buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, static_cast<char *>(buffer) + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means end of file and sets no errno, so after a short count errno may still hold an
        // older value.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

int fd_write_all(int fd, const void *bytes, size_t n)
{
    const char *p = static_cast<const char *>(bytes);
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return 0;
        // Retrying here could loop forever, and a zero return sets no errno of its own.
        if (done == 0) {
            errno = EIO;
            return 0;
        }
        // If 4 of 10 bytes went out, the next write starts at offset 4 with 6 left.
        p += done;
        n -= static_cast<size_t>(done);
    }
    return 1;
}
