// IFF ILBM pictures and their ByteRun1 packing.
#pragma once

#include <cstdint>

#include "pictures/picture.h"

int pic_iff_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
