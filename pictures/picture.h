// The picture record that every codec shares, format detection, the default palette and the two
// planar layouts.
#pragma once

// Keeps no state (the default palette is constant); a record belongs to its caller. Safe on any
// thread for records of its own.

#include <cstddef>
#include <cstdint>

// The memory form of decoded planes as the drawing code takes them.
struct MFDB {
    void *address;       // not set by the codecs
    int16_t width;
    int16_t height;
    int16_t words_per_line;
    int16_t standard_format;
    int16_t planes;
    int16_t reserved[3];
};

// What the detector recognised; 0 when nothing.
enum PictureFormat : int32_t {
    PIC_FORMAT_NONE = 0,
    PIC_FORMAT_DEGAS_LOW = 201,
    PIC_FORMAT_DEGAS_MEDIUM = 202,
    PIC_FORMAT_DEGAS_HIGH = 203,
    PIC_FORMAT_NEO = 204,
    PIC_FORMAT_IFF = 205,
    PIC_FORMAT_SCREEN_PALETTE = 206,  // 16 palette words and a 32000-byte screen
    PIC_FORMAT_IMG = 207,             // GEM IMG and XIMG
    PIC_FORMAT_STAD = 208,
    PIC_FORMAT_IMAGIC_LOW = 209,
    PIC_FORMAT_IMAGIC_MEDIUM = 210,
    PIC_FORMAT_IMAGIC_HIGH = 211,
    PIC_FORMAT_MONO_SCREEN = 212,     // a file of exactly 32000 bytes
    PIC_FORMAT_ICO = 213,             // Windows icon or cursor
    PIC_FORMAT_BMP = 215,
    PIC_FORMAT_GIF = 216,
    PIC_FORMAT_ICN = 220,             // GEM icon source
    PIC_FORMAT_PNG = 221,
};

// The picture file formats of options, image entries and exports.
enum ImageFileFormat : int {
    IMAGE_FORMAT_NONE = 0,  // keep the image's own
    IMAGE_FORMAT_IFF = 1,
    IMAGE_FORMAT_ICN = 2,
    IMAGE_FORMAT_IMG = 3,
    IMAGE_FORMAT_BMP = 4,
    IMAGE_FORMAT_GIF = 5,
    IMAGE_FORMAT_PNG = 6,
};

constexpr int PIC_PALETTE_SIZE = 256;
// Dimensions a record may describe; files that claim others are refused.
constexpr int PIC_MAX_DIMENSION = 32767;

// One picture, independent of its file format. Sizes are 64-bit so that no claimed dimension
// can wrap a byte count.
struct PictureInfo {
    unsigned char palette[PIC_PALETTE_SIZE][3];  // red, green, blue of colour index i
    int16_t planes;          // 1, 2, 4, 8 planar; 15, 16 high colour; 24, 32 true colour
    int16_t width;
    int16_t height;
    int16_t line_bytes;      // one plane line: ((width + 15) / 16) * 2
    uint64_t data_size;      // pixel bytes in the file from data_offset; after an encode in memory,
                             // the length of the result
    int16_t compression;     // format-specific, 0 none; for writers nonzero asks for packing
    int16_t pattern_length;  // GEM IMG, 1 or 2
    uint64_t plane_size;     // height * line_bytes * planes
    int64_t data_offset;     // pixel data in the file; header writers store their length here
    int16_t pixel_width;     // as the file gives it (IMG microns, BMP pixels per metre), 0 none
    int16_t pixel_height;
    uint32_t extra;          // a format-specific long word
    int32_t format;          // PictureFormat
    int64_t file_length;
    int16_t detected_planes;
    int16_t detected_width;
    int16_t detected_height;
    unsigned char *data;     // owned; pic_free_data frees it
    MFDB mfdb;
    int32_t unsupported;     // recognised, but a variant the decoders do not handle
    int32_t top_down;        // 1 first line first (default), 0 bottom line first (BMP)
    int32_t transparent;     // colour index the GIF writer marks transparent, -1 none
    const char *name;        // context of decoder messages (the picture's path), borrowed
};

void pic_init(PictureInfo *pic);
void pic_free_data(PictureInfo *pic);
void pic_calc_sizes(PictureInfo *pic);
void pic_set_standard_size(PictureInfo *pic);
void pic_normalise_planes(PictureInfo *pic);
int pic_line_stride(const PictureInfo *pic, int n);
void pic_default_palette(unsigned char palette[][3], int planes);

// Standard layout (plane after plane) to interleaved (per line, per 16 pixels one word of each
// plane) and back, for 1, 2, 4 and 8 planes; other plane counts write nothing. Both buffers hold
// plane_size bytes.
void pic_planes_to_interleaved(unsigned char *destination, const unsigned char *source,
                               const PictureInfo *pic);
void pic_interleaved_to_planes(unsigned char *destination, const unsigned char *source, int width,
                               int height, int planes);

// Every detector: 1 and the record filled when it recognises the bytes, else 0.
using PictureDetector = int (*)(PictureInfo *pic, const unsigned char *bytes, int64_t length);
