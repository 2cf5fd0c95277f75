// PNG pictures: recognised by their header, never decoded.
#pragma once

// Keeps no state; a record belongs to its caller. Safe on the compiler's worker threads for
// records of their own.

#include <cstdint>

#include "pictures/picture.h"

// Recognises a PNG by its signature, IHDR and (for palette pictures) PLTE: format, planes, size,
// palette; the whole file is the data. Depths above 8 bits and sizes outside 1..32767 are
// refused, and 0 leaves the record untouched.
int pic_png_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);
