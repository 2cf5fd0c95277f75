// The lock file (lumora.lck) that serialises the rewrites of the reference indexes in one folder.
//
// The lock file holds its owner's process id ("1234\n"). Besides, the owner keeps the file open
// with an exclusive flock() for as long as it holds the lock; the flock ends by itself when the
// owner dies. The process id decides whether a lock is stale (its process no longer exists; a
// lock without one is judged by its age, below); the flock makes taking a stale lock over safe
// when several processes find it at once:
//
// - A lock file of ours appears only complete: a private file is written with the process id
//   and flocked, then link()ed to lumora.lck, which fails when a lock exists. (Where the file
//   system has no hard links, the lock is created exclusively in place and flocked before its id
//   is written.)
// - A lock file without a process id (left by an older writer, by a crash of the in-place
//   creation before its id was written, or by another program) is stale when nobody holds its
//   flock and it is older than the stale age: a younger one may be an in-place lock between its
//   creation and its flock. An in-place creator that gets its flock only after its file was
//   taken over finds the name standing for another file and competes again.
// - lumora.lck is unlinked only by a process that holds the flock of the very file the name
//   stands for (checked by device and inode under the flock): its owner when it is done, or a
//   process that found the id of a dead process in it. Since the flock is exclusive, no two
//   processes can both act on one lock file, and a live owner's file (flocked by its owner) is
//   never removed by anyone else.
// - Taking over is removing the stale file and then competing for a new lock through link()
//   like everybody else, so exactly one process wins, whether the lock was stale or not.
// - Rewrites make their new index under the lock, so while a process holds it no rewrite of a
//   live process that takes the lock is under way in the folder: the temporary indexes of dead
//   processes found then are leftovers of killed rewrites, and are removed.
#include "document/ref_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/fd_io.h"
#include "foundation/catalog.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "platform/fs.h"

struct RefLock {
    std::string path;
    int fd;
};

