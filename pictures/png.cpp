#include "pictures/png.h"

#include <cstring>

namespace {

// PNG numbers are big-endian; every read below names the limit it was checked against.
uint32_t get_be32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int64_t SHORTEST = 24;   // signature, one chunk head and IHDR's width and height
constexpr int64_t CHUNK_HEAD = 8;  // length and type
constexpr int64_t CHUNK_CRC = 4;
constexpr int64_t IHDR_LENGTH = 13;

enum ColourType { GREY = 0, RGB = 2, INDEXED = 3, GREY_ALPHA = 4, RGB_ALPHA = 6 };

// Bits per pixel of a colour type at a depth, 0 for a combination this system does not take:
// depths above 8 have no plane count here, and PNG itself allows only these.
int planes_for(unsigned colour_type, unsigned depth)
{
    const bool small_depth = depth == 1 || depth == 2 || depth == 4 || depth == 8;
    switch (colour_type) {
    case GREY:
    case INDEXED:
        return small_depth ? static_cast<int>(depth) : 0;
    case GREY_ALPHA:
        return depth == 8 ? 16 : 0;
    case RGB:
    case RGB_ALPHA:
        return depth == 8 ? 32 : 0;
    default:
        return 0;
    }
}

bool valid_dimension(uint32_t n) { return n >= 1 && n <= static_cast<uint32_t>(PIC_MAX_DIMENSION); }

}  // namespace

int pic_png_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    if (!bytes || length < SHORTEST || memcmp(bytes, SIGNATURE, sizeof SIGNATURE) != 0)
        return 0;

    // What IHDR said, kept until the walk decides: the record is written only on success.
    bool have_header = false;
    bool recognised = false;
    int planes = 0;
    uint32_t width = 0, height = 0;
    int64_t colours_allowed = 0;
    const unsigned char *colours = nullptr;
    int64_t colour_count = 0;

    // Invariant: 8 <= pos <= length. A chunk's end is computed in 64 bits from its 32-bit
    // length and compared by subtraction, so it never wraps past the end of the file.
    int64_t pos = static_cast<int64_t>(sizeof SIGNATURE);
    while (!recognised && length - pos >= CHUNK_HEAD) {
        const int64_t data_length = get_be32(bytes + pos);  // pos + 8 <= length
        const unsigned char *type = bytes + pos + 4;        // pos + 8 <= length
        const int64_t data = pos + CHUNK_HEAD;
        if (data_length > length - data || CHUNK_CRC > length - data - data_length)
            return 0;  // the chunk reaches past the end of the file
        const unsigned char *d = bytes + data;              // data + data_length <= length

        if (!have_header && memcmp(type, "IHDR", 4) == 0) {
            if (data_length < IHDR_LENGTH)
                return 0;
            width = get_be32(d);                            // 4 <= 13 <= data_length
            height = get_be32(d + 4);                       // 8 <= data_length
            const unsigned depth = d[8];                    // 13 <= data_length
            const unsigned colour_type = d[9];
            const unsigned compression = d[10];
            planes = planes_for(colour_type, depth);
            if (planes == 0 || compression != 0 || !valid_dimension(width) ||
                !valid_dimension(height))
                return 0;
            have_header = true;
            if (colour_type == INDEXED)
                colours_allowed = int64_t{1} << depth;      // depth <= 8
            else
                recognised = true;
        } else if (have_header && colours_allowed != 0 && memcmp(type, "PLTE", 4) == 0) {
            // No colours, more than the depth can index, or a partial colour: not this
            // picture's palette.
            if (data_length == 0 || data_length % 3 != 0 || data_length / 3 > colours_allowed)
                return 0;
            colours = d;
            colour_count = data_length / 3;                 // <= 256
            recognised = true;
        }
        pos = data + data_length + CHUNK_CRC;               // <= length, checked above
    }
    if (!recognised)
        return 0;

    pic->format = PIC_FORMAT_PNG;
    pic->planes = static_cast<int16_t>(planes);
    pic->width = static_cast<int16_t>(width);               // 1..32767
    pic->height = static_cast<int16_t>(height);
    pic->compression = 1;
    pic->data_offset = 0;
    pic->data_size = static_cast<uint64_t>(length);
    for (int64_t i = 0; i < colour_count; ++i)              // i * 3 + 2 < colour_count * 3
        memcpy(pic->palette[i], colours + i * 3, 3);
    pic_calc_sizes(pic);
    return 1;
}
