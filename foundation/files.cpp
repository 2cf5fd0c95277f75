/*
 * Wraps opening, status and listing of files behind UTF-8 names and a system-independent FileStat
 * record. Most calls pass straight to the fs_ layer; file_stat adds fixed rules for names that end
 * in a separator. dir_walk reads and sorts a whole folder through sorted_entries, then visits its
 * entries, calling itself for subfolders. Failures come back as -1 or NULL with the reason in
 * errno, while the walks answer with 1 or 0.
 */
#include "foundation/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/fs.h"

// fill_record copies st_mode unchanged, so callers can test it with the header's own constants and
// need no system header. A platform with other bits stops the build here.
static_assert(S_IFMT == FILE_TYPE_MASK && S_IFDIR == FILE_TYPE_DIRECTORY &&
                  S_IFREG == FILE_TYPE_REGULAR,
              "the FileStat mode carries the system's file-type bits unchanged");

// Keeps the system's DIR type out of the header. The handle owns the stream, and dir_close
// releases both.
struct DirHandle {
    DIR *stream;
};

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Saturates instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704.
uint32_t clamp32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

void fill_record(const struct stat &info, FileStat *record)
{
    record->device = static_cast<uint64_t>(info.st_dev);
    record->inode = static_cast<uint64_t>(info.st_ino);
    record->mode = static_cast<uint32_t>(info.st_mode);
    record->links = clamp32(static_cast<uint64_t>(info.st_nlink));
    record->user = static_cast<uint32_t>(info.st_uid);
    record->group = static_cast<uint32_t>(info.st_gid);
    record->special_device = static_cast<uint64_t>(info.st_rdev);
    record->size = static_cast<int64_t>(info.st_size);
    record->access_time = static_cast<int64_t>(info.st_atime);
    record->modification_time = static_cast<int64_t>(info.st_mtime);
    record->change_time = static_cast<int64_t>(info.st_ctime);
}

