// GEM IMG and XIMG pictures: recognised, read and written, run-length packed.
#pragma once

#include <cstdint>

#include "pictures/picture.h"

int pic_img_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
