/*
 * Converts a picture's decoded planes once into a drawable block and later puts the original
 * pointer back. viewer_fix_bitmap checks the data, allocates one block, copies a single plane as
 * it is or has convert_planes or convert_direct write 32-bit pixels, and swaps the block into
 * *data; viewer_release_bitmap undoes the swap and frees the block. Pictures of 2, 4 and 8 planes
 * get their colours in two steps, from pixel value to VDI index and from index to the colour
 * table. The magic number at the start of a block tells it from raw planes.
 */
#include "viewer/bitmaps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>


namespace {

// The sixteen levels the colour rings and the greys are made of.
constexpr uint8_t LEVELS[16] = {0x00, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76,
                                0x87, 0x97, 0xA8, 0xB9, 0xCA, 0xDB, 0xEC, 0xFD};

constexpr uint32_t rgb(unsigned r, unsigned g, unsigned b) { return (r << 16) | (g << 8) | b; }

struct VdiTable {
    uint32_t colors[256];
    VdiTable()
    {
        static const uint32_t FIRST[16] = {
            rgb(0xFF, 0xFF, 0xFF), rgb(0, 0, 0),          rgb(0xFF, 0, 0),       rgb(0, 0xFF, 0),
            rgb(0, 0, 0xFF),       rgb(0, 0xFF, 0xFF),    rgb(0xFF, 0xFF, 0),    rgb(0xFF, 0, 0xFF),
            rgb(0xCC, 0xCC, 0xCC), rgb(0x88, 0x88, 0x88), rgb(0x88, 0, 0),       rgb(0, 0x88, 0),
            rgb(0, 0, 0x88),       rgb(0, 0x88, 0x88),    rgb(0x88, 0x88, 0),    rgb(0x88, 0, 0x88),
        };
        for (int i = 0; i < 16; ++i)
            colors[i] = FIRST[i];
        // Entries 16 to 31 run from light to dark: k = 0 takes LEVELS[15], 0xFD, and k = 15 takes
        // LEVELS[0], black.
        for (int k = 0; k < 16; ++k)
            colors[16 + k] = rgb(LEVELS[15 - k], LEVELS[15 - k], LEVELS[15 - k]);
        // The rings add 6 * (15 + 11 + 7 + 4) = 222 entries, so n ends at 254, just before the two
        // entries set by hand. Longer rings would overrun the table.
        int n = 32;
        // Four rings round the hue circle, each of six legs of t entries.
        for (int t : {15, 11, 7, 4}) {
            // Each leg holds one channel at LEVELS[t] and one at 0 while the third moves: red,
            // magenta, blue, cyan, green, yellow, back to red. As k stops at t - 1, a leg leaves
            // its end colour to the next, so no corner is entered twice.
            for (int k = 0; k < t; ++k) colors[n++] = rgb(LEVELS[t], 0, LEVELS[k]);
            for (int k = 0; k < t; ++k) colors[n++] = rgb(LEVELS[t - k], 0, LEVELS[t]);
            for (int k = 0; k < t; ++k) colors[n++] = rgb(0, LEVELS[k], LEVELS[t]);
            for (int k = 0; k < t; ++k) colors[n++] = rgb(0, LEVELS[t], LEVELS[t - k]);
            for (int k = 0; k < t; ++k) colors[n++] = rgb(LEVELS[k], LEVELS[t], 0);
            for (int k = 0; k < t; ++k) colors[n++] = rgb(LEVELS[t], LEVELS[t - k], 0);
        }
        colors[254] = rgb(0xFD, 0xFD, 0xFD);
        colors[255] = 0;
    }
};

const VdiTable &vdi_table()
{
    static const VdiTable table;
    return table;
}

// Pixel value of four planes to VDI index; eight planes share its first fifteen.
constexpr int FOUR_PLANES[16] = {0, 2, 3, 6, 4, 7, 5, 8, 9, 10, 11, 14, 12, 15, 13, 1};
constexpr int TWO_PLANES[4] = {0, 2, 3, 1};

// The block for a picture, in one allocation: the record, then the pixels.
FixedBitmap *new_block(size_t pixel_bytes)
{
    void *memory = malloc(sizeof(FixedBitmap) + pixel_bytes);
    if (!memory)
        return nullptr;
    auto *block = static_cast<FixedBitmap *>(memory);
    // Only the record is zeroed; the pixels are uninitialised until the caller writes them.
    memset(block, 0, sizeof(FixedBitmap));
    block->magic = FIXED_BITMAP_MAGIC;
    return block;
}

// The record's size is a multiple of its alignment, and its pointers align it well enough for
// uint32_t pixels to follow directly.
uint8_t *pixel_area(FixedBitmap *block) { return reinterpret_cast<uint8_t *>(block + 1); }

// Direct colour lines: ((width + 15) / 16) * 2 * planes bytes, the pixels at their start.
void convert_direct(const uint8_t *lines, int width, int height, int planes, uint32_t *out)
{
    const size_t line_bytes = static_cast<size_t>((width + 15) / 16) * 2 * static_cast<size_t>(planes);
    const int bytes_per_pixel = planes >= 32 ? 4 : planes >= 24 ? 3 : 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t *line = lines + static_cast<size_t>(y) * line_bytes;
        for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(x) * static_cast<size_t>(bytes_per_pixel);
            uint32_t color = 0;
            // A line can be shorter than its pixels need: 16 pixels of 15 planes have 30 bytes, so
            // pixel 15, at byte 30, stays black instead of being read from beyond the line.
            if (at + static_cast<size_t>(bytes_per_pixel) <= line_bytes) {
                const uint8_t *p = line + at;
                if (bytes_per_pixel >= 3) {
                    // The bytes lie in the order blue, green, red; with 32 planes the fourth is
                    // ignored.
                    color = rgb(p[2], p[1], p[0]);
                } else {
                    // Little-endian words: 5-5-5 for 15 planes, 5-6-5 for 16.
                    const unsigned word = p[0] | (p[1] << 8);
                    unsigned r, g, b;
                    if (planes == 15) {
                        r = (word >> 10) & 31;
                        g = (word >> 5) & 31;
                        b = word & 31;
                        g = (g << 3) | (g >> 2);
                    } else {
                        r = (word >> 11) & 31;
                        g = (word >> 5) & 63;
                        b = word & 31;
                        g = (g << 2) | (g >> 4);
                    }
                    // The top bits are repeated at the bottom so that full intensity stays full:
                    // 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
                    color = rgb((r << 3) | (r >> 2), g, (b << 3) | (b >> 2));
                }
            }
            out[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = color;
        }
    }
}

