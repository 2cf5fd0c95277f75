#include "pictures/bmp.h"

#include <cstdlib>
#include <cstring>

#include "foundation/startup.h"

namespace {

// BMP index i is kept as plane value PLANE_OF_INDEX[i]: the first sixteen BMP colours are the
// Windows system colours, which sit at other places of our default palette.
constexpr unsigned char make_plane_value(int i)
{
    constexpr unsigned char first[16] = {255, 0, 1, 2, 4, 6, 3, 5, 7, 8, 9, 10, 12, 14, 11, 13};
    if (i < 16)
        return first[i];
    return static_cast<unsigned char>(i == 255 ? 15 : i);
}

struct IndexTable {
    unsigned char value[256];
};

constexpr IndexTable make_plane_of_index()
{
    IndexTable t{};
    for (int i = 0; i < 256; ++i)
        t.value[i] = make_plane_value(i);
    return t;
}

constexpr IndexTable make_index_of_plane()
{
    IndexTable t{};
    for (int i = 0; i < 256; ++i)
        t.value[make_plane_value(i)] = static_cast<unsigned char>(i);
    return t;
}

constexpr IndexTable PLANE_OF_INDEX = make_plane_of_index();
constexpr IndexTable INDEX_OF_PLANE = make_index_of_plane();

// Every number of both formats is little-endian.
uint32_t le16(const unsigned char *p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t le32(const unsigned char *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t le32_signed(const unsigned char *p) { return static_cast<int32_t>(le32(p)); }
int16_t le16_signed(const unsigned char *p) { return static_cast<int16_t>(le16(p)); }
void put_le16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put_le32(unsigned char *p, uint32_t v)
{
    put_le16(p, v & 0xFFFF);
    put_le16(p + 2, v >> 16);
}

constexpr int64_t FILE_HEADER_BYTES = 14;
constexpr int64_t INFO_HEADER_BYTES = 40;
constexpr int64_t ICO_HEAD_BYTES = 6 + 16;  // directory head and its one entry
constexpr int64_t ICO_MAX_DIMENSION = 256;  // a directory byte of 0 stands for 256

bool valid_dimension(int64_t v) { return v >= 1 && v <= PIC_MAX_DIMENSION; }

bool paletted(int bits) { return bits == 1 || bits == 4 || bits == 8; }

bool readable_bits(int bits)
{
    return paletted(bits) || bits == 24 || bits == 32;
}

int64_t row_bytes(int64_t width, int bits)
{
    int64_t bytes;
    switch (bits) {
    case 1: bytes = (width + 7) / 8; break;
    case 4: bytes = (width + 1) / 2; break;
    case 8: bytes = width; break;
    case 24: bytes = 3 * width; break;
    case 32: bytes = 4 * width; break;
    default: return 0;
    }
    return (bytes + 3) / 4 * 4;
}

int64_t plane_line_bytes(int64_t width) { return (width + 15) / 16 * 2; }

// The fields of an info header (BITMAPCOREHEADER when 12 bytes, else BITMAPINFOHEADER and its
// longer successors, whose extra fields we do not need).
struct InfoHeader {
    int64_t size;
    int64_t width;
    int64_t height;  // as stored: negative for a top-down bitmap
    int planes_field;
    int bit_count;
    int compression;
    uint32_t image_size;
    int16_t pixel_width;
    int16_t pixel_height;
    int64_t colours_used;
};

bool known_info_size(int64_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
           size == 124;
}

// Reads the info header at bytes[at], whose size the caller has checked against limit.
void read_info_header(const unsigned char *bytes, int64_t at, InfoHeader *h)
{
    const unsigned char *p = bytes + at;
    *h = InfoHeader{};
    h->size = le32(p);
    if (h->size == 12) {
        h->width = le16_signed(p + 4);
        h->height = le16_signed(p + 6);
        h->planes_field = static_cast<int>(le16(p + 8));
        h->bit_count = static_cast<int>(le16(p + 10));
        return;
    }
    h->width = le32_signed(p + 4);
    h->height = le32_signed(p + 8);
    h->planes_field = static_cast<int>(le16(p + 12));
    h->bit_count = static_cast<int>(le16(p + 14));
    h->compression = static_cast<int>(le16(p + 16));
    h->image_size = le32(p + 20);
    h->pixel_width = le16_signed(p + 24);
    h->pixel_height = le16_signed(p + 28);
    h->colours_used = le32(p + 32);
}

// Palette entries are blue, green, red, and a fourth byte after an info header of 40 bytes or
// more. False when the count does not fit below limit.
bool read_palette(PictureInfo *pic, const unsigned char *bytes, int64_t at, int64_t limit,
                  int64_t count, int64_t entry_bytes)
{
    if (count > PIC_PALETTE_SIZE || at < 0 || at > limit || count * entry_bytes > limit - at)
        return false;
    for (int64_t i = 0; i < count; ++i) {
        const unsigned char *e = bytes + at + i * entry_bytes;
        pic->palette[i][0] = e[2];
        pic->palette[i][1] = e[1];
        pic->palette[i][2] = e[0];
    }
    return true;
}

// Interleaved layout: line y holds, for each 16-pixel column, one word of each plane.
size_t plane_byte(int64_t line_start, int x, int k, int planes)
{
    return static_cast<size_t>(line_start + (static_cast<int64_t>(x / 16) * planes + k) * 2 +
                               (x % 16) / 8);
}

void set_pixel(unsigned char *line, int x, int planes, unsigned value)
{
    const unsigned char bit = static_cast<unsigned char>(0x80 >> (x % 8));
    for (int k = 0; k < planes; ++k) {
        unsigned char &b = line[plane_byte(0, x, k, planes)];
        if (value >> k & 1)
            b |= bit;
        else
            b &= static_cast<unsigned char>(~bit);
    }
}

unsigned get_pixel(const unsigned char *line, int x, int planes)
{
    unsigned value = 0;
    for (int k = 0; k < planes; ++k)
        value |= static_cast<unsigned>(line[plane_byte(0, x, k, planes)] >> (7 - x % 8) & 1) << k;
    return value;
}

bool palette_entry_black(const PictureInfo *pic, int i)
{
    return pic->palette[i][0] == 0 && pic->palette[i][1] == 0 && pic->palette[i][2] == 0;
}

// RLE4: every code is two bytes; (n > 0, c) is a run of n pixels alternating the two nibbles of
// c, (0, 0) ends the line, (0, 1) the bitmap, (0, 2) is a delta, (0, n >= 3) n literal pixels in
// ceil(n / 2) bytes padded to a whole word. Pixels past the end of a line are dropped; what the
// codes leave stays 0. Data that end before the end of the bitmap, or a delta, fail.
int decode_rle4(unsigned char *destination, const unsigned char *data, int64_t available,
                const PictureInfo *pic, int64_t stride)
{
    const int width = pic->width;
    const int height = pic->height;
    int x = 0;
    int row = 0;  // in file order
    int64_t pos = 0;
    auto put = [&](unsigned value) {
        if (x < width && row < height) {
            const int y = pic->top_down ? row : height - 1 - row;
            set_pixel(destination + y * stride, x, 4, value);
        }
        if (x < width)
            ++x;
    };
    for (;;) {
        if (available - pos < 2)
            return 0;  // no end of bitmap before the end of the file
        const unsigned count = data[pos];
        const unsigned code = data[pos + 1];
        pos += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i)
                put(i % 2 == 0 ? code >> 4 : code & 15);
            continue;
        }
        if (code == 0) {
            ++row;
            x = 0;
            continue;
        }
        if (code == 1)
            return 1;
        if (code == 2)
            return 0;  // a delta skips pixels we would have to invent
        const int64_t literal_bytes = (code + 1) / 2;
        if (available - pos < literal_bytes)
            return 0;
        for (unsigned i = 0; i < code; ++i) {
            const unsigned char b = data[pos + i / 2];
            put(i % 2 == 0 ? b >> 4 : b & 15);
        }
        pos += literal_bytes + literal_bytes % 2;
        // pos may now stand one past the end; the next code's check refuses that.
    }
}

int decode(unsigned char *destination, size_t destination_size, const unsigned char *bytes,
           int64_t length, PictureInfo *pic, int with_mask)
{
    if (!destination || !bytes || !pic || length < 0 || pic->unsupported)
        return 0;
    const int64_t width = pic->width;
    const int64_t height = pic->height;
    const int bits = pic->planes;
    if (!valid_dimension(width) || !valid_dimension(height) || !readable_bits(bits))
        return 0;
    const int64_t line_bytes = plane_line_bytes(width);
    const int64_t stride = line_bytes * bits;  // one interleaved or chunky line
    const int64_t plane_size = stride * height;
    const int64_t mask_size = with_mask ? line_bytes * height : 0;
    if (static_cast<uint64_t>(plane_size + mask_size) > destination_size)
        return 0;
    memset(destination, 0, static_cast<size_t>(plane_size + mask_size));
    if (pic->data_offset < 0 || pic->data_offset > length)
        return 0;
    const unsigned char *data = bytes + pic->data_offset;
    const int64_t available = length - pic->data_offset;

    if (pic->compression == 1 && bits == 8) {
        print_nyi_rle8(pic->name);
        return 0;
    }
    if (pic->compression == 2 && bits == 4 && !with_mask)
        return decode_rle4(destination, data, available, pic, stride);
    if (pic->compression != 0)
        return 0;

    const int64_t row = row_bytes(width, bits);
    const int64_t mask_row = with_mask ? row_bytes(width, 1) : 0;
    if ((row + mask_row) * height > available)
        return 0;
    // A 1-bit picture keeps the system's sense of a set bit (the dark colour): BMP bits are
    // turned over unless BMP colour 1 is the black one.
    const bool invert = bits == 1 && !palette_entry_black(pic, 1);
    const int64_t copy_bytes = (width + 7) / 8;
    for (int64_t r = 0; r < height; ++r) {
        const int64_t y = pic->top_down ? r : height - 1 - r;
        const unsigned char *source = data + r * row;
        unsigned char *line = destination + y * stride;
        switch (bits) {
        case 1:
            for (int64_t i = 0; i < copy_bytes; ++i)
                line[i] = invert ? static_cast<unsigned char>(~source[i]) : source[i];
            if (invert)
                memset(line + copy_bytes, 0xFF, static_cast<size_t>(line_bytes - copy_bytes));
            break;
        case 4:
            for (int x = 0; x < width; ++x) {
                const unsigned char b = source[x / 2];
                set_pixel(line, x, 4, x % 2 == 0 ? b >> 4 : b & 15);
            }
            break;
        case 8:
            for (int x = 0; x < width; ++x)
                set_pixel(line, x, 8, PLANE_OF_INDEX.value[source[x]]);
            break;
        default:  // 24, 32: chunky rows as the file has them
            memcpy(line, source, static_cast<size_t>(row < stride ? row : stride));
            break;
        }
    }
    if (bits == 8) {
        unsigned char bmp_order[PIC_PALETTE_SIZE][3];
        memcpy(bmp_order, pic->palette, sizeof bmp_order);
        for (int i = 0; i < PIC_PALETTE_SIZE; ++i)
            memcpy(pic->palette[PLANE_OF_INDEX.value[i]], bmp_order[i], 3);
    }
    if (!with_mask)
        return 1;

    // The AND mask: a set bit is a transparent pixel.
    unsigned transparent = 0;
    if (bits == 4)
        transparent = pic->transparent > 0 && pic->transparent < 16
                          ? static_cast<unsigned>(pic->transparent)
                          : 15;
    else if (bits == 8)
        transparent = pic->transparent >= 0 && pic->transparent < 256
                          ? PLANE_OF_INDEX.value[pic->transparent]
                          : 0;
    const unsigned char *mask_rows = data + row * height;
    unsigned char *mask_plane = destination + plane_size;
    for (int64_t r = 0; r < height; ++r) {
        const int64_t y = pic->top_down ? r : height - 1 - r;
        const unsigned char *source = mask_rows + r * mask_row;
        unsigned char *line = destination + y * stride;
        if (paletted(bits)) {
            for (int x = 0; x < width; ++x)
                if (source[x / 8] >> (7 - x % 8) & 1)
                    set_pixel(line, x, bits, transparent);
        }
        unsigned char *opaque = mask_plane + y * line_bytes;
        for (int64_t i = 0; i < copy_bytes; ++i)
            opaque[i] = static_cast<unsigned char>(~source[i]);
        memset(opaque + copy_bytes, 0xFF, static_cast<size_t>(line_bytes - copy_bytes));
    }
    return 1;
}

bool writable_bits(int bits) { return paletted(bits) || bits == 24 || bits == 32; }

// The palette of a written bitmap or icon at p: 1 plane is black then white (a set plane bit,
// black, is written as BMP index 0); 4 and 8 planes take entry j from plane value map[j].
void write_palette(unsigned char *p, const PictureInfo *pic, const unsigned char *palette_map)
{
    const int bits = pic->planes;
    if (bits == 1) {
        memset(p, 0, 4);
        memset(p + 4, 255, 3);
        p[7] = 0;
        return;
    }
    for (int j = 0; j < 1 << bits; ++j) {
        const unsigned char *rgb = pic->palette[palette_map ? palette_map[j] : j];
        p[4 * j] = rgb[2];
        p[4 * j + 1] = rgb[1];
        p[4 * j + 2] = rgb[0];
        p[4 * j + 3] = 0;
    }
}

void write_info_header(unsigned char *p, const PictureInfo *pic, int64_t height,
                       int64_t image_size)
{
    const int bits = pic->planes;
    memset(p, 0, INFO_HEADER_BYTES);
    put_le32(p, INFO_HEADER_BYTES);
    put_le32(p + 4, static_cast<uint32_t>(pic->width));
    put_le32(p + 8, static_cast<uint32_t>(height));
    put_le16(p + 12, 1);
    put_le16(p + 14, static_cast<uint32_t>(bits));
    put_le32(p + 20, static_cast<uint32_t>(image_size));
    put_le32(p + 32, bits <= 8 ? 1u << bits : 0);
}

// Describes the file a writer is about to make (unpacked, bottom line first, data behind the
// header) and makes *buffer ready for it: allocates when NULL, else checks its size against the
// header.
bool begin_file(unsigned char **buffer, size_t buffer_size, PictureInfo *pic, int64_t header,
                int64_t data)
{
    pic->compression = 0;
    pic->data_size = static_cast<uint64_t>(data);
    pic->data_offset = header;
    pic->top_down = 0;
    if (*buffer)
        return static_cast<uint64_t>(header) <= buffer_size;
    *buffer = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(header + data)));
    return *buffer != nullptr;
}

