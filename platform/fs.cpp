/*
 * Wraps the file-name system calls so that a path written with backslashes works like one with
 * slashes. Each function converts its own copy of the name, makes the call and reports failure as
 * the system does, with -1 or NULL and errno. Because of the conversion, a file whose real name
 * contains a backslash cannot be reached through these functions.
 */
#include "platform/fs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Every name reaches the system with '/' only. Fails (with errno) only for a NULL name or when
// memory runs out.
bool native_path(const char *path, std::string &out)
{
    if (!path) {
        errno = EFAULT;
        return false;
    }
    // Callers expect an errno value, so the exception must not leave this function.
    try {
        out = path;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
    for (char &c : out)
        if (c == '\\')
            c = '/';
    return true;
}

}  // namespace

int fs_open(const char *path, int flags, int mode)
{
    std::string name;
    if (!native_path(path, name))
        return -1;
    // The mode matters only when the flags let the call create a file.
    int descriptor = open(name.c_str(), flags, static_cast<mode_t>(mode));
    if (descriptor < 0)
        return -1;
    // The system lets a folder be opened for reading, so the type is checked afterwards. Asking
    // the descriptor rather than the name ensures that the answer concerns the very object opened.
    struct stat info;
    if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(descriptor);
        // Set after close, which may itself change errno.
        errno = EISDIR;
        return -1;
    }
    return descriptor;
}

FILE *fs_fopen(const char *path, const char *mode)
{
    std::string name;
    if (!native_path(path, name))
        return nullptr;
    if (!mode) {
        errno = EINVAL;
        return nullptr;
    }
    FILE *stream = fopen(name.c_str(), mode);
    if (!stream)
        return nullptr;
    struct stat info;
    // The same folder check as in fs_open; fclose also closes the descriptor beneath the stream.
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

int fs_unlink(const char *path)
{
    std::string name;
    if (!native_path(path, name))
        return -1;
    return unlink(name.c_str());
}

int fs_rename(const char *old_path, const char *new_path)
{
    std::string from, to;
    if (!native_path(old_path, from) || !native_path(new_path, to))
        return -1;
    return rename(from.c_str(), to.c_str());
}

int fs_mkdir(const char *path, int mode)
{
    std::string name;
    if (!native_path(path, name))
        return -1;
    // The process's umask still removes bits from this mode.
    return mkdir(name.c_str(), static_cast<mode_t>(mode));
}

int fs_stat(const char *path, struct stat *info)
{
    std::string name;
    if (!native_path(path, name))
        return -1;
    return stat(name.c_str(), info);
}

int fs_lstat(const char *path, struct stat *info)
{
    std::string name;
    if (!native_path(path, name))
        return -1;
    // Describes a symbolic link itself, where fs_stat follows it to its target.
    return lstat(name.c_str(), info);
}

DIR *fs_opendir(const char *path)
{
    std::string name;
    if (!native_path(path, name))
        return nullptr;
    return opendir(name.c_str());
}

char *fs_getcwd(void)
{
    // The buffer grows until the whole name fits; ERANGE is the only reason to try again.
    for (size_t size = 256; size <= (size_t{1} << 20); size *= 2) {
        char *buffer = static_cast<char *>(malloc(size));
        if (!buffer)
            return nullptr;
        if (getcwd(buffer, size))
            return buffer;
        // Saved first, because free may change errno before the ERANGE test.
        int error = errno;
        free(buffer);
        if (error != ERANGE)
            return nullptr;
    }
    return nullptr;
}
