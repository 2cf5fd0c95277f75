#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <new>
#include <vector>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// A program that is missing or cannot be executed must fail the spawn itself, not come back as
// exit code 127 of a child that never ran. glibc reports the exec failure of the child through
// posix_spawnp's result from 2.24 on (the child runs on a vfork-like clone and hands its errno
// back before it exits), and so does musl; an older glibc would not.
#if defined(__GLIBC__) && (__GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 24))
#error "posix_spawnp of this C library does not report a failed exec"
#endif

namespace {

std::vector<pid_t> &detached_children()
{
    static std::vector<pid_t> children;
    return children;
}

int exit_code_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 128;
}

// The child starts with every signal at its default and none blocked: what the caller ignores
// or blocks (a GUI ignores SIGPIPE, for one) is no business of the program it starts.
bool prepare_attributes(posix_spawnattr_t *attributes)
{
    if (posix_spawnattr_init(attributes) != 0)
        return false;
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigemptyset(&none);
    if (posix_spawnattr_setsigdefault(attributes, &all) != 0 ||
        posix_spawnattr_setsigmask(attributes, &none) != 0 ||
        posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0) {
        posix_spawnattr_destroy(attributes);
        return false;
    }
    return true;
}

}  // namespace

int spawn_program(int mode, int argc, const char *const *argv)
{
    process_reap_detached();
    if ((mode != SPAWN_WAIT && mode != SPAWN_NOWAIT) || argc < 1 || !argv || !argv[0]) {
        errno = EINVAL;
        return -1;
    }
    // An empty name is no program; PATH would be searched for a folder.
    if (!argv[0][0]) {
        errno = ENOENT;
        return -1;
    }
    std::vector<char *> vector;
    try {
        vector.reserve(static_cast<size_t>(argc) + 1);
        for (int i = 0; i < argc; ++i) {
            if (!argv[i]) {
                errno = EINVAL;
                return -1;
            }
            // posix_spawnp reads the strings and never writes them.
            vector.push_back(const_cast<char *>(argv[i]));
        }
        vector.push_back(nullptr);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
    posix_spawnattr_t attributes;
    if (!prepare_attributes(&attributes)) {
        errno = ENOMEM;
        return -1;
    }
    pid_t child = 0;
    int failure = posix_spawnp(&child, vector[0], nullptr, &attributes, vector.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    if (mode == SPAWN_NOWAIT)
        return static_cast<int>(child);
    return process_wait(static_cast<int>(child));
}

int process_poll(int pid, int *exit_code)
{
    if (pid <= 0) {
        errno = ECHILD;
        return -1;
    }
    int status = 0;
    pid_t result;
    do {
        result = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return -1;
    if (result == 0)
        return 0;
    if (exit_code)
        *exit_code = exit_code_of(status);
    return 1;
}

int process_wait(int pid)
{
    if (pid <= 0) {
        errno = ECHILD;
        return -1;
    }
    int status = 0;
    pid_t result;
    do {
        result = waitpid(static_cast<pid_t>(pid), &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return -1;
    return exit_code_of(status);
}

void process_detach(int pid)
{
    if (pid <= 0)
        return;
    try {
        detached_children().push_back(static_cast<pid_t>(pid));
    } catch (const std::bad_alloc &) {
        // Without room to remember it the child is waited for now rather than left a zombie.
        process_wait(pid);
    }
    process_reap_detached();
}

int process_reap_detached(void)
{
    const int saved = errno;
    std::vector<pid_t> &children = detached_children();
    size_t kept = 0;
    for (pid_t child : children) {
        int code = 0;
        // An id that is gone already (ECHILD) has nothing left to reap either.
        if (process_poll(static_cast<int>(child), &code) == 0)
            children[kept++] = child;
    }
    children.resize(kept);
    errno = saved;
    return static_cast<int>(kept);
}
