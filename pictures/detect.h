// Which picture format a file holds, asked of every recogniser in a fixed order.
#pragma once

// Keeps no state; safe on any thread for records of its own.

#include <cstdint>

#include "pictures/picture.h"

// The PictureFormat of a file from its bytes (pic_init the record first): the record describes
// the picture when the result is not 0, and may be partly filled when it is. The detected
// fields are set from planes, width and height either way.
int32_t pic_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