namespace {

int wait_limit_ms = REF_LOCK_WAIT_MS;
int stale_age_ms = REF_LOCK_STALE_AGE_MS;

std::string native(const char *path)
{
    std::string name = path;
    path_to_slashes(name.data());
    return name;
}

// Microseconds: a wait counted in whole milliseconds could end up to one before its limit.
int64_t now_us()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void sleep_us(int64_t microseconds)
{
    struct timespec left = {static_cast<time_t>(microseconds / 1000000),
                            static_cast<long>(microseconds % 1000000) * 1000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 1 when path still names the file open on fd.
bool names_file(const std::string &path, int fd)
{
    struct stat at_fd, at_path;
    return fstat(fd, &at_fd) == 0 && stat(path.c_str(), &at_path) == 0 && same_file(at_fd, at_path);
}

bool process_is_gone(long pid)
{
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Whether the file was last written at least stale_age_ms ago. Either way round: a time far in
// the future (a skewed clock, a copied file) is no lock being made right now either, and a lock
// that never ages would never be taken over.
bool old_enough(const struct stat &info)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Beyond a million seconds apart the milliseconds below could overflow; such a file is old.
    constexpr time_t far = 1000000;
    if (info.st_mtim.tv_sec < now.tv_sec - far || info.st_mtim.tv_sec > now.tv_sec + far)
        return true;
    int64_t age = (static_cast<int64_t>(now.tv_sec) - info.st_mtim.tv_sec) * 1000 +
                  (now.tv_nsec - info.st_mtim.tv_nsec) / 1000000;
    return age >= stale_age_ms || -age >= stale_age_ms;
}

// The process id a lock file holds: decimal digits and an optional newline, the whole file; 0 for
// anything else (an empty file, foreign contents, or more bytes than any id takes: a NUL or a
// 32nd byte does not end an id).
long read_holder(int fd)
{
    char text[32];
    ssize_t n;
    do
        n = pread(fd, text, sizeof text, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0 || static_cast<size_t>(n) == sizeof text)
        return 0;
    size_t length = static_cast<size_t>(n);
    if (text[length - 1] == '\n')
        length--;
    if (length == 0)
        return 0;
    long pid = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        pid = pid * 10 + (text[i] - '0');
        if (pid > INT32_MAX)
            return 0;
    }
    return pid;
}

std::string pid_line() { return std::to_string(static_cast<long>(getpid())) + "\n"; }

enum class Create { created, exists, failed };

// Flocks the new file fd made at path and writes this process's id into it. On failure the file
// is removed and closed, and errno tells why.
bool stamp_new_file(int fd, const std::string &path)
{
    flock(fd, LOCK_EX);
    std::string line = pid_line();
    if (fd_write_all(fd, line.data(), line.size()))
        return true;
    int saved = errno;
    unlink(path.c_str());
    close(fd);
    errno = saved;
    return false;
}

// The fallback for file systems without hard links: create in place, flock, then the id.
Create create_in_place(const std::string &path, int *out)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? Create::exists : Create::failed;
    // Until the flock the file is an empty lock that nobody holds: a waiter may have taken it
    // over (and somebody else made a new lock) if this process stalled that long.
    flock(fd, LOCK_EX);
    if (!names_file(path, fd)) {
        close(fd);
        return Create::exists;
    }
    if (!stamp_new_file(fd, path))
        return Create::failed;
    *out = fd;
    return Create::created;
}

Create try_create(const std::string &path, int *out)
{
    static unsigned serial;
    int fd = -1;
    std::string own;
    // A private name can be left over by a dead process of the same id: take the next one.
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        own = path + "." + std::to_string(static_cast<long>(getpid())) + "." + std::to_string(++serial);
        fd = open(own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return Create::failed;
    }
    if (fd < 0)
        return Create::failed;
    // Nobody else knows this file yet, so the flock is granted at once.
    if (!stamp_new_file(fd, own))
        return Create::failed;
    int linked = link(own.c_str(), path.c_str());
    int link_error = errno;
    unlink(own.c_str());
    if (linked == 0) {
        *out = fd;
        return Create::created;
    }
    close(fd);
    if (link_error == EEXIST)
        return Create::exists;
    if (link_error == EPERM || link_error == ENOTSUP || link_error == EOPNOTSUPP ||
        link_error == EMLINK || link_error == ENOSYS)
        return create_in_place(path, out);
    errno = link_error;
    return Create::failed;
}

enum class Look { retry, wait };

// Looks at the lock file that exists at path and removes it when its process is gone. *holder
// receives the process id found (0 when unknown).
Look clear_if_stale(const std::string &path, long *holder)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? Look::retry : Look::wait;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Its owner holds it (or the file system keeps no flocks: then it is never taken over).
        *holder = read_holder(fd);
        close(fd);
        return Look::wait;
    }
    // Under the flock nobody else removes this file; but the name may already stand for
    // another file (the owner left and somebody took a new lock): then look again.
    struct stat at_fd, at_path;
    if (fstat(fd, &at_fd) != 0 || stat(path.c_str(), &at_path) != 0 || !same_file(at_fd, at_path)) {
        close(fd);
        return Look::retry;
    }
    long pid = read_holder(fd);
    *holder = pid;
    // A lock with this process's own id that this process does not hold (it would hold the
    // flock) was left by a dead process that had the same id.
    bool stale = pid > 0 ? pid == static_cast<long>(getpid()) || process_is_gone(pid) : old_enough(at_fd);
    Look result = Look::wait;
    if (stale && unlink(path.c_str()) == 0)
        result = Look::retry;
    close(fd);
    return result;
}

// A decimal number without leading zero that fits 32 bits, read from *text onwards; 0 when there
// is none. *text moves behind its digits.
long read_name_number(const char **text)
{
    const char *digit = *text;
    if (*digit < '1' || *digit > '9')
        return 0;
    long value = 0;
    for (; *digit >= '0' && *digit <= '9'; digit++) {
        value = value * 10 + (*digit - '0');
        if (value > INT32_MAX)
            return 0;
    }
    *text = digit;
    return value;
}

// The process id in the name of a rewrite's temporary index (ref_rewrite_begin in
// ref_modules.h): "qd(<pid>).ref", or "qd(<pid>.<n>).ref" when the first name was taken, exactly.
// 0 for every other name.
long temp_name_pid(const char *name)
{
    static const char prefix[] = "qd(";
    if (!name || strncmp(name, prefix, sizeof prefix - 1) != 0)
        return 0;
    const char *rest = name + sizeof prefix - 1;
    long pid = read_name_number(&rest);
    if (pid > 0 && *rest == '.') {
        ++rest;
        if (read_name_number(&rest) == 0)
            return 0;
    }
    return pid > 0 && strcmp(rest, ").ref") == 0 ? pid : 0;
}

// Removes the temporary indexes of processes that no longer exist from folder; only regular
// files, and nothing is reported: a file that stays is only a file too many.
void remove_dead_temporaries(const char *folder)
{
    DirHandle *directory = dir_open(folder);
    if (!directory)
        return;
    while (char *name = dir_read_name(directory)) {
        long pid = temp_name_pid(name);
        if (pid > 0 && process_is_gone(pid)) {
            char *path = path_join(folder, name, nullptr);
            struct stat info;
            if (path && fs_lstat(path, &info) == 0 && S_ISREG(info.st_mode))
                file_unlink(path);
            free(path);
        }
        free(name);
    }
    dir_close(directory);
}

