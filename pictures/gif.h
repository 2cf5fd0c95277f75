// GIF pictures: recognised, the first image read into interleaved planes, and written with LZW.
#pragma once

// Keeps no state; a record belongs to its caller. Safe on any thread for records of its own.
//
// Plane values and GIF indices: 1 plane writes a clear bit as index 1 (white) and a set bit as 0
// (black), and reads a pixel of a black colour as a set bit; 2 and 4 planes use the value as the
// index; 8 planes map index i to value R(i) and back, the colour order the BMP codec shares.

#include <cstddef>
#include <cstdint>

#include "pictures/picture.h"

// Recognises "GIF87a" / "GIF89a" with a screen of 1 to 32767 pixels each way: size, planes (from
// the global table's size, else from the colour resolution), palette, and the transparent plane
// value of a graphic control block right behind the global table.
int pic_gif_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);

// Decodes the first image of the GIF file bytes (length bytes) into one interleaved picture of
// the screen size. The planes follow the colour table the image uses (2 entries: 1 plane, up to
// 16: 4, more: 8), so that every index it may hold has its planes. *out NULL: a cleared buffer of
// plane_size bytes is allocated and handed over (free() it); else *out (out_capacity bytes, at
// least plane_size) is cleared and filled. 1 and the record filled (format, size, planes,
// palette, transparent plane value or -1) on success; 0 on any irregularity, the record then
// unchanged and an allocated buffer freed.
int pic_gif_decode_mem(unsigned char **out, uint64_t out_capacity, const unsigned char *bytes,
                       int64_t length, PictureInfo *pic);

// The plane value to write as transparent: the white one of 1 plane, else the top-left pixel's
// value when its colour is white; -1 for none.
int pic_gif_find_transparent(const PictureInfo *pic, const unsigned char *planes,
                             uint64_t planes_length);

// The whole GIF file of the interleaved planes (planes_length bytes, at least plane_size) of 1,
// 2, 4 or 8 planes, LZW-compressed when compression is nonzero, else in codes of fixed width;
// GIF89a with a graphic control block when transparent holds a plane value. A new buffer
// (free() it) whose length is stored in data_size; NULL for another depth, short planes or
// when memory runs out.
unsigned char *pic_gif_encode(const unsigned char *planes, uint64_t planes_length,
                              PictureInfo *pic);

// The image export's forms of the encoder. Into memory: as pic_gif_encode. For a file the codec
// does no output either: *file receives the whole file (free() it, data_size bytes), for the
// caller to write with one write and check; 1 on success, 0 (and *file NULL) on failure.
unsigned char *pic_gif_write_mem(const unsigned char *planes, uint64_t planes_length,
                                 PictureInfo *pic);
int pic_gif_write_file(unsigned char **file, const unsigned char *planes, uint64_t planes_length,
                       PictureInfo *pic);
