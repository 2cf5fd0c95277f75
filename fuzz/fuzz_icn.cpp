// Fuzz target of the GEM icon source reader: detect, decode with and without the mask, and write
// the picture again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pictures/icn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PictureInfo pic;
    pic_init(&pic);
    if (!pic_icn_detect(&pic, data, static_cast<int64_t>(size)))
        return 0;
    const uint64_t mask = static_cast<uint64_t>(pic.height) * static_cast<uint64_t>(pic.line_bytes);
    // A few bytes may declare a picture of a gigabyte; such sizes say nothing more about the reader.
    if (pic.plane_size + mask > (uint64_t{4} << 20))
        return 0;
    for (int with_mask : {0, 1}) {
        // Exactly the bytes the decode needs, so that a store past the end is caught.
        std::vector<unsigned char> planes(pic.plane_size + (with_mask ? mask : 0));
        if (!pic_icn_decode(planes.data(), planes.size(), data, static_cast<int64_t>(size), &pic,
                            with_mask))
            continue;
        size_t length = 0;
        free(pic_icn_write(planes.data(), planes.size(), &pic, with_mask, &length));
    }
    return 0;
}
