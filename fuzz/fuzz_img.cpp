// Fuzz target of the GEM IMG reader: detect, decode, and pack what was decoded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pictures/img.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PictureInfo pic;
    pic_init(&pic);
    if (!pic_img_detect(&pic, data, static_cast<int64_t>(size)) || pic.unsupported)
        return 0;
    // A tiny file may claim a picture of a gigabyte; such sizes say nothing more about the reader.
    if (pic.plane_size > (uint64_t{4} << 20))
        return 0;
    // Exactly plane_size bytes, so that a store past the end is caught.
    std::vector<unsigned char> planes(pic.plane_size);
    if (!pic_img_decode(planes.data(), planes.size(), data + pic.data_offset, pic.data_size, &pic))
        return 0;
    unsigned char *buffer = nullptr;
    if (pic_img_write_header(&buffer, 0, &pic) == 0)
        return 0;
    pic_img_encode(buffer, pic_img_buffer_size(&pic), planes.data(), planes.size(), &pic);
    free(buffer);
    return 0;
}
