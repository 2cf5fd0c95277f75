// The pixel buffer everything in the viewer is drawn into, with the raster operations it relies on.
#pragma once

// Pixels are 32-bit values 0x00RRGGBB, one per pixel, rows top-down, the layout of cairo's RGB24
// format: cairo draws text into the same buffer, a window back end shows it as it is, and tests
// compare it pixel for pixel. The high byte of every pixel is kept 0; the high byte of a colour
// handed in is ignored. One clip rectangle, always inside the canvas, limits every operation that
// writes. Coordinates and sizes may be anything an int holds: what falls outside the clip is
// dropped without being visited, so a huge or negative argument costs no more than the visible
// part. A canvas and its fonts belong to one thread.

#include <cstddef>
#include <cstdint>

struct Canvas;

// NULL when a side is below 1 or above 32767 (cairo's limit), or without memory. Contents white,
// clip the whole canvas.
Canvas *canvas_new(int width, int height);
void canvas_free(Canvas *c);
// 0 when the size is refused or memory is short; the canvas is then as it was. After a resize the
// contents are white and the clip is the whole canvas.
int canvas_resize(Canvas *c, int width, int height);
int canvas_width(const Canvas *c);
int canvas_height(const Canvas *c);
uint32_t *canvas_pixels(Canvas *c);
int canvas_stride(const Canvas *c);  // in pixels
uint32_t canvas_get_pixel(const Canvas *c, int x, int y);  // 0 outside the canvas

// The clip is the rectangle intersected with the canvas; a rectangle without area clips
// everything away.
void canvas_set_clip(Canvas *c, int x, int y, int w, int h);
void canvas_reset_clip(Canvas *c);
void canvas_get_clip(const Canvas *c, int *x, int *y, int *w, int *h);

// Rectangles run from (x, y) to (x + w, y + h), right and bottom edges excluded; a rectangle
// with w or h below 1 is empty, except for canvas_invert_rect, which first turns a negative
// size into a positive one anchored at the other edge (x + w, y + h).
void canvas_fill_rect(Canvas *c, int x, int y, int w, int h, uint32_t rgb);
void canvas_set_pixel(Canvas *c, int x, int y, uint32_t rgb);
void canvas_invert_rect(Canvas *c, int x, int y, int w, int h);

// A segment from (x0, y0) towards (x1, y1), the end point not drawn, so that segments of a
// polyline meet without setting their shared point twice. Its n = max(|dx|, |dy|) pixels are
// visited from the start; pixel i steps i along the longer axis and round(i * short / long)
// along the shorter one, a half rounding towards the start (Bresenham's rule). *mask_bit (15..0)
// is a cursor into the 16-bit style mask: each pixel uses the cursor's bit (set: drawn) and then
// moves it one bit down, from 0 back to 15; the cursor after the call is the one the next
// segment starts with, so a dash pattern runs on across the corners of a polyline. mask 0xFFFF
// is solid. A NULL mask_bit starts at 15 and keeps nothing.
void canvas_line(Canvas *c, int x0, int y0, int x1, int y1, uint32_t rgb, uint16_t mask,
                 int *mask_bit);

// A 16 x 16 monochrome pattern, rows from the top, bit 15 the leftmost pixel. Patterns repeat
// from the canvas origin, so that neighbouring fills line up whatever their rectangles.
struct CanvasPattern {
    uint16_t rows[16];
};
// Set bits in ink, clear bits in paper: the fill is opaque, as a monochrome pattern brush is.
void canvas_pattern_rect(Canvas *c, int x, int y, int w, int h, const CanvasPattern *p,
                         uint32_t ink, uint32_t paper);

struct CanvasPoint {
    int x, y;
};
// The polygon through the points, closed from the last point back to the first, filled by the
// alternate (even-odd) rule with the pattern (NULL: solid ink). Pixel (px, py) is filled when its
// centre (px + 0.5, py + 0.5) is inside: when an odd number of edges cross the row's centre line
// y = py + 0.5 at an x at or left of px + 0.5. Centres never meet a vertex or a horizontal edge
// (they lie on half-integers), and a centre exactly on a slanted edge belongs to the span on
// that edge's right: so left edges are included, right edges excluded, and a rectangle's
// polygon (x, y)..(x + w, y + h) fills exactly the pixels canvas_fill_rect fills.
void canvas_fill_polygon(Canvas *c, const CanvasPoint *points, int count, const CanvasPattern *p,
                         uint32_t ink, uint32_t paper);

// How a blit's source pixel s is combined with the destination pixel d.
enum CanvasRop {
    CANVAS_COPY,        // s
    CANVAS_AND,         // d AND s
    CANVAS_OR,          // d OR s
    CANVAS_XOR,         // d XOR s
    CANVAS_INVERT_DEST  // NOT d: the source only bounds the area
};

// Blits write the destination rectangle (x, y, w, h) from the source pixels starting at (sx, sy).
// Destination pixels whose source pixel lies outside the source picture are left alone, for
// every raster operation.
//
// A 1-bit source of src_h rows of stride bytes, bit 7 of each byte the leftmost pixel, of which
// the first src_w pixels count (at most stride x 8): 1 bits give fg, 0 bits bg, combined by rop.
void canvas_blit_mono(Canvas *c, int x, int y, int w, int h, const uint8_t *bits, int stride,
                      int src_w, int src_h, int sx, int sy, uint32_t fg, uint32_t bg,
                      CanvasRop rop);
// A 32-bit source (0x00RRGGBB, high byte ignored) of src_h rows of src_stride pixels, of which
// the first src_w count (at most src_stride).
void canvas_blit_rgb(Canvas *c, int x, int y, int w, int h, const uint32_t *src, int src_stride,
                     int src_w, int src_h, int sx, int sy, CanvasRop rop);
// A plain copy between canvases under dst's clip; src may be dst, with overlapping rectangles.
void canvas_blit_canvas(Canvas *dst, int x, int y, const Canvas *src, int sx, int sy, int w, int h);

// 1 when the PNG file was written (colour, no alpha).
int canvas_write_png(const Canvas *c, const char *path);
// A canvas of the PNG's size holding it painted over white; NULL when the file is not a PNG
// that can be read, or is larger than a canvas may be.
Canvas *canvas_read_png(const char *path);
