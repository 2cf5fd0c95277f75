// Fuzz target of the IFF ILBM reader: detect and decode any bytes; a decoded picture is written
// again, packed and plain, and must read back to the same planes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pictures/iff.h"

namespace {

// Pictures whose planes would exceed this are skipped: a small file may claim a gigabyte.
constexpr uint64_t MAX_PLANES_BYTES = uint64_t{16} << 20;

void check_round_trip(const std::vector<unsigned char> &planes, PictureInfo pic, int compression)
{
    pic.compression = static_cast<int16_t>(compression);
    unsigned char *file = pic_iff_write_mem(planes.data(), planes.size(), &pic);
    if (!file)
        abort();  // every depth the reader decodes is one the writer covers
    PictureInfo again;
    pic_init(&again);
    if (!pic_iff_detect(&again, file, static_cast<int64_t>(pic.data_size)) ||
        again.plane_size != planes.size())
        abort();
    std::vector<unsigned char> back(again.plane_size);
    if (!pic_iff_decode(back.data(), back.size(), file + again.data_offset, again.data_size, &again) ||
        back != planes)
        abort();
    free(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PictureInfo pic;
    pic_init(&pic);
    if (!pic_iff_detect(&pic, data, static_cast<int64_t>(size)) || pic.plane_size > MAX_PLANES_BYTES)
        return 0;
    // Exactly plane_size bytes, so that a write past the end is caught.
    std::vector<unsigned char> planes(pic.plane_size);
    if (!pic_iff_decode(planes.data(), planes.size(), data + pic.data_offset, pic.data_size, &pic))
        return 0;
    check_round_trip(planes, pic, 1);
    check_round_trip(planes, pic, 0);
    return 0;
}