// The colour rows of a written bitmap or icon, last line first, at out. A clear opaque bit
// (mask, one plane of line_bytes per line) writes the pixel as BMP index 0.
void write_rows(unsigned char *out, const unsigned char *planes, const unsigned char *mask,
                const PictureInfo *pic, const unsigned char *pixel_map)
{
    const int width = pic->width;
    const int64_t height = pic->height;
    const int bits = pic->planes;
    const int64_t line_bytes = plane_line_bytes(width);
    const int64_t stride = line_bytes * bits;
    const int64_t row = row_bytes(width, bits);
    for (int64_t r = 0; r < height; ++r) {
        const int64_t y = height - 1 - r;
        const unsigned char *line = planes + y * stride;
        const unsigned char *opaque = mask ? mask + y * line_bytes : nullptr;
        unsigned char *dst = out + r * row;
        memset(dst, 0, static_cast<size_t>(row));
        for (int x = 0; x < width && bits <= 8; ++x) {
            if (opaque && !(opaque[x / 8] >> (7 - x % 8) & 1))
                continue;
            const unsigned value = get_pixel(line, x, bits);
            switch (bits) {
            case 1:
                if (!value)  // a clear plane bit is white, BMP index 1
                    dst[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                break;
            case 4: {
                const unsigned v = (pixel_map ? pixel_map[value] : value) & 15;
                dst[x / 2] |= static_cast<unsigned char>(x % 2 == 0 ? v << 4 : v);
                break;
            }
            default:
                dst[x] = pixel_map ? pixel_map[value] : static_cast<unsigned char>(value);
                break;
            }
        }
        if (bits > 8)
            memcpy(dst, line, static_cast<size_t>(width * (bits / 8)));
    }
}

// The checks every encoder makes: a depth it writes, a size a record may have, buffers that
// hold what it reads and writes.
bool encodable(const unsigned char *buffer, size_t buffer_size, const unsigned char *planes,
               size_t planes_size, const PictureInfo *pic, int64_t data_bytes)
{
    if (!buffer || !planes || !pic || !writable_bits(pic->planes) ||
        !valid_dimension(pic->width) || !valid_dimension(pic->height))
        return false;
    const int64_t plane_size = plane_line_bytes(pic->width) * pic->planes * pic->height;
    return static_cast<uint64_t>(plane_size) <= planes_size && pic->data_offset >= 0 &&
           static_cast<uint64_t>(pic->data_offset) <= buffer_size &&
           static_cast<uint64_t>(data_bytes) <= buffer_size - static_cast<uint64_t>(pic->data_offset);
}

}  // namespace

