// Atari screen formats (recognised), Atari palette words and the resolution codes.
#pragma once

#include <cstdint>

#include "pictures/picture.h"

int pic_imagic_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_stad_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_screen_palette_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_degas_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_neo_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