// Status with the same trailing-separator rules whatever the system makes of a name like "x/":
// a name ending in a separator must be a folder.
int stat_with_retry(const char *path, FileStat *record)
{
    struct stat info;
    if (fs_stat(path, &info) == 0) {
        fill_record(info, record);
        size_t length = strlen(path);
        // Some systems accept "x/" for a regular file x; the trailing separator asks for a folder,
        // so this becomes an error.
        if (!S_ISDIR(info.st_mode) && length > 0 && is_separator(path[length - 1])) {
            errno = ENOTDIR;
            return -1;
        }
        return 0;
    }
    *record = FileStat{};
    // Only a name that was not found gets a second try. Other errors, such as a denied access, and
    // the empty name are reported as they are.
    if (errno != ENOENT || !*path)
        return -1;

    std::string retry;
    bool removed = false;
    try {
        retry = path;
        if (is_separator(retry.back())) {
            while (!retry.empty() && is_separator(retry.back()))
                retry.pop_back();
            // A name made of separators alone, such as "//", means the root; stripping it must not
            // leave an empty name.
            if (retry.empty())
                retry = "/";
            removed = true;
        } else {
            retry += '/';
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
    if (fs_stat(retry.c_str(), &info) != 0)
        return -1;
    // Without the separator a regular file can now be found, but the caller asked for a folder:
    // "x/" must still fail if x is a file.
    if (removed && !S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    fill_record(info, record);
    return 0;
}

// The entry names of one folder, without "." and "..", in bytewise order so that every walk
// visits files in the same order on every machine. False when the folder cannot be read.
bool sorted_entries(const char *folder, std::vector<std::string> &names)
{
    DirHandle *directory = dir_open(folder);
    if (!directory)
        return false;
    bool complete = true;
    try {
        while (const struct dirent *entry = readdir(directory->stream)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            names.emplace_back(entry->d_name);
        }
        // Strings compare by unsigned byte value, whatever the locale: "B" comes before "a".
        std::sort(names.begin(), names.end());
    } catch (const std::bad_alloc &) {
        complete = false;
    }
    // Reached after a failed allocation as well, so the stream is closed on both paths.
    dir_close(directory);
    return complete;
}

}  // namespace

int file_open(const char *path, int flags, int mode) { return fs_open(path, flags, mode); }

int file_close(int descriptor) { return close(descriptor); }

FILE *file_fopen(const char *path, const char *mode) { return fs_fopen(path, mode); }

int file_fclose(FILE *stream) { return stream ? fclose(stream) : EOF; }

int file_unlink(const char *path) { return fs_unlink(path); }

int file_rename(const char *old_path, const char *new_path) { return fs_rename(old_path, new_path); }

int file_stat(const char *path, FileStat *record)
{
    if (!record) {
        errno = EFAULT;
        return -1;
    }
    if (!path) {
        *record = FileStat{};
        errno = EFAULT;
        return -1;
    }
    return stat_with_retry(path, record);
}

int file_fstat(int descriptor, FileStat *record)
{
    if (!record) {
        errno = EFAULT;
        return -1;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        *record = FileStat{};
        return -1;
    }
    fill_record(info, record);
    return 0;
}

DirHandle *dir_open(const char *path)
{
    DIR *stream = fs_opendir(path);
    if (!stream)
        return nullptr;
    DirHandle *directory = static_cast<DirHandle *>(malloc(sizeof(DirHandle)));
    if (!directory) {
        closedir(stream);
        // Set after closedir, which may change errno itself.
        errno = ENOMEM;
        return nullptr;
    }
    directory->stream = stream;
    return directory;
}

// Returns the next name as a copy for the caller to free, in the system's order and including "."
// and "..", which dir_walk leaves out. NULL marks the end.
char *dir_read_name(DirHandle *directory)
{
    if (!directory)
        return nullptr;
    const struct dirent *entry = readdir(directory->stream);
    return entry ? string_dup(entry->d_name) : nullptr;
}

void dir_close(DirHandle *directory)
{
    if (!directory)
        return;
    closedir(directory->stream);
    free(directory);
}

// Returns 1 when the walk ran to its end and 0 when a callback stopped it or a path could not be
// built. result_if_unreadable covers this folder only, and also a NULL folder or callback.
int dir_walk(const char *folder, DirWalkCallback callback, void *argument, int result_if_unreadable)
{
    if (!folder || !callback)
        return result_if_unreadable;
    std::vector<std::string> names;
    if (!sorted_entries(folder, names))
        return result_if_unreadable;
    // The listing is complete and its stream closed before the first callback, so deep trees hold
    // no stream open per level. An entry that a callback has deleted meanwhile fails fs_lstat and
    // is skipped.
    for (const std::string &name : names) {
        char *path = path_join(folder, name.c_str(), nullptr);
        if (!path)
            return 0;
        int result = 1;
        // Links are looked at themselves first: a link to a folder is never entered (one that
        // points upwards would never end), a link to a regular file counts as that file.
        struct stat info;
        if (fs_lstat(path, &info) == 0) {
            // Passing 1 makes an unreadable subfolder count as an empty one: the walk goes on with
            // its neighbours.
            if (S_ISDIR(info.st_mode))
                result = dir_walk(path, callback, argument, 1);
            else if (S_ISREG(info.st_mode))
                result = callback(path, argument);
            else if (S_ISLNK(info.st_mode) && fs_stat(path, &info) == 0 && S_ISREG(info.st_mode))
                result = callback(path, argument);
        }
        // The path lives only for the duration of the callback, which has to copy it to keep it.
        free(path);
        if (result == 0)
            return 0;
    }
    return 1;
}

int dir_walk_simple(const char *folder, DirWalkCallback callback, void *argument)
{
    // With 0 for an unreadable folder, the caller cannot tell it from a walk that a callback
    // stopped.
    return dir_walk(folder, callback, argument, 0);
}

