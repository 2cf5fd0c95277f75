#include "platform/console.h"

#include <unistd.h>

int platform_stream_is_terminal(FILE *stream)
{
    if (!stream)
        return 0;
    int descriptor = fileno(stream);
    if (descriptor < 0)
        return 0;
    return isatty(descriptor) ? 1 : 0;
}