const unsigned char (&PIC_BMP_PLANE_OF_INDEX)[256] = PLANE_OF_INDEX.value;
const unsigned char (&PIC_BMP_INDEX_OF_PLANE)[256] = INDEX_OF_PLANE.value;

int64_t pic_bmp_row_bytes(const PictureInfo *pic, int bit_count)
{
    if (!pic || pic->width < 0)
        return 0;
    return row_bytes(pic->width, bit_count);
}

int pic_bmp_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    if (!pic || !bytes || length <= 17 || bytes[0] != 'B' || bytes[1] != 'M')
        return 0;
    const int64_t info_size = le32(bytes + 14);
    if (!known_info_size(info_size) || FILE_HEADER_BYTES + info_size >= length)
        return 0;
    InfoHeader h;
    read_info_header(bytes, FILE_HEADER_BYTES, &h);
    // The sign of a height is that of its whole field: a bitmap taller than a 16-bit number
    // is refused, not turned into a top-down one.
    const int64_t height = h.height < 0 ? -h.height : h.height;
    if (!valid_dimension(h.width) || !valid_dimension(height))
        return 0;

    // Filled in a copy: a bitmap refused below leaves the record as the next detector expects.
    PictureInfo work = *pic;
    work.data_offset = le32(bytes + 10);
    work.width = static_cast<int16_t>(h.width);
    work.height = static_cast<int16_t>(height);
    work.top_down = h.height < 0 ? 1 : 0;
    work.planes = static_cast<int16_t>(h.bit_count);
    work.compression = static_cast<int16_t>(h.compression);
    work.data_size = h.image_size;
    work.pixel_width = h.pixel_width;
    work.pixel_height = h.pixel_height;
    work.format = PIC_FORMAT_BMP;
    work.unsupported = 0;
    if (!readable_bits(h.bit_count) || h.planes_field != 1) {
        work.unsupported = 1;
        *pic = work;
        return 1;
    }
    pic_calc_sizes(&work);
    if (h.compression == 0)
        work.data_size = static_cast<uint64_t>(row_bytes(h.width, h.bit_count) * height);
    else if (!((h.compression == 2 && h.bit_count == 4) || (h.compression == 1 && h.bit_count == 8)))
        work.unsupported = 1;
    if (paletted(h.bit_count)) {
        const int64_t colours = int64_t{1} << h.bit_count;
        if (h.colours_used > colours)
            return 0;
        const int64_t count = h.colours_used > 0 ? h.colours_used : colours;
        const int64_t entry_bytes = info_size == 12 ? 3 : 4;
        if (!read_palette(&work, bytes, FILE_HEADER_BYTES + info_size, length, count, entry_bytes))
            return 0;
    }
    *pic = work;
    return 1;
}

