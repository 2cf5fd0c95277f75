// The frame of the fuzz targets that read their input as a file, the way the programs get one:
// the hooks of a console program, with the readers' messages dropped, and the input in a memory
// file. It defines the hooks, so only the one source of such a target includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

#include "foundation/messages.h"
#include "foundation/startup.h"

// The readers' messages are of no interest here, only that nothing goes wrong on the way.
inline void fuzz_drop_message(FILE *stream, int how, const char *text) {}
[[maybe_unused]] static const MessageHook fuzz_console_hook = message_set_hook(fuzz_drop_message);

int program_main(int argc, char **argv) { return 0; }

// Where the readers' output goes: nowhere, opened once for the whole run.
inline FILE *fuzz_sink()
{
    static FILE *sink = fopen("/dev/null", "w");
    return sink;
}

// A memory file named name that holds the input, or -1 when the system gives none. A write that
// stops early leaves what came before: the readers see a shorter file, never an error.
inline int fuzz_input_file(const char *name, const uint8_t *data, size_t size)
{
    int fd = memfd_create(name, 0);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return fd;
}
