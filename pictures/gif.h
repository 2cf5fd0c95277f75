// GIF pictures: the first image read, and written with LZW.
#pragma once

#include <cstdint>

#include "pictures/picture.h"

int pic_gif_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
