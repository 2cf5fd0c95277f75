/*
 * Replaces a file so that its name refers to either the whole old contents or the whole new ones.
 * safe_write_begin opens a temporary file beside the target, the caller writes to its stream, and
 * then safe_write_commit syncs and renames it or safe_write_abort deletes it. Both of these free
 * the SafeWrite, so exactly one of them must end each successful begin. safe_write_file runs the
 * sequence for data already in memory. Failures are told by the return value and errno.
 */
#include "foundation/safe_write.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/paths.h"

struct SafeWrite {
    char *target;
    char *temp;
    FILE *stream;
};

namespace {

char *copy_with_slashes(const char *s)
{
    char *copy = strdup(s);
    path_to_slashes(copy);
    return copy;
}

void release(SafeWrite *w)
{
    free(w->target);
    free(w->temp);
    free(w);
}

// Make the new file reach the disk as a name, not only as data, before we call it done.
void sync_folder_of(const char *path)
{
    // For '/a.ini' the folder is '/', for 'a.ini' it is '.'.
    const char *slash = strrchr(path, '/');
    std::string folder = slash ? std::string(path, slash == path ? 1 : size_t(slash - path)) : ".";
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

SafeWrite *safe_write_begin(const char *target)
{
    if (!target || !*target) {
        errno = EINVAL;
        return NULL;
    }
    SafeWrite *w = static_cast<SafeWrite *>(calloc(1, sizeof(SafeWrite)));
    if (!w) {
        errno = ENOMEM;
        return NULL;
    }
    w->target = copy_with_slashes(target);
    if (!w->target) {
        release(w);
        errno = ENOMEM;
        return NULL;
    }
    // A file kept as a link to a file elsewhere (as people keep their settings) stays a link:
    // the new contents replace the file it points to.
    struct stat link_status;
    if (lstat(w->target, &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
        if (char *resolved = realpath(w->target, nullptr)) {
            free(w->target);
            w->target = resolved;
        }
    }
    // The replacement keeps the permissions of the file it replaces. A folder is never replaced:
    // the rename would fail only after the whole new file was written.
    struct stat old_status;
    bool exists = stat(w->target, &old_status) == 0;
    if (exists && S_ISDIR(old_status.st_mode)) {
        release(w);
        errno = EISDIR;
        return NULL;
    }
    bool keep_mode = exists && S_ISREG(old_status.st_mode);

    static unsigned serial;
    int fd = -1;
    for (int attempt = 0; attempt < 1000 && fd < 0; attempt++) {
        // The temporary file sits in the target's folder because rename cannot cross file systems.
        std::string name = std::string(w->target) + "." + std::to_string(getpid()) + "." +
                           std::to_string(++serial) + ".tmp";
        free(w->temp);
        w->temp = strdup(name.c_str());
        if (!w->temp) {
            release(w);
            errno = ENOMEM;
            return NULL;
        }
        // O_EXCL refuses a name that exists already; EEXIST then leads to the next serial number.
        fd = open(w->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            int saved = errno;
            release(w);
            errno = saved;
            return NULL;
        }
    }
    if (fd < 0) {
        release(w);
        errno = EEXIST;
        return NULL;
    }
    // Set explicitly because the umask takes bits away from the mode given to open.
    if (keep_mode)
        fchmod(fd, old_status.st_mode & 07777);
    w->stream = fdopen(fd, "wb");
    if (!w->stream) {
        int saved = errno;
        close(fd);
        unlink(w->temp);
        release(w);
        errno = saved;
        return NULL;
    }
    return w;
}

FILE *safe_write_stream(SafeWrite *w) { return w ? w->stream : NULL; }

const char *safe_write_target(const SafeWrite *w) { return w ? w->target : NULL; }

// Pushes the data to the disk but keeps the stream open; the caller still has to commit or abort.
int safe_write_sync(SafeWrite *w)
{
    if (!w) {
        errno = EINVAL;
        return 0;
    }
    if (ferror(w->stream)) {
        errno = errno ? errno : EIO;
        return 0;
    }
    return fflush(w->stream) == 0 && fsync(fileno(w->stream)) == 0;
}

int safe_write_commit(SafeWrite *w)
{
    if (!w) {
        errno = EINVAL;
        return 0;
    }
    int saved = 0;
    if (ferror(w->stream))
        saved = errno ? errno : EIO;
    else if (fflush(w->stream) != 0 || fsync(fileno(w->stream)) != 0)
        saved = errno;
    // fclose can report a late write error too, but the first error is the one kept in saved.
    if (fclose(w->stream) != 0 && !saved)
        saved = errno ? errno : EIO;
    w->stream = NULL;
    // Comes after the fsync, so the target's name does not refer to data still on its way to the
    // disk. Skipped after an error, which leaves the old file as it was.
    if (!saved && rename(w->temp, w->target) != 0)
        saved = errno;
    if (saved) {
        unlink(w->temp);
        release(w);
        errno = saved;
        return 0;
    }
    sync_folder_of(w->target);
    release(w);
    return 1;
}

void safe_write_abort(SafeWrite *w)
{
    if (!w)
        return;
    // fclose and unlink may change errno, and the caller should still see the error that led here.
    int saved = errno;
    if (w->stream)
        fclose(w->stream);
    unlink(w->temp);
    release(w);
    errno = saved;
}

int safe_write_file(const char *target, const void *data, size_t size)
{
    SafeWrite *w = safe_write_begin(target);
    if (!w)
        return 0;
    if (size > 0 && fwrite(data, 1, size, w->stream) != size) {
        int saved = errno ? errno : EIO;
        safe_write_abort(w);
        errno = saved;
        return 0;
    }
    return safe_write_commit(w);
}
