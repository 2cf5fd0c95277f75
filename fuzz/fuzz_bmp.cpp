// Fuzz target of the Windows bitmap and icon codecs: detect, decode (with and without the icon
// mask) and write back what was read, on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/messages.h"
#include "foundation/program.h"
#include "pictures/bmp.h"

const char *const program_name = "fuzz_bmp";
int program_main(int argc, char **argv) { return 0; }

namespace {

void drop_message(FILE *, int, const char *) {}

// Writes a decoded picture again, into a buffer of exactly the size the header asks for, so that
// a write past its end is caught.
void write_back(PictureInfo pic, const std::vector<unsigned char> &planes)
{
    unsigned char *header = nullptr;
    const unsigned char *palette_map = pic.planes == 8 ? PIC_BMP_PLANE_OF_INDEX : nullptr;
    const unsigned char *pixel_map = pic.planes == 8 ? PIC_BMP_INDEX_OF_PLANE : nullptr;
    PictureInfo bmp = pic;
    const int64_t length = pic_bmp_write_header(&header, 0, &bmp, palette_map);
    if (length > 0) {
        std::vector<unsigned char> file(header, header + length + bmp.data_size);
        pic_bmp_encode(file.data(), file.size(), planes.data(), planes.size(), &bmp, 1, pixel_map);
    }
    free(header);
    header = nullptr;
    PictureInfo ico = pic;
    const int64_t ico_length = pic_ico_write_header(&header, 0, &ico, palette_map);
    if (ico_length > 0) {
        std::vector<unsigned char> file(header, header + ico_length + ico.data_size);
        const size_t mask = static_cast<size_t>(pic.line_bytes) * pic.height;
        const unsigned char *mask_plane =
            planes.size() >= pic.plane_size + mask ? planes.data() + pic.plane_size : nullptr;
        pic_ico_encode(file.data(), file.size(), planes.data(), planes.size(), mask_plane, mask,
                       &ico, pixel_map);
    }
    free(header);
}

void exercise(int (*detect)(PictureInfo *, const unsigned char *, int64_t),
              const unsigned char *data, int64_t size)
{
    PictureInfo pic;
    pic_init(&pic);
    if (!detect(&pic, data, size))
        return;
    // Pictures of every size are legal; keep the fuzzer's memory use bounded.
    const uint64_t mask = static_cast<uint64_t>(pic.line_bytes) * static_cast<uint64_t>(pic.height);
    if (pic.plane_size + mask > (uint64_t{64} << 20))
        return;
    for (int with_mask = 0; with_mask < 2; ++with_mask) {
        PictureInfo copy = pic;
        // Exactly the decoded size, so that a write past its end is caught.
        std::vector<unsigned char> planes(pic.plane_size + (with_mask ? mask : 0));
        if (pic_bmp_decode(planes.data(), planes.size(), data, size, &copy, with_mask))
            write_back(copy, planes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (message_set_hook(drop_message), true);
    (void)quiet;
    exercise(pic_bmp_detect, data, static_cast<int64_t>(size));
    exercise(pic_ico_detect, data, static_cast<int64_t>(size));
    return 0;
}