int pic_bmp_decode(unsigned char *destination, size_t destination_size,
                   const unsigned char *bytes, int64_t length, PictureInfo *pic, int with_mask)
{
    return decode(destination, destination_size, bytes, length, pic, with_mask);
}

int pic_ico_decode(unsigned char *destination, size_t destination_size,
                   const unsigned char *bytes, int64_t length, PictureInfo *pic, int with_mask)
{
    return decode(destination, destination_size, bytes, length, pic, with_mask);
}

int pic_ico_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    if (!pic || !bytes || length < 34)
        return 0;
    const uint32_t type = le16(bytes + 2);
    const uint32_t count = le16(bytes + 4);
    if (le16(bytes) != 0 || (type != 1 && type != 2) || count < 1 || count > 31)
        return 0;
    const int64_t directory_width = bytes[6] ? bytes[6] : ICO_MAX_DIMENSION;
    const int64_t directory_height = bytes[7] ? bytes[7] : ICO_MAX_DIMENSION;
    const int64_t directory_colours = bytes[8] ? bytes[8] : 256;
    const int64_t offset = le32(bytes + 18);
    if (offset <= 21 || length - offset <= 11)
        return 0;
    if (bytes[8] != 2 && bytes[8] != 8 && bytes[8] != 16 && bytes[8] != 0)
        return 0;

    PictureInfo work = *pic;
    work.format = PIC_FORMAT_ICO;
    work.unsupported = 0;
    work.top_down = 0;
    const unsigned char *image = bytes + offset;
    const int64_t left = length - offset;
    if (image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' && image[3] == 'G') {
        // Newer icons hold a PNG, which no decoder of ours unpacks.
        work.width = static_cast<int16_t>(directory_width);
        work.height = static_cast<int16_t>(directory_height);
        work.unsupported = 1;
        *pic = work;
        return 1;
    }
    const int64_t info_size = le32(image);
    if (!(info_size == 12 || (info_size >= 40 && info_size <= 124)) || info_size >= left)
        return 0;
    InfoHeader h;
    read_info_header(bytes, offset, &h);
    if (!readable_bits(h.bit_count))
        return 0;
    // The info header counts the colour rows and the AND-mask rows together.
    const int64_t height = h.height == 2 * directory_height ? directory_height : h.height;
    if (!valid_dimension(h.width) || !valid_dimension(height))
        return 0;
    work.width = static_cast<int16_t>(h.width);
    work.height = static_cast<int16_t>(height);
    work.planes = static_cast<int16_t>(h.bit_count);
    work.compression = static_cast<int16_t>(h.compression);
    work.pixel_width = h.pixel_width;
    work.pixel_height = h.pixel_height;
    pic_calc_sizes(&work);
    if (h.planes_field != 1 || h.compression != 0) {
        work.unsupported = 1;
        *pic = work;
        return 1;
    }
    // The palette has as many entries as the bitmap says (2^bits when it says 0), whatever the
    // directory's colour count: an 8-colour icon of 4 bits still stores sixteen.
    int64_t palette_count = 0;
    if (paletted(h.bit_count)) {
        const int64_t colours = int64_t{1} << h.bit_count;
        if (h.colours_used > colours || h.colours_used > directory_colours)
            return 0;
        palette_count = h.colours_used > 0 ? h.colours_used : colours;
    }
    const int64_t entry_bytes = info_size == 12 ? 3 : 4;
    const int64_t palette_bytes = palette_count * entry_bytes;
    const int64_t pixel_bytes = (row_bytes(h.width, h.bit_count) + row_bytes(h.width, 1)) * height;
    if (info_size + palette_bytes + pixel_bytes > left)
        return 0;
    if (!read_palette(&work, bytes, offset + info_size, length, palette_count, entry_bytes))
        return 0;
    work.data_offset = offset + info_size + palette_bytes;
    work.data_size = static_cast<uint64_t>(row_bytes(h.width, h.bit_count) * height);
    *pic = work;
    return 1;
}

