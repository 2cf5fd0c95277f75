// Fuzz target: any bytes opened as a reference index, listed, searched and written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

#include "foundation/startup.h"
#include "fuzz/ref_exercise.h"

const char *const program_name = "fuzz_ref_open";

// The readers' error lines are of no interest here, only that nothing goes wrong on the way.
void print_error_line(const char *context, const char *text) {}

int program_main(int argc, char **argv) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *sink = fopen("/dev/null", "w");
    int fd = memfd_create("fuzz.ref", 0);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ref_exercise_file("fuzz.ref", fd, sink);
    close(fd);
    return 0;
}
