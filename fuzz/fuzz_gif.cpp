// Fuzz target of the GIF reader: detect and decode any bytes; a decoded picture is written
// again, packed and plain, and must read back to the same planes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pictures/gif.h"

namespace {

// Screens whose planes would exceed this are skipped: a 13-byte file may claim a gigabyte, and
// smaller screens keep the round trips fast.
constexpr uint64_t MAX_PLANES_BYTES = uint64_t{64} << 10;

void check_round_trip(const unsigned char *planes, PictureInfo pic, int compression)
{
    pic.compression = static_cast<int16_t>(compression);
    unsigned char *file = pic_gif_write_mem(planes, pic.plane_size, &pic);
    if (!file)
        abort();  // every depth the reader gives is one the writer covers
    PictureInfo again;
    pic_init(&again);
    unsigned char *back = nullptr;
    if (!pic_gif_decode_mem(&back, 0, file, static_cast<int64_t>(pic.data_size), &again) ||
        again.plane_size != pic.plane_size || memcmp(back, planes, pic.plane_size) != 0)
        abort();
    free(back);
    free(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PictureInfo pic;
    pic_init(&pic);
    if (!pic_gif_detect(&pic, data, static_cast<int64_t>(size)))
        return 0;
    uint64_t widest = (uint64_t(pic.width) + 15) / 16 * 2 * 8 * uint64_t(pic.height);
    if (widest > MAX_PLANES_BYTES)
        return 0;
    unsigned char *planes = nullptr;
    if (pic_gif_decode_mem(&planes, 0, data, static_cast<int64_t>(size), &pic)) {
        check_round_trip(planes, pic, 1);
        check_round_trip(planes, pic, 0);
        free(planes);
    }
    return 0;
}