int64_t pic_bmp_write_header(unsigned char **buffer, size_t buffer_size, PictureInfo *pic,
                             const unsigned char *palette_map)
{
    if (!buffer || !pic || !writable_bits(pic->planes) || !valid_dimension(pic->width) ||
        !valid_dimension(pic->height))
        return 0;
    const int bits = pic->planes;
    const int64_t colours = bits <= 8 ? int64_t{1} << bits : 0;
    const int64_t header = FILE_HEADER_BYTES + INFO_HEADER_BYTES + 4 * colours;
    const int64_t data = row_bytes(pic->width, bits) * pic->height;
    if (!begin_file(buffer, buffer_size, pic, header, data))
        return 0;
    unsigned char *p = *buffer;
    memset(p, 0, FILE_HEADER_BYTES);
    p[0] = 'B';
    p[1] = 'M';
    put_le32(p + 2, static_cast<uint32_t>(header + data));
    put_le32(p + 10, static_cast<uint32_t>(header));
    write_info_header(p + FILE_HEADER_BYTES, pic, pic->height, data);
    if (colours)
        write_palette(p + FILE_HEADER_BYTES + INFO_HEADER_BYTES, pic, palette_map);
    return header;
}

int64_t pic_bmp_encode(unsigned char *buffer, size_t buffer_size, const unsigned char *planes,
                       size_t planes_size, PictureInfo *pic, int patch_header,
                       const unsigned char *pixel_map)
{
    if (!pic)
        return 0;
    const int64_t data = row_bytes(pic->width, pic->planes) * pic->height;
    if (!encodable(buffer, buffer_size, planes, planes_size, pic, data))
        return 0;
    if (patch_header && buffer_size < FILE_HEADER_BYTES + INFO_HEADER_BYTES)
        return 0;
    pic->compression = 0;
    write_rows(buffer + pic->data_offset, planes, nullptr, pic, pixel_map);
    pic->data_size = static_cast<uint64_t>(data);
    if (patch_header) {
        put_le32(buffer + 2, static_cast<uint32_t>(pic->data_offset + data));
        put_le32(buffer + 34, static_cast<uint32_t>(data));
    }
    return data;
}

