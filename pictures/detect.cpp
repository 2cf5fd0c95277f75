// Which picture format a file holds: the recognisers asked in a fixed order.
#include "pictures/detect.h"

#include "pictures/atari.h"
#include "pictures/bmp.h"
#include "pictures/gif.h"
#include "pictures/icn.h"
#include "pictures/iff.h"
#include "pictures/img.h"
#include "pictures/png.h"

namespace {

constexpr int64_t MONO_SCREEN_BYTES = 32000;

// A file of exactly one monochrome screen that nothing before recognised.
int mono_screen_detect(PictureInfo *pic, const unsigned char *, int64_t length)
{
    if (length != MONO_SCREEN_BYTES)
        return 0;
    pic->format = PIC_FORMAT_MONO_SCREEN;
    pic->planes = 1;
    pic_set_standard_size(pic);
    pic->data_offset = 0;
    pic->data_size = MONO_SCREEN_BYTES;
    pic->compression = 0;
    return 1;
}

// The order decides between formats whose tests overlap: the formats with a signature first,
// the ones recognised by their length alone after them, the icon source's text and PNG last.
const PictureDetector detectors[] = {
    pic_iff_detect,    pic_gif_detect,   pic_img_detect,         pic_imagic_detect,
    pic_stad_detect,   pic_screen_palette_detect, pic_bmp_detect, pic_ico_detect,
    mono_screen_detect, pic_degas_detect, pic_neo_detect,        pic_icn_detect,
    pic_png_detect,
};

}  // namespace

int32_t pic_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    pic->file_length = length;
    int32_t format = PIC_FORMAT_NONE;
    if (bytes && length > 0) {
        for (PictureDetector detector : detectors) {
            if (detector(pic, bytes, length)) {
                format = pic->format;
                break;
            }
        }
    }
    pic->detected_planes = pic->planes;
    pic->detected_width = pic->width;
    pic->detected_height = pic->height;
    return format;
}