// Bit planes, plane 0 first, each height rows of row_bytes.
void convert_planes(const uint8_t *planes_data, int width, int height, int planes, uint32_t *out)
{
    const size_t row_bytes = static_cast<size_t>((width + 15) / 16) * 2;
    const size_t plane_size = row_bytes * static_cast<size_t>(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * row_bytes + static_cast<size_t>(x / 8);
            // Bit 7 is the leftmost pixel: x = 10 is bit 5 of the row's second byte. Plane p then
            // supplies bit p of the pixel value.
            const int bit = 7 - x % 8;
            unsigned value = 0;
            for (int p = 0; p < planes; ++p)
                value |= ((planes_data[static_cast<size_t>(p) * plane_size + at] >> bit) & 1u) << p;
            out[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                vdi_color(vdi_index_for_pixel(planes, value));
        }
    }
}

}  // namespace

uint32_t vdi_color(int index) { return vdi_table().colors[index & 255]; }

int vdi_index_for_pixel(int planes, unsigned value)
{
    switch (planes) {
    case 1: return value & 1 ? 1 : 0;
    case 2: return TWO_PLANES[value & 3];
    case 4: return FOUR_PLANES[value & 15];
    default:
        // Pixel values 15 and 255 trade places with the four-plane order: 15 shows index 255 and
        // 255 shows index 1, so the highest value is black here as with fewer planes. Values 16 to
        // 254 are their own index.
        value &= 255;
        if (value < 15)
            return FOUR_PLANES[value];
        if (value == 15)
            return 255;
        return value == 255 ? 1 : static_cast<int>(value);
    }
}

