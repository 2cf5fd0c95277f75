#include "pictures/atari.h"

#include <cstring>

namespace {

// The byte layouts of the Atari formats are big-endian; every read below names the length it
// was checked against before the call.
uint16_t get_be16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t get_be32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

constexpr int64_t SCREEN_BYTES = 32000;
constexpr int PALETTE_WORDS = 16;
constexpr int64_t PALETTE_BYTES = PALETTE_WORDS * 2;

// An STE nibble keeps the level's lowest bit in bit 3, so that an ST (three-bit) word reads the
// same on both machines.
unsigned char nibble_to_level(unsigned n)
{
    return static_cast<unsigned char>((n & 7) << 5 | (n & 8) << 1);
}

unsigned nibble_from_level(unsigned char c) { return (c >> 5 & 7) | (c >> 4 & 1) << 3; }

// The 16 palette words at offset; the caller has checked offset + 32 <= length.
void read_palette(PictureInfo *pic, const unsigned char *bytes, int64_t offset)
{
    uint16_t words[PALETTE_WORDS];
    for (int i = 0; i < PALETTE_WORDS; ++i)
        words[i] = get_be16(bytes + offset + 2 * i);
    pic_palette_from_st(pic, words);
}

// What every recognised screen format shares: the planes' standard size and where the data lie.
void set_screen(PictureInfo *pic, int32_t format, int planes, int64_t offset, int64_t length,
                int16_t compression)
{
    pic->format = format;
    pic->planes = static_cast<int16_t>(planes);
    pic_set_standard_size(pic);
    pic->data_offset = offset;
    pic->data_size = static_cast<uint64_t>(length - offset);
    pic->compression = compression;
}

}  // namespace

void pic_palette_from_st(PictureInfo *pic, const uint16_t words[16])
{
    for (int i = 0; i < PALETTE_WORDS; ++i) {
        pic->palette[i][0] = nibble_to_level(words[i] >> 8 & 15);
        pic->palette[i][1] = nibble_to_level(words[i] >> 4 & 15);
        pic->palette[i][2] = nibble_to_level(words[i] & 15);
    }
}

void pic_palette_to_st(uint16_t words[16], const PictureInfo *pic)
{
    for (int i = 0; i < PALETTE_WORDS; ++i)
        words[i] = static_cast<uint16_t>(nibble_from_level(pic->palette[i][0]) << 8 |
                                         nibble_from_level(pic->palette[i][1]) << 4 |
                                         nibble_from_level(pic->palette[i][2]));
}

int pic_res_to_planes(int code)
{
    switch (code) {
    case 0:
        return 4;
    case 1:
        return 2;
    case 3:
        return 8;
    default:
        return 1;
    }
}

int pic_planes_to_res(int planes)
{
    switch (planes) {
    case 4:
        return 0;
    case 2:
        return 1;
    case 8:
        return 3;
    default:
        return 2;
    }
}

// "IMDC", a resolution word, 16 palette words at 6, the packed length at 50 and a long word at
// 52; the packed data follow the 64-byte header and end the file.
int pic_imagic_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    constexpr int64_t HEADER = 64;
    if (!bytes || length <= HEADER || memcmp(bytes, "IMDC", 4) != 0)
        return 0;
    const uint16_t res = get_be16(bytes + 4);        // 6 <= HEADER < length
    const uint16_t packed = get_be16(bytes + 50);    // 52 <= HEADER < length
    if (res > 2 || length != int64_t{packed} + HEADER)
        return 0;
    set_screen(pic, PIC_FORMAT_IMAGIC_LOW + res, pic_res_to_planes(res), HEADER, length, 1);
    read_palette(pic, bytes, 6);                     // 38 <= HEADER < length
    pic->extra = get_be32(bytes + 52);               // 56 <= HEADER < length
    return 1;
}

// "pM85" (packed line by line) or "pM86" (column by column), then the packed screen.
int pic_stad_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    constexpr int64_t ID = 4;
    if (!bytes || length < ID + 1)
        return 0;
    const bool by_lines = memcmp(bytes, "pM85", ID) == 0;
    const bool by_columns = memcmp(bytes, "pM86", ID) == 0;
    if (!by_lines && !by_columns)
        return 0;
    set_screen(pic, PIC_FORMAT_STAD, 1, ID, length, by_columns ? 1 : 0);
    return 1;
}

// Nothing but 16 palette words and a low-resolution screen: known by its length alone.
int pic_screen_palette_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    if (!bytes || length != PALETTE_BYTES + SCREEN_BYTES)
        return 0;
    set_screen(pic, PIC_FORMAT_SCREEN_PALETTE, 4, PALETTE_BYTES, length, 0);
    read_palette(pic, bytes, 0);                     // 32 < length
    return 1;
}

// A flag byte (bit 7: packed), the resolution byte, 16 palette words, then the screen; Degas
// Elite appends colour-cycling words, so the file may be longer than the plain 32034 bytes, and a
// file too short for a whole screen must be packed.
int pic_degas_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    constexpr int64_t HEADER = 2 + PALETTE_BYTES;
    constexpr int64_t LONGEST = 32066;
    constexpr int64_t SHORTEST_PLAIN = HEADER + SCREEN_BYTES;
    if (!bytes || length < HEADER || length > LONGEST)
        return 0;
    const bool packed = (bytes[0] & 0x80) != 0;      // 0 < length
    const unsigned res = bytes[1];                   // 1 < length
    if (res > 2 || (length < SHORTEST_PLAIN && !packed))
        return 0;
    set_screen(pic, PIC_FORMAT_DEGAS_LOW + static_cast<int32_t>(res),
               pic_res_to_planes(static_cast<int>(res)), HEADER, length, packed ? 1 : 0);
    read_palette(pic, bytes, 2);                     // 34 <= length
    return 1;
}

// A 128-byte header with the palette words at 4, then a low-resolution screen; some writers pad
// the file, up to 32768 bytes.
int pic_neo_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    constexpr int64_t HEADER = 128;
    if (!bytes || length < HEADER + SCREEN_BYTES || length > 32768)
        return 0;
    set_screen(pic, PIC_FORMAT_NEO, 4, HEADER, length, 0);
    read_palette(pic, bytes, 4);                     // 36 < HEADER <= length
    return 1;
}