void report_timeout(const std::string &path, long holder, int milliseconds)
{
    int seconds = (milliseconds + 999) / 1000;
    char *text;
    if (holder > 0)
        text = string_printf(msg_translate_plural("lumora", "still locked by process %ld after %d second",
                                                  "still locked by process %ld after %d seconds",
                                                  static_cast<unsigned long>(seconds)),
                             holder, seconds);
    else
        text = string_printf(msg_translate_plural("lumora", "still locked after %d second",
                                                  "still locked after %d seconds",
                                                  static_cast<unsigned long>(seconds)),
                             seconds);
    print_error_line(path.c_str(), text ? text : "");
    free(text);
}

}  // namespace

char *ref_index_folder(const char *index_path)
{
    if (!index_path)
        return nullptr;
    char *folder = path_dirname(index_path);
    if (folder && !*folder) {
        free(folder);
        bool below_root = index_path[0] == '/' || index_path[0] == '\\';
        return string_dup(below_root ? "/" : ".");
    }
    return folder;
}

char *ref_lock_path(const char *index_path)
{
    char *folder = ref_index_folder(index_path);
    char *path = folder ? path_join(folder, REF_LOCK_NAME, nullptr) : nullptr;
    free(folder);
    return path;
}

RefLock *ref_lock_acquire(const char *index_path)
{
    char *folder = ref_index_folder(index_path);
    if (!folder) {
        errno = index_path ? ENOMEM : EINVAL;
        print_last_errno(index_path ? index_path : "");
        return nullptr;
    }
    RefLock *lock = ref_lock_acquire_folder(folder);
    free(folder);
    return lock;
}

RefLock *ref_lock_acquire_folder(const char *folder)
{
    char *lock_name = folder ? path_join(folder, REF_LOCK_NAME, nullptr) : nullptr;
    if (!lock_name) {
        errno = folder ? ENOMEM : EINVAL;
        print_last_errno(folder ? folder : "");
        return nullptr;
    }
    std::string path = native(lock_name);
    free(lock_name);

    int limit = wait_limit_ms;
    int64_t deadline = now_us() + static_cast<int64_t>(limit) * 1000;
    long holder = 0;
    bool cleared = false;
    for (;;) {
        int fd = -1;
        Create created = try_create(path, &fd);
        if (created == Create::created) {
            RefLock *lock = new (std::nothrow) RefLock{path, fd};
            if (!lock) {
                unlink(path.c_str());
                close(fd);
                errno = ENOMEM;
                print_last_errno(path.c_str());
                return nullptr;
            }
            remove_dead_temporaries(folder);
            return lock;
        }
        if (created == Create::failed) {
            print_last_errno(path.c_str());
            return nullptr;
        }
        Look look = clear_if_stale(path, &holder);
        // A lock that has just gone (or was just found stale) is competed for once more before
        // the limit is looked at, so that a wait never ends on a lock that is no longer there;
        // even a lock that keeps changing hands ends the wait at the limit.
        if (look == Look::retry && !cleared) {
            cleared = true;
            continue;
        }
        cleared = false;
        int64_t now = now_us();
        if (now >= deadline) {
            report_timeout(path, holder, limit);
            return nullptr;
        }
        if (look == Look::wait)
            sleep_us(std::min<int64_t>(static_cast<int64_t>(REF_LOCK_POLL_MS) * 1000, deadline - now));
    }
}

void ref_lock_release(RefLock *lock)
{
    if (!lock)
        return;
    int saved = errno;
    struct stat at_fd, at_path;
    if (fstat(lock->fd, &at_fd) == 0 && stat(lock->path.c_str(), &at_path) == 0 &&
        same_file(at_fd, at_path) && read_holder(lock->fd) == static_cast<long>(getpid()))
        unlink(lock->path.c_str());
    close(lock->fd);
    delete lock;
    errno = saved;
}

void ref_lock_set_wait_limit(int milliseconds)
{
    wait_limit_ms = milliseconds > 0 ? milliseconds : REF_LOCK_WAIT_MS;
}

void ref_lock_set_stale_age(int milliseconds)
{
    stale_age_ms = milliseconds > 0 ? milliseconds : REF_LOCK_STALE_AGE_MS;
}
