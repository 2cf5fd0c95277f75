// Fuzz target of the Base64 codec: any text decodes or is refused without harm, what decodes
// re-encodes to text that decodes the same, and any bytes encode and decode back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "converters/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Base64Codec *codec = base64_new();  // reused, as a writer reuses its codec
    static Base64Codec *other = base64_new();
    if (!codec || !other)
        abort();
    std::vector<char> text(data, data + size);

    if (base64_decode(codec, size ? text.data() : nullptr, size)) {
        const size_t n = base64_data_length(codec);
        std::vector<unsigned char> decoded(base64_data(codec), base64_data(codec) + n);
        if (n > size)
            abort();
        if (n && (!base64_encode(other, decoded.data(), n) ||
                  !base64_decode(other, base64_text(other), base64_text_length(other)) ||
                  base64_data_length(other) != n || memcmp(base64_data(other), decoded.data(), n)))
            abort();
    } else if (base64_data_length(codec) != 0) {
        abort();
    }

    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data);
    if (base64_encode(codec, bytes, size) != (size > 0))
        abort();
    if (size == 0)
        return 0;
    if (base64_text_length(codec) != (size + 2) / 3 * 4 ||
        strlen(base64_text(codec)) != base64_text_length(codec))
        abort();
    if (!base64_decode(other, base64_text(codec), base64_text_length(codec)) ||
        base64_data_length(other) != size || memcmp(base64_data(other), data, size) != 0)
        abort();
    return 0;
}
