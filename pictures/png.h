// PNG pictures: recognised by their header, never decoded.
#pragma once

#include <cstdint>

#include "pictures/picture.h"

int pic_png_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
