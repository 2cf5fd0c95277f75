// Atari screen formats (recognised), Atari palette words and the resolution codes.
#pragma once

// Keeps no state; a record belongs to its caller. Safe on the compiler's worker threads for
// records of their own.

#include <cstdint>

#include "pictures/picture.h"

// The colours of 16 Atari palette words (0x0RGB, STE nibbles) and back; entries 0-15 only.
void pic_palette_from_st(PictureInfo *pic, const uint16_t words[16]);
void pic_palette_to_st(uint16_t words[16], const PictureInfo *pic);

// Resolution codes: 0 low (4 planes), 1 medium (2), 2 high (1), 3 (8 planes).
int pic_res_to_planes(int code);
int pic_planes_to_res(int planes);

// Each recognises its format from the bytes alone and fills the record (format, planes, the
// standard size, palette, data offset and size, compression); 0 leaves the record untouched.
int pic_imagic_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_stad_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_screen_palette_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_degas_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_neo_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
