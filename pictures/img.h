// GEM IMG and XIMG pictures: recognised, read and written, run-length packed.
#pragma once

// Keeps no state; a record and the buffers belong to the caller. Safe on the compiler's worker
// threads for records of their own.

#include <cstddef>
#include <cstdint>

#include "pictures/picture.h"

// Recognises an IMG or XIMG header and fills the record (format, planes, size, palette, data
// offset and size). 24 and 32 planes and the odd plane counts are recognised as unsupported.
int pic_img_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);

// Decodes the length bytes of pixel data (those behind the header, pic->data_size of them for a
// whole file) into the interleaved layout. The destination holds destination_size bytes, at least
// pic->plane_size; it is not cleared first. 1 on success; 0 when the data end early, an opcode's
// operands lie beyond them, or the record is not one this decoder reads.
int pic_img_decode(unsigned char *destination, uint64_t destination_size,
                   const unsigned char *data, uint64_t length, const PictureInfo *pic);

// The most bytes pic_img_pack_line writes for a line of length bytes.
size_t pic_img_pack_bound(size_t length);

// Packs one plane line of length bytes at out, which has room for pic_img_pack_bound(length)
// bytes; returns the position after the packed line.
unsigned char *pic_img_pack_line(unsigned char *out, const unsigned char *line, size_t length);

// The bytes of a header and the worst case of packed data for the record: the buffer that
// pic_img_write_header allocates. 0 for a record the writer does not cover.
uint64_t pic_img_buffer_size(const PictureInfo *pic);

// Writes the header (with the XIMG colour table for 2 to 8 planes) at *buffer, which holds
// capacity bytes; when *buffer is NULL it first allocates pic_img_buffer_size(pic) bytes (the
// caller frees them with free()) and ignores capacity. Sets pic->data_offset to the header length
// and returns it; 0 when the record is not 1, 2, 4 or 8 planes of 1..32767 pixels each way, when
// the header does not fit, or when the allocation fails (the pointer then stays NULL).
size_t pic_img_write_header(unsigned char **buffer, size_t capacity, PictureInfo *pic);

// Packs the interleaved planes (planes_size bytes, at least pic->plane_size) behind the header at
// pic->data_offset of the buffer of capacity bytes. Returns the length of the packed data and sets
// pic->data_size to the whole length (header and data); 0 when the record is not one the writer
// covers, a buffer is too small or memory runs out.
size_t pic_img_encode(unsigned char *buffer, size_t capacity, const unsigned char *planes,
                      uint64_t planes_size, PictureInfo *pic);

// Colours on the VDI scale 0..1000 to palette bytes and back. The entries are count triples of
// big-endian words (red, green, blue), stride words apart, of which only those lying wholly in
// the length bytes are read; returns the number of entries read. At most 256 entries either way.
int pic_palette_from_vdi(unsigned char palette[][3], const unsigned char *entries, size_t length,
                         int count, int stride);
// Writes count entries of three big-endian words (6 bytes each) at out.
void pic_palette_to_vdi(unsigned char *out, const unsigned char palette[][3], int count);
