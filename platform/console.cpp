#include "platform/console.h"

#include <unistd.h>

namespace {

// A kept answer for one standard stream; it holds while the stream keeps its descriptor.
struct KeptAnswer {
    int descriptor;  // -1: not asked yet
    int terminal;
};

KeptAnswer kept[3] = {{-1, 0}, {-1, 0}, {-1, 0}};

KeptAnswer *kept_answer(FILE *stream)
{
    if (stream == stdin)
        return &kept[0];
    if (stream == stdout)
        return &kept[1];
    if (stream == stderr)
        return &kept[2];
    return nullptr;
}

}  // namespace

int platform_stream_is_terminal(FILE *stream)
{
    if (!stream)
        return 0;
    int descriptor = fileno(stream);
    if (descriptor < 0)
        return 0;
    KeptAnswer *answer = kept_answer(stream);
    if (answer && answer->descriptor == descriptor)
        return answer->terminal;
    int terminal = isatty(descriptor) ? 1 : 0;
    if (answer)
        *answer = {descriptor, terminal};
    return terminal;
}

void platform_stream_forget(FILE *stream)
{
    if (KeptAnswer *answer = kept_answer(stream))
        answer->descriptor = -1;
}
