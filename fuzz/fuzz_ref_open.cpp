// Fuzz target: any bytes opened as a reference index, listed, searched and written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <unistd.h>

#include "fuzz/input_file.h"
#include "fuzz/ref_exercise.h"

const char *const program_name = "fuzz_ref_open";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *sink = fuzz_sink();
    int fd = fuzz_input_file("fuzz.ref", data, size);
    if (fd < 0)
        return 0;
    ref_exercise_file("fuzz.ref", fd, sink);
    close(fd);
    return 0;
}
