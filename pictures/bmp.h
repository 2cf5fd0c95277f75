// Windows bitmaps (read and written) and Windows icons and cursors (recognised, read and written).
#pragma once

#include <cstdint>

#include "pictures/picture.h"

int pic_bmp_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
int pic_ico_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
