// Fuzz target: any bytes written back as source as vtc -r does it, with its pictures exported
// into a folder of the run and the reports of unknown sequences on.
#include <cstddef>
#include <cstdint>

#include "converters/source.h"
#include "fuzz/converter_run.h"

const char *const program_name = "fuzz_qdx_source";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_convert(data, size, program_name, write_source, nullptr);
}
