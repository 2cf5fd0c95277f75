// The viewer's device bitmaps: decoded picture planes turned once into what the canvas draws
// (1-bit rows for one plane, 32-bit pixels for more), the VDI colours they show, and the
// screen's metrics.
#pragma once

// The hooks run where pages are loaded, on the main thread.

#include <cstdint>

// The block a picture's data pointer holds once fixed.
struct FixedBitmap {
    uint32_t magic;        // FIXED_BITMAP_MAGIC
    void *replaced;        // the data pointer the block replaced
    int width, height;     // pixels
    int planes;            // as stored
    int mono_stride;       // one plane: bytes per row of mono (else 0)
    const uint8_t *mono;   // one plane: rows top-down, bit 7 leftmost, a set bit is ink
    const uint32_t *rgb;   // more planes: width x height pixels 0x00RRGGBB, rows top-down
};

constexpr uint32_t FIXED_BITMAP_MAGIC = 0x4AFCDEAD;

// The fixed block behind a picture's data pointer, or NULL when the data is not fixed.
const FixedBitmap *fixed_bitmap(const void *data);

// The colour (0x00RRGGBB) of VDI colour index 0..255.
uint32_t vdi_color(int index);
// The VDI colour index a pixel value of a picture of planes (2, 4 or 8) shows.
int vdi_index_for_pixel(int planes, unsigned value);

// The bodies of the picture hooks of the document core (the viewer program's hooks call them):
// one plane is kept as ink bits, more become 32-bit pixels; *data then points at the
// FixedBitmap, or is NULL when the planes cannot be shown. Always 0: the caller frees its planes.
int viewer_fix_bitmap(void **data, int width, int height, int planes);
// Hands back the replaced pointer and frees the block.
void viewer_release_bitmap(void **data, int width, int height, int planes);
