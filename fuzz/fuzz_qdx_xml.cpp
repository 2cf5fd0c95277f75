// Fuzz target: any bytes written as one XML document as vtc --xml does it, its pictures embedded
// and the reports of unknown sequences on.
#include <cstddef>
#include <cstdint>

#include "converters/xml.h"
#include "foundation/charset.h"
#include "fuzz/converter_run.h"

const char *const program_name = "fuzz_qdx_xml";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_convert(data, size, program_name, write_xml,
                        [](CompilerOptions *opts, QdxDocument *, const std::string &, size_t) {
                            opts->mode = MODE_XML;
                            opts->charset = CHARSET_UTF8;
                        });
}
