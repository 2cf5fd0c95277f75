#include "platform/syserror.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// strerror_r comes in two shapes (XSI returns a status, GNU a text that may not be the buffer);
// overloads pick the text either way.
[[maybe_unused]] const char *chosen_text(int status, const char *buffer)
{
    return status == 0 ? buffer : nullptr;
}

[[maybe_unused]] const char *chosen_text(const char *text, const char *) { return text; }

}  // namespace

char *syserror_text(int errno_value)
{
    char buffer[512];
    buffer[0] = '\0';
    int saved = errno;
    const char *text = chosen_text(strerror_r(errno_value, buffer, sizeof buffer), buffer);
    errno = saved;
    if (!text || !*text)
        return nullptr;
    return strdup(text);
}
