// Fuzz target: any bytes opened as a compiled hypertext, with every page and picture read.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <unistd.h>

#include "fuzz/input_file.h"
#include "fuzz/qdx_exercise.h"

const char *const program_name = "fuzz_qdx_open";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *errors = fuzz_sink();
    int fd = fuzz_input_file("fuzz.qdx", data, size);
    if (fd < 0)
        return 0;
    qdx_exercise_file("fuzz.qdx", fd, errors);
    close(fd);
    return 0;
}
