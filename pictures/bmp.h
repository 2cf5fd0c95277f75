// Windows bitmaps (read and written) and Windows icons and cursors (recognised, read and written).
#pragma once

// Keeps no state but two constant colour-index tables; a record belongs to its caller. Safe on
// the compiler's worker threads for records of their own, except the decode of an RLE8 bitmap:
// its message is translated through the process-wide catalogs.
//
// Decoders take the whole file (bytes and length) and read the pixels at the record's
// data_offset, checking every row, palette entry and code against the file's end. Writers fill
// buffers; a NULL buffer pointer asks them to allocate one that the caller frees with free().

#include <cstddef>
#include <cstdint>

#include "pictures/picture.h"

// 8-bit colour order: BMP colour index i is kept as plane value PIC_BMP_PLANE_OF_INDEX[i] (the
// palette travels along), and plane value v is written as BMP index PIC_BMP_INDEX_OF_PLANE[v].
// 4-bit pictures keep their indices (pass NULL as the map).
extern const unsigned char (&PIC_BMP_PLANE_OF_INDEX)[256];
extern const unsigned char (&PIC_BMP_INDEX_OF_PLANE)[256];

// Detectors: 1 and the record filled (format 215 / 213) when they recognise the bytes, else 0.
// A recognised variant that no decoder reads carries pic->unsupported.
int pic_bmp_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_ico_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);

// Bytes of one stored row of pic->width pixels at bit_count bits (a multiple of 4); 0 for a bit
// count that has no row form (1, 4, 8, 16, 24 and 32 have one).
int64_t pic_bmp_row_bytes(const PictureInfo *pic, int bit_count);

// Decodes the pixels of a detected bitmap (file bytes and length) into destination, which holds
// destination_size bytes: plane_size bytes in the interleaved layout for 1, 4 and 8 planes,
// chunky rows of line_bytes * planes bytes for 16, 24 and 32. The bytes are cleared first.
// 1 success, 0 failure: a depth or packing it does not read (RLE8 is reported as not
// implemented), rows or codes that the file does not hold, RLE4 codes with a delta or without an
// end of bitmap, a destination too small.
// with_mask is for icons: the AND mask after the colour rows makes masked pixels transparent,
// and its inverse (a set bit = opaque) follows as one more plane of height * line_bytes bytes.
int pic_bmp_decode(unsigned char *destination, size_t destination_size,
                   const unsigned char *bytes, int64_t length, PictureInfo *pic, int with_mask);
int pic_ico_decode(unsigned char *destination, size_t destination_size,
                   const unsigned char *bytes, int64_t length, PictureInfo *pic, int with_mask);

// Writes the file and info headers and the palette of a bottom-up, unpacked bitmap of 1, 4, 8,
// 24 or 32 planes into *buffer (buffer_size bytes), or into a new buffer of header + pixel bytes
// when *buffer is NULL. Sets compression 0, data_size (pixel bytes), data_offset (the header
// length) and top_down 0. palette_map gives the plane value whose colour BMP entry j gets (NULL:
// the identity; PIC_BMP_PLANE_OF_INDEX for 8 planes). Returns the header length, 0 for a depth
// or size it cannot write, a buffer too small, or no memory.
int64_t pic_bmp_write_header(unsigned char **buffer, size_t buffer_size, PictureInfo *pic,
                             const unsigned char *palette_map);

// Writes the rows of interleaved planes (planes_size bytes; chunky lines above 8 planes) at
// data_offset of buffer (buffer_size bytes), last line first. pixel_map turns a plane value into
// the BMP index written (NULL: the identity; PIC_BMP_INDEX_OF_PLANE for 8 planes). With
// patch_header the header's file and image sizes are set. Returns the pixel bytes written (also
// stored in data_size), 0 on failure (depth, sizes or buffers that do not fit).
int64_t pic_bmp_encode(unsigned char *buffer, size_t buffer_size, const unsigned char *planes,
                       size_t planes_size, PictureInfo *pic, int patch_header,
                       const unsigned char *pixel_map);

// The icon file head, one directory entry, the info header and the palette of a 1-, 4- or
// 8-plane icon of at most 256 x 256 pixels, as pic_bmp_write_header does for bitmaps. Sets
// data_size to the colour rows and the AND mask, data_offset to the header length.
int64_t pic_ico_write_header(unsigned char **buffer, size_t buffer_size, PictureInfo *pic,
                             const unsigned char *palette_map);

// The colour rows (last line first) and the AND mask of an icon at data_offset. mask is one
// plane of height * line_bytes bytes (a set bit = opaque; masked pixels are written as 0) or
// NULL (all opaque). Returns the bytes written, 0 on failure.
int64_t pic_ico_encode(unsigned char *buffer, size_t buffer_size, const unsigned char *planes,
                       size_t planes_size, const unsigned char *mask, size_t mask_size,
                       PictureInfo *pic, const unsigned char *pixel_map);