int64_t pic_ico_write_header(unsigned char **buffer, size_t buffer_size, PictureInfo *pic,
                             const unsigned char *palette_map)
{
    if (!buffer || !pic || !paletted(pic->planes) || pic->width < 1 ||
        pic->width > ICO_MAX_DIMENSION || pic->height < 1 || pic->height > ICO_MAX_DIMENSION)
        return 0;
    const int bits = pic->planes;
    const int64_t colours = int64_t{1} << bits;
    const int64_t header = ICO_HEAD_BYTES + INFO_HEADER_BYTES + 4 * colours;
    const int64_t data = (row_bytes(pic->width, bits) + row_bytes(pic->width, 1)) * pic->height;
    if (!begin_file(buffer, buffer_size, pic, header, data))
        return 0;
    unsigned char *p = *buffer;
    memset(p, 0, ICO_HEAD_BYTES);
    put_le16(p + 2, 1);  // an icon
    put_le16(p + 4, 1);  // one image
    p[6] = static_cast<unsigned char>(pic->width);  // 256 is written as 0
    p[7] = static_cast<unsigned char>(pic->height);
    p[8] = static_cast<unsigned char>(colours);
    put_le16(p + 10, 1);
    put_le16(p + 12, static_cast<uint32_t>(bits));
    put_le32(p + 14, static_cast<uint32_t>(data + header - ICO_HEAD_BYTES));
    put_le32(p + 18, static_cast<uint32_t>(ICO_HEAD_BYTES));
    write_info_header(p + ICO_HEAD_BYTES, pic, 2 * int64_t{pic->height}, data);
    write_palette(p + ICO_HEAD_BYTES + INFO_HEADER_BYTES, pic, palette_map);
    return header;
}

