// Fuzz target of the Atari and PNG recognisers: any bytes, and what a recogniser accepts must
// describe a picture inside the file with a size the record can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pictures/atari.h"
#include "pictures/png.h"

namespace {

bool plausible(const PictureInfo &pic, size_t size)
{
    if (pic.width < 1 || pic.height < 1 || pic.width > PIC_MAX_DIMENSION ||
        pic.height > PIC_MAX_DIMENSION)
        return false;
    if (pic.data_offset < 0 || static_cast<uint64_t>(pic.data_offset) > size ||
        pic.data_size > size - static_cast<uint64_t>(pic.data_offset))
        return false;
    switch (pic.planes) {
    case 1: case 2: case 4: case 8: case 16: case 32:
        return pic.plane_size == static_cast<uint64_t>(pic.height) * pic.line_bytes * pic.planes;
    default:
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly size bytes, so that a read past the end is caught even for size 0.
    std::vector<unsigned char> bytes(data, data + size);
    const unsigned char *p = size ? bytes.data() : nullptr;
    static const PictureDetector detectors[] = {pic_imagic_detect, pic_stad_detect,
                                                pic_screen_palette_detect, pic_degas_detect,
                                                pic_neo_detect, pic_png_detect};
    PictureInfo fresh;
    pic_init(&fresh);
    for (PictureDetector detect : detectors) {
        PictureInfo pic;
        pic_init(&pic);
        const int r = detect(&pic, p, static_cast<int64_t>(size));
        if (r == 1 && !plausible(pic, size))
            abort();
        if (r == 0 && memcmp(&pic, &fresh, sizeof pic) != 0)
            abort();
        if (r != 0 && r != 1)
            abort();
        uint16_t words[16], again[16];
        pic_palette_to_st(words, &pic);
        pic_palette_from_st(&pic, words);
        pic_palette_to_st(again, &pic);
        if (memcmp(words, again, sizeof words) != 0)
            abort();
    }
    return 0;
}
