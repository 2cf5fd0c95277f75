/*
 * Looks up the home folder and login name in the password entry of the real user id, and the
 * program's own path through the /proc/self/exe link. Results are heap copies, because the entry
 * itself belongs to the C library.
 */
#include "platform/account.h"

#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

namespace {

// An empty field counts as no answer, just like a missing one.
char *copy_or_null(const char *text)
{
    if (!text || !*text)
        return nullptr;
    return strdup(text);
}

}  // namespace

char *account_home_dir(void)
{
    const struct passwd *entry = getpwuid(getuid());
    return entry ? copy_or_null(entry->pw_dir) : nullptr;
}

char *account_login_name(void)
{
    const struct passwd *entry = getpwuid(getuid());
    return entry ? copy_or_null(entry->pw_name) : nullptr;
}

char *account_exe_path(void)
{
    // readlink does not say whether it truncated: a result that fills the buffer may be cut.
    for (size_t size = 256; size <= (size_t{1} << 20); size *= 2) {
        char *buffer = static_cast<char *>(malloc(size));
        if (!buffer)
            return nullptr;
        ssize_t length = readlink("/proc/self/exe", buffer, size);
        if (length < 0) {
            free(buffer);
            return nullptr;
        }
        // readlink writes no terminator, so a usable result must leave one byte free; otherwise
        // the buffer doubles, up to 1 MiB.
        if (static_cast<size_t>(length) < size) {
            buffer[length] = '\0';
            return buffer;
        }
        free(buffer);
    }
    return nullptr;
}
