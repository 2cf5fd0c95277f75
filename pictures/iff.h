// IFF ILBM pictures: recognised, read into interleaved planes, and written with ByteRun1.
#pragma once

// Keeps no state; a record belongs to its caller. Safe on any thread for records of its own.

#include <cstddef>
#include <cstdint>

#include "pictures/picture.h"

// Recognises a FORM ILBM whose BMHD comes first and whose BODY lies inside the file. Fills
// width, height, planes (the file's, 1 to 8; another count, or a compression other than none
// and ByteRun1, is recognised with unsupported set), compression, the palette (the CMAP right
// after BMHD over the default colours), data_offset and data_size of the BODY, and in extra the
// BMHD masking byte (1: each line carries a mask row after its plane rows).
int pic_iff_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);

// Decodes the BODY data (body_length bytes) of a detected picture into destination
// (destination_size bytes, at least plane_size) in the interleaved layout. Mask rows are
// skipped. 1 on success; 0 when the BODY ends early or the record asks for what the decoder
// does not handle.
int pic_iff_decode(unsigned char *destination, uint64_t destination_size,
                   const unsigned char *body, uint64_t body_length, const PictureInfo *pic);

// The length of the header pic_iff_write_header writes for planes: 56 + 3 * 2^planes.
int64_t pic_iff_header_length(int planes);

// Writes FORM, BMHD, CMAP (2^planes palette entries) and the BODY chunk head into buffer
// (capacity bytes) for a BODY of data_size bytes (followed by its pad byte when odd). Returns
// the header length, also stored in data_offset; 0 when planes is not 1 to 8, a size does not
// fit the format, or the buffer is too small.
int64_t pic_iff_write_header(unsigned char *buffer, size_t capacity, PictureInfo *pic);

// The BODY of the interleaved planes (planes_length bytes, at least plane_size), ByteRun1-packed
// when compression is nonzero: a new buffer (free() it) of data_size bytes, the BODY length,
// plus a zero pad byte when that is odd. NULL when out of memory, planes is not 1 to 8, or the
// planes are short.
unsigned char *pic_iff_encode(const unsigned char *planes, uint64_t planes_length,
                              PictureInfo *pic);

// A whole ILBM file of the interleaved planes: a new buffer (free() it) whose length is stored in
// data_size; NULL on failure as pic_iff_encode.
unsigned char *pic_iff_write_mem(const unsigned char *planes, uint64_t planes_length,
                                 PictureInfo *pic);
