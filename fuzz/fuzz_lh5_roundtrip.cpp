// Fuzz target of the LH5 encoder: whatever it is given must decode back exactly, whatever the
// block size (chosen by the first byte), and the size-limited encoding must agree with the full
// one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/lh5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t block_size = data[0] == 0 ? 0 : size_t{data[0]} * 64;
    const unsigned char *source = data + 1;
    size_t n = size - 1;
    std::vector<unsigned char> stream;
    if (!lh5_encode_vector(source, n, block_size, &stream))
        abort();
    std::vector<unsigned char> back(n);
    if (!lh5_decode(back.data(), n, stream.data(), stream.size()))
        abort();
    if (n && memcmp(back.data(), source, n) != 0)
        abort();
    std::vector<unsigned char> limited(n);
    size_t written = 0;
    int r = lh5_encode_buffer(source, n, block_size, limited.data(), n, &written);
    bool shorter = stream.size() < n;
    if (r != (shorter ? LH5_ENCODE_PACKED : LH5_ENCODE_TOO_LONG))
        abort();
    if (shorter &&
        (written != stream.size() || memcmp(limited.data(), stream.data(), written) != 0))
        abort();
    return 0;
}