int64_t pic_ico_encode(unsigned char *buffer, size_t buffer_size, const unsigned char *planes,
                       size_t planes_size, const unsigned char *mask, size_t mask_size,
                       PictureInfo *pic, const unsigned char *pixel_map)
{
    if (!pic || !paletted(pic->planes))
        return 0;
    const int64_t width = pic->width;
    const int64_t height = pic->height;
    const int64_t row = row_bytes(width, pic->planes);
    const int64_t mask_row = row_bytes(width, 1);
    const int64_t data = (row + mask_row) * height;
    if (!encodable(buffer, buffer_size, planes, planes_size, pic, data))
        return 0;
    const int64_t line_bytes = plane_line_bytes(width);
    if (mask && static_cast<uint64_t>(line_bytes * height) > mask_size)
        return 0;
    unsigned char *out = buffer + pic->data_offset;
    write_rows(out, planes, mask, pic, pixel_map);
    // The AND mask: a set bit is transparent, the inverse of our opaque plane.
    unsigned char *and_rows = out + row * height;
    const int64_t copy_bytes = (width + 7) / 8;
    const unsigned char last_bits = static_cast<unsigned char>(0xFF00 >> ((width - 1) % 8 + 1));
    for (int64_t r = 0; r < height; ++r) {
        unsigned char *dst = and_rows + r * mask_row;
        memset(dst, 0, static_cast<size_t>(mask_row));
        if (!mask)
            continue;
        const unsigned char *opaque = mask + (height - 1 - r) * line_bytes;
        for (int64_t i = 0; i < copy_bytes; ++i)
            dst[i] = static_cast<unsigned char>(~opaque[i]);
        dst[copy_bytes - 1] &= last_bits;
    }
    pic->data_size = static_cast<uint64_t>(data);
    return data;
}
