// Fuzz target of the LH5 decoder: the first three bytes choose the output size (below 1 MiB),
// the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/lh5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    size_t n = (size_t{data[0]} | size_t{data[1]} << 8 | size_t{data[2]} << 16) & 0xFFFFF;
    // An output buffer of exactly n bytes, so that a write past its end is caught.
    std::vector<unsigned char> out(n);
    lh5_decode(out.data(), n, data + 3, size - 3);
    return 0;
}