const FixedBitmap *fixed_bitmap(const void *data)
{
    if (!data)
        return nullptr;
    // Copied out because raw planes need not be aligned for a uint32_t. The caller must make sure
    // that four bytes can be read.
    uint32_t magic;
    memcpy(&magic, data, sizeof magic);
    return magic == FIXED_BITMAP_MAGIC ? static_cast<const FixedBitmap *>(data) : nullptr;
}

int viewer_fix_bitmap(void **data, int width, int height, int planes)
{
    if (!data || !*data)
        return 0;
    // Planes of fewer than four bytes (a 1 x 1 picture) cannot hold the magic, and reading it
    // there would read past them.
    const uint64_t plane_bytes = uint64_t{static_cast<unsigned>(width > 0 ? width : 0) + 15} / 16 * 2 *
                                 static_cast<unsigned>(height > 0 ? height : 0);
    // This test precedes the rejection below, which would clear *data and lose the block. Sizes of
    // zero or less count as no bytes, so the magic is not read for them.
    if (plane_bytes * static_cast<unsigned>(planes > 0 ? planes : 0) >= sizeof(uint32_t) && fixed_bitmap(*data)) {
        fprintf(stderr, "W_Fix_Bitmap: already fixed\n");
        return 0;
    }
    const bool supported = planes == 1 || planes == 2 || planes == 4 || planes == 8 || planes == 15 ||
                           planes == 16 || planes == 24 || planes == 32;
    if (!supported || width < 1 || height < 1) {
        fprintf(stderr, "unsupported planes %d\n", planes);
        *data = nullptr;
        return 0;
    }
    const auto *source = static_cast<const uint8_t *>(*data);
    const size_t row_bytes = static_cast<size_t>((width + 15) / 16) * 2;
    FixedBitmap *block;
    if (planes == 1) {
        const size_t size = row_bytes * static_cast<size_t>(height);
        block = new_block(size);
        if (!block) {
            // Unfixed planes would be drawn as nothing and looked at for the magic later:
            // the picture is dropped instead.
            *data = nullptr;
            return 0;
        }
        // The stored rows already have the layout the block promises, padded to 16 pixels, so they
        // are copied unchanged: a width of 17 gives a stride of 4.
        memcpy(pixel_area(block), source, size);
        block->mono_stride = static_cast<int>(row_bytes);
        block->mono = pixel_area(block);
    } else {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        block = new_block(count * sizeof(uint32_t));
        if (!block) {
            *data = nullptr;
            return 0;
        }
        auto *out = reinterpret_cast<uint32_t *>(pixel_area(block));
        if (planes > 8)
            convert_direct(source, width, height, planes, out);
        else
            convert_planes(source, width, height, planes, out);
        block->rgb = out;
    }
    // Kept only to be handed back on release; the block does not own it, and nothing here frees
    // it.
    block->replaced = *data;
    block->width = width;
    block->height = height;
    block->planes = planes;
    *data = block;
    return 0;
}

void viewer_release_bitmap(void **data, int width, int height, int planes)
{
    if (!data || !fixed_bitmap(*data)) {
        fprintf(stderr, "W_Release_Bitmap: data not fixed\n");
        return;
    }
    // The size arguments are not needed, since the block holds all that is used. The pointer must
    // be read from it before the free, which releases record and pixels together.
    auto *block = static_cast<FixedBitmap *>(*data);
    *data = block->replaced;
    free(block);
}
