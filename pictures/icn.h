// GEM icon sources: the C source of icon words that resource editors write.
#pragma once

#include <cstdint>

#include "pictures/picture.h"

int pic_icn_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
